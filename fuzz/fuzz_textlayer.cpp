// The text layer every file and the serial line go through: code page 932 both ways, the line
// rules of the file reader (CR LF, lone CR, the settings readers' lone LF, the cut at
// TextFileReader::kMaxLineChars) and the writer.
//
// Input: one control byte, then the bytes of a file (or of the serial line).
//   bits 0-3: the most bytes one read of the device hands out (0: as many as asked), so lines and
//             CR LF pairs fall across the reader's refills;
//   0xFE and 0xFF: the last bytes of the last line (after the last CR or LF, at most 4 of them,
//             enough for every way a double-byte character can meet the cut) are repeated until
//             the line passes the cut; reads then hand out 1,024 times as many bytes, and bit 0
//             alone picks the LF rule. Such a line is up to 65,000 bytes and takes ten times as
//             long as a whole input of another kind, so it comes with one control byte in 128,
//             is read one way, and varies little. (Repeating all the bytes, read both ways, for
//             one control byte in 16, such inputs filled half the corpus and took nine tenths of
//             the run.)

#include "fuzzsupport.h"

#include "files/cp932.h"
#include "files/textfile.h"

#include <QBuffer>

#include <algorithm>
#include <cstring>

namespace {

// A device that hands out at most step bytes per read, as a pipe or a slow disk may.
class DribbleDevice final : public QIODevice
{
  public:
    DribbleDevice(const QByteArray &bytes, qint64 step) : m_bytes(bytes), m_step(step)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

  protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min({maxSize, m_step, qint64(m_bytes.size()) - m_pos});
        memcpy(data, m_bytes.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

  private:
    QByteArray m_bytes;
    qint64 m_step;
    qint64 m_pos = 0;
};

// The lines as the rules say. Neither CR nor LF is ever a trail byte, and a lead byte before one
// stands alone as at the end of its line, so the text of the whole input splits into the same
// lines as its lines' bytes decoded one by one; the text is decoded once for every check.
QStringList referenceLines(const QString &text, bool lfEndsLine)
{
    QStringList lines;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf(u'\r', from);
        if (lfEndsLine) {
            const qsizetype lf = text.indexOf(u'\n', from);
            if (lf >= 0 && (end < 0 || lf < end))
                end = lf;
        }
        if (end < 0)
            end = text.size();
        lines << text.sliced(from, end - from).left(TextFileReader::kMaxLineChars);
        from = end + 1;
        if (end < text.size() && text.at(end) == u'\r' && from < text.size() &&
            text.at(from) == u'\n')
            ++from;
    }
    return lines;
}

QStringList readAll(QIODevice &device, TextFileReader::LoneLf loneLf)
{
    TextFileReader reader(device, loneLf);
    QStringList lines;
    QString line;
    while (reader.readLine(line)) {
        FUZZ_CHECK(line.size() <= TextFileReader::kMaxLineChars);
        lines << line;
    }
    FUZZ_CHECK(!reader.failed());
    return lines;
}

bool isRepeatedCodeLead(uchar lead)
{
    // The NEC row 13 and the two copies of the IBM extensions repeat characters of each other and
    // of the standard rows; Windows writes each such character at one code only.
    return lead == 0x87 || lead == 0xED || lead == 0xEE || lead >= 0xFA;
}

void checkCodePage(const QByteArray &bytes, const QString &text)
{
    FUZZ_CHECK(text.size() <= bytes.size());
    const QByteArray back = Cp932::encode(text);
    FUZZ_CHECK(Cp932::decode(back) == text);

    // Character by character as the serial control takes them: each character gives back its own
    // bytes, save a repeated code, which comes back as the code Windows writes.
    QString streamed;
    qsizetype at = 0;
    while (at < bytes.size()) {
        Cp932::Char c = Cp932::decodeOne(QByteArrayView(bytes).sliced(at));
        if (c.length == 0) {
            // A lead byte at the very end: it waits for a partner; at the end it stands alone.
            FUZZ_CHECK(at == bytes.size() - 1);
            c = {Cp932::decode(bytes.right(1)).at(0), 1};
        }
        FUZZ_CHECK(c.length == 1 || c.length == 2);
        if (c.character.unicode() < 0x80) {
            // ASCII is itself both ways (the whole text's encoding above writes it).
            FUZZ_CHECK(c.length == 1 && c.character.unicode() == uchar(bytes.at(at)));
            streamed += c.character;
            ++at;
            continue;
        }
        const QByteArrayView own = QByteArrayView(bytes).sliced(at, c.length);
        const QByteArray written = Cp932::encode(QStringView(&c.character, 1));
        if (written != own) {
            FUZZ_CHECK(own.size() == 2 && written.size() == 2);
            FUZZ_CHECK(isRepeatedCodeLead(uchar(own.at(0))));
            FUZZ_CHECK(Cp932::decode(written) == QString(c.character));
        }
        streamed += c.character;
        at += c.length;
    }
    FUZZ_CHECK(streamed == text);

    // The same bytes arriving in pieces: a lead byte at the end of a piece waits for the next.
    QString pieced;
    qsizetype used = 0; // the bytes from here to the end of the piece are pending
    for (qsizetype i = 0; i < bytes.size(); i += 3) {
        const qsizetype arrived = std::min(i + 3, bytes.size());
        for (;;) {
            const Cp932::Char c =
                Cp932::decodeOne(QByteArrayView(bytes).sliced(used, arrived - used));
            if (c.length == 0)
                break;
            pieced += c.character;
            used += c.length;
        }
    }
    pieced += Cp932::decode(QByteArrayView(bytes).sliced(used));
    FUZZ_CHECK(pieced == text);

    // Any text can be written: a character without a code page 932 form becomes "?".
    const QString anyText =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    const QByteArray written = Cp932::encode(anyText);
    FUZZ_CHECK(written.size() <= 2 * anyText.size());
    for (const QChar c : anyText) {
        if (c.isSurrogate())
            continue;
        const QByteArray one = Cp932::encode(QStringView(&c, 1));
        FUZZ_CHECK(one == "?" || Cp932::decode(one) == QString(c));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    qint64 step = (control & 0x0F) ? (control & 0x0F) : (qint64(1) << 40);
    const bool longLine = control >= 0xFE;
    if (longLine) {
        step *= 1024;
        const qsizetype lastEnd = std::max(bytes.lastIndexOf('\r'), bytes.lastIndexOf('\n'));
        // Just past the cut: as many copies as its characters need, and one more for a lead
        // byte that pairs across copies.
        const QByteArray unit = bytes.mid(std::max(lastEnd + 1, bytes.size() - 4));
        const qsizetype unitChars = Cp932::decode(unit).size();
        if (unitChars > 0)
            bytes += unit.repeated(TextFileReader::kMaxLineChars / unitChars + 1);
    }

    const QString text = Cp932::decode(bytes);
    checkCodePage(bytes.left(4096), bytes.size() <= 4096 ? text : Cp932::decode(bytes.first(4096)));

    for (const auto loneLf : {TextFileReader::LoneLf::InLine, TextFileReader::LoneLf::EndsLine}) {
        if (longLine && (loneLf == TextFileReader::LoneLf::EndsLine) != bool(control & 1))
            continue;
        DribbleDevice device(bytes, step);
        const QStringList lines = readAll(device, loneLf);
        FUZZ_CHECK(lines == referenceLines(text, loneLf == TextFileReader::LoneLf::EndsLine));

        // What was read, written again and read back, is the same lines.
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        {
            TextFileWriter writer(out);
            for (const QString &line : lines)
                writer.writeLine(line);
            FUZZ_CHECK(writer.flush());
        }
        out.close();
        out.open(QIODevice::ReadOnly);
        FUZZ_CHECK(readAll(out, loneLf) == lines);
    }
    return 0;
}
