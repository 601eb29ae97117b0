#include "cp932.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr bool isLeadByte(uchar b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// A lead byte that forms no character keeps its value in a private-use code point of its own,
// clear of the converter's user-defined area (U+E000..U+E757) and of U+F8F0..U+F8F3.
constexpr char16_t kRawByteBase = 0xF780;

constexpr char16_t rawByte(uchar b)
{
    return static_cast<char16_t>(kRawByteBase + (b - 0x80));
}

// Code points that stand for a single byte outside ASCII and the katakana. Should the converter
// map a pair to one of them, two byte sequences would read as the same character, so such a pair
// is taken as undefined.
constexpr bool isSingleByteCodePoint(char16_t c)
{
    return c == 0x0080 || (c >= 0xF8F0 && c <= 0xF8F3) ||
           (c >= kRawByteBase && c <= kRawByteBase + 0x7F);
}

// Asking the converter costs time at every start (the settings files are read before the first
// window), so the pairs are decoded a row of one lead byte at a time, when a byte of that row is
// first met, and the encoding table, which needs every row, only on the first write of a
// character outside ASCII.
struct Tables
{
    // The character of each byte taken alone; for a lead byte, its raw-byte character.
    std::array<char16_t, 256> single{};
    // The character of each two-byte sequence, indexed lead << 8 | trail; 0 where the converter
    // defines no character for it. A row is valid once its flag has been passed.
    std::array<char16_t, 0x10000> pairs{};
    std::array<std::once_flag, 256> rowDecoded;
    // Set once a row is filled: a look-up then costs one load instead of a call into the
    // once-flag's machinery, which decoding pays for every double-byte character.
    std::array<std::atomic<bool>, 256> rowReady{};
};

struct EncodeTable
{
    // The bytes of each character from U+0080 on: 0 for none, below 0x100 one byte, otherwise
    // lead << 8 | trail.
    std::array<quint16, 0x10000> bytes{};
    // The further codes of the characters found at several codes, sorted by character.
    std::vector<std::pair<char16_t, quint16>> otherCodes;
};

void fillSingleBytes(Tables &t)
{
    for (int b = 0; b < 0x80; ++b)
        t.single[b] = static_cast<char16_t>(b);
    t.single[0x80] = 0x0080;
    t.single[0xA0] = 0xF8F0;
    for (int b = 0xA1; b <= 0xDF; ++b)
        t.single[b] = static_cast<char16_t>(0xFF61 + (b - 0xA1));
    for (int b = 0xFD; b <= 0xFF; ++b)
        t.single[b] = static_cast<char16_t>(0xF8F1 + (b - 0xFD));
    for (int b = 0x81; b <= 0xFC; ++b)
        if (isLeadByte(static_cast<uchar>(b)))
            t.single[b] = rawByte(static_cast<uchar>(b));
}

void fillSingleBytes(const Tables &t, EncodeTable &e)
{
    for (int b = 0x80; b < 0x100; ++b)
        e.bytes[t.single[b]] = static_cast<quint16>(b);
}

// The character the converter gives for a pair read alone, or 0. Its own rules for anything it
// does not define (a substitute character, SUB, or the lead byte dropped) are not ours, so
// anything but a single character of its own counts as undefined.
char16_t definedPair(const QChar *begin, const QChar *end)
{
    if (end != begin + 1)
        return 0;
    const char16_t c = begin->unicode();
    if (c < 0x80 || c == QChar::ReplacementCharacter || isSingleByteCodePoint(c))
        return 0;
    return c;
}

// The second bytes a pair can have: 0x40 to 0xFC without 0x7F.
constexpr auto kTrailBytes = [] {
    std::array<uchar, 0xFC - 0x40> bytes{};
    auto at = bytes.begin();
    for (int b = 0x40; b <= 0xFC; ++b)
        if (b != 0x7F)
            *at++ = static_cast<uchar>(b);
    return bytes;
}();

// Every pair of one lead byte that the converter knows. The row's pairs go to the converter in
// one call, each followed by a line feed: a single byte that is its own character in any state,
// so each pair reads as it would alone and the line feeds mark where its characters end. Should
// the line feeds not come back one for each pair, the pairs are asked one at a time instead.
void fillRow(Tables &t, int lead)
{
    QStringDecoder decoder("windows-31j", QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return;
    char row[kTrailBytes.size() * 3];
    char *in = row;
    for (const uchar trail : kTrailBytes) {
        *in++ = static_cast<char>(lead);
        *in++ = static_cast<char>(trail);
        *in++ = '\n';
    }
    QChar out[sizeof row * 2];
    const QChar *end = out;
    if (decoder.requiredSpace(sizeof row) <= qsizetype(std::size(out)))
        end = decoder.appendToBuffer(out, QByteArrayView(row, sizeof row));
    if (std::count(static_cast<const QChar *>(out), end, QChar(u'\n')) ==
        qsizetype(kTrailBytes.size())) {
        const QChar *from = out;
        for (const uchar trail : kTrailBytes) {
            const QChar *feed = std::find(from, end, QChar(u'\n'));
            t.pairs[lead << 8 | trail] = definedPair(from, feed);
            from = feed + 1;
        }
        return;
    }
    for (const uchar trail : kTrailBytes) {
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        QChar alone[4];
        t.pairs[lead << 8 | trail] =
            definedPair(alone, decoder.appendToBuffer(alone, QByteArrayView(pair, 2)));
    }
}

// The character of a lead byte and its trail byte, or 0 where the pair is undefined.
char16_t pairAt(Tables &t, uchar lead, uchar trail)
{
    if (!t.rowReady[lead].load(std::memory_order_acquire)) {
        std::call_once(t.rowDecoded[lead], [&t, lead] { fillRow(t, lead); });
        t.rowReady[lead].store(true, std::memory_order_release);
    }
    return t.pairs[lead << 8 | trail];
}

// A character found at several codes (the NEC and IBM extensions repeat each other and parts of
// the standard rows) is written the way the converter writes it, which is the way Windows does.
void fillPairBytes(Tables &t, EncodeTable &e)
{
    QStringEncoder encoder("windows-31j", QStringConverter::Flag::Stateless);
    for (int code = 0x8100; code < 0x10000; ++code) {
        if (!isLeadByte(static_cast<uchar>(code >> 8)))
            continue;
        const char16_t c = pairAt(t, static_cast<uchar>(code >> 8), static_cast<uchar>(code));
        if (c == 0 || e.bytes[c] != 0)
            continue;
        const QChar ch(c);
        QByteArray preferred;
        if (encoder.isValid())
            preferred = encoder.encode(QStringView(&ch, 1));
        int chosen = code;
        if (preferred.size() == 2) {
            const int other = uchar(preferred[0]) << 8 | uchar(preferred[1]);
            if (isLeadByte(static_cast<uchar>(other >> 8)) &&
                pairAt(t, static_cast<uchar>(other >> 8), static_cast<uchar>(other)) == c)
                chosen = other;
        }
        e.bytes[c] = static_cast<quint16>(chosen);
    }
    for (int code = 0x8100; code < 0x10000; ++code) {
        if (!isLeadByte(static_cast<uchar>(code >> 8)))
            continue;
        const char16_t c = pairAt(t, static_cast<uchar>(code >> 8), static_cast<uchar>(code));
        if (c != 0 && e.bytes[c] != code)
            e.otherCodes.emplace_back(c, static_cast<quint16>(code));
    }
    std::sort(e.otherCodes.begin(), e.otherCodes.end());
}

// The code to write c at right after a lead byte that stands alone. Its usual code may begin with
// a byte that would pair with that lead byte and read back as another character; one of its
// other codes does not, or the text would not have come from bytes at all.
quint16 codeAfterLoneLead(Tables &t, const EncodeTable &e, uchar lead, char16_t c, quint16 code)
{
    if (code < 0x100 || pairAt(t, lead, static_cast<uchar>(code >> 8)) == 0)
        return code;
    const auto from = std::lower_bound(e.otherCodes.begin(), e.otherCodes.end(),
                                       std::pair<char16_t, quint16>(c, 0));
    for (auto it = from; it != e.otherCodes.end() && it->first == c; ++it)
        if (pairAt(t, lead, static_cast<uchar>(it->second >> 8)) == 0)
            return it->second;
    return code;
}

Tables &tables()
{
    // Zero pages of static storage, not a block of the heap: the system maps the pages of a row
    // when it is first written, where clearing a heap block faulted in all 130 KB at every start.
    static constinit Tables t;
    [[maybe_unused]] static const bool filled = [] {
        fillSingleBytes(t);
        return true;
    }();
    return t;
}

const EncodeTable &encodeTable()
{
    static const std::unique_ptr<const EncodeTable> built = [] {
        Tables &t = tables();
        auto e = std::make_unique<EncodeTable>();
        fillSingleBytes(t, *e);
        fillPairBytes(t, *e);
        return e;
    }();
    return *built;
}

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<uchar>(c) >= 0x80)
            return false;
    return true;
}

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// complete: the bytes end here, so a lead byte at the end stands alone rather than waiting.
Cp932::Char decodeAt(Tables &t, const uchar *p, qsizetype size, bool complete)
{
    const uchar b = p[0];
    if (!isLeadByte(b))
        return {QChar(t.single[b]), 1};
    if (size >= 2) {
        if (const char16_t c = pairAt(t, b, p[1]))
            return {QChar(c), 2};
    } else if (!complete) {
        return {};
    }
    return {QChar(t.single[b]), 1};
}

} // namespace

namespace Cp932 {

QString decode(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    Tables &t = tables();
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype n = 0;
    for (qsizetype i = 0; i < size;) {
        const Char c = decodeAt(t, p + i, size - i, true);
        to[n++] = c.character.unicode();
        i += c.length;
    }
    out.truncate(n);
    return out;
}

Char decodeOne(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    return decodeAt(tables(), reinterpret_cast<const uchar *>(bytes.data()), bytes.size(), false);
}

qsizetype prefixBytes(QByteArrayView bytes, qsizetype chars)
{
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    for (qsizetype n = 0; n < chars && p < end; ++n)
        p += Recoder::length(p, end);
    return p - bytes.data();
}

qsizetype Recoder::length(const char *p, const char *end)
{
    const auto b = static_cast<uchar>(p[0]);
    if (!isLeadByte(b) || end - p < 2)
        return 1;
    return pairAt(tables(), b, static_cast<uchar>(p[1])) ? 2 : 1;
}

char *Recoder::write(const char *p, qsizetype length, char *to)
{
    const auto b = static_cast<uchar>(p[0]);
    if (length == 2)
        return writePair(b, static_cast<uchar>(p[1]), to);
    // Every byte alone is written back as itself (see fillSingleBytes), a lead byte too.
    *to++ = static_cast<char>(b);
    if (isLeadByte(b))
        m_afterLoneLead = to;
    return to;
}

char *Recoder::writePair(uchar lead, uchar trail, char *to)
{
    Tables &t = tables();
    const EncodeTable &e = encodeTable();
    const char16_t c = pairAt(t, lead, trail);
    quint16 code = e.bytes[c];
    if (to == m_afterLoneLead)
        code = codeAfterLoneLead(t, e, static_cast<uchar>(to[-1]), c, code);
    if (code < 0x100) {
        *to++ = static_cast<char>(code);
        if (isLeadByte(static_cast<uchar>(code)))
            m_afterLoneLead = to;
    } else {
        *to++ = static_cast<char>(code >> 8);
        *to++ = static_cast<char>(code & 0xFF);
    }
    return to;
}

QByteArray encode(QStringView text)
{
    if (isAscii(text))
        return text.toLatin1();
    const EncodeTable &t = encodeTable();
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    char *to = out.data();
    // The lead byte just written on its own, if any (0 for none).
    uchar loneLead = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            *to++ = static_cast<char>(c);
            loneLead = 0;
            continue;
        }
        // A surrogate pair is one character, and none has a code page 932 form.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        quint16 code = QChar::isSurrogate(c) ? 0 : t.bytes[c];
        if (loneLead != 0 && code != 0)
            code = codeAfterLoneLead(tables(), t, loneLead, c, code);
        loneLead = 0;
        if (code == 0) {
            *to++ = '?';
        } else if (code < 0x100) {
            *to++ = static_cast<char>(code);
            if (isLeadByte(static_cast<uchar>(code)))
                loneLead = static_cast<uchar>(code);
        } else {
            *to++ = static_cast<char>(code >> 8);
            *to++ = static_cast<char>(code & 0xFF);
        }
    }
    out.truncate(to - out.constData());
    return out;
}

} // namespace Cp932
