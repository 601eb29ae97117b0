#include "textfile.h"

#include <QIODevice>

#include <algorithm>

namespace {
constexpr qsizetype kChunk = 64 * 1024;
// A character of code page 932 is at most two bytes, so this many bytes always hold the longest
// line we keep.
constexpr qsizetype kMaxLineBytes = 2 * TextFileReader::kMaxLineChars;

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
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
} // namespace

namespace Cp932 {

QString decode(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    // Stateless: a lead byte cut off at the end of a line must not swallow the next line.
    QStringDecoder decoder("windows-31j", QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

QByteArray encode(QStringView text)
{
    if (isAscii(text))
        return text.toLatin1();
    QStringEncoder encoder("windows-31j", QStringConverter::Flag::Stateless);
    QByteArray whole = encoder.encode(text);
    if (!encoder.hasError())
        return whole;
    // Some character has no code page 932 form: go character by character and write "?" for
    // each one that fails (a surrogate pair is one character).
    QByteArray out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QStringView ch = text.mid(i, len);
        QStringEncoder one("windows-31j", QStringConverter::Flag::Stateless);
        const QByteArray bytes = one.encode(ch);
        if (one.hasError() || bytes.isEmpty())
            out += '?';
        else
            out += bytes;
        i += len;
    }
    return out;
}

} // namespace Cp932

TextFileReader::TextFileReader(QIODevice &device) : m_device(device) {}

bool TextFileReader::fill()
{
    if (m_eof)
        return false;
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    // read() into a QByteArray cannot tell an error from the end of the file; this one can.
    const qsizetype had = m_buffer.size();
    m_buffer.resize(had + kChunk);
    const qint64 got = m_device.read(m_buffer.data() + had, kChunk);
    m_buffer.resize(had + qMax<qint64>(got, 0));
    if (got <= 0) {
        m_eof = true;
        m_failed = got < 0;
        return false;
    }
    return true;
}

bool TextFileReader::readLine(QString &line)
{
    QByteArray bytes;
    bool any = false;
    for (;;) {
        if (m_pos >= m_buffer.size() && !fill())
            break;
        any = true;
        const char *data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        qsizetype cr = m_pos;
        while (cr < size && data[cr] != '\r')
            ++cr;
        const qsizetype room = kMaxLineBytes - bytes.size();
        if (room > 0)
            bytes.append(data + m_pos, qMin(room, cr - m_pos));
        if (cr == size) {
            m_pos = size;
            continue;
        }
        m_pos = cr + 1;
        // CR LF is one line end; the LF may be in the next chunk.
        if (m_pos >= m_buffer.size())
            fill();
        if (m_pos < m_buffer.size() && m_buffer.at(m_pos) == '\n')
            ++m_pos;
        line = Cp932::decode(bytes);
        line.truncate(kMaxLineChars);
        return true;
    }
    if (!any || m_failed)
        return false;
    line = Cp932::decode(bytes);
    line.truncate(kMaxLineChars);
    return !bytes.isEmpty();
}

TextFileWriter::TextFileWriter(QIODevice &device) : m_device(device) {}

TextFileWriter::~TextFileWriter()
{
    flush();
}

void TextFileWriter::write(QStringView text)
{
    if (isAscii(text)) {
        // Most of what the exports write is ASCII: narrow it straight into the buffer rather than
        // through a temporary array per line.
        const qsizetype at = m_buffer.size();
        m_buffer.resize(at + text.size());
        std::transform(text.begin(), text.end(), m_buffer.begin() + at,
                       [](QChar c) { return static_cast<char>(c.unicode()); });
    } else {
        m_buffer += Cp932::encode(text);
    }
    if (m_buffer.size() >= kChunk)
        flush();
}

void TextFileWriter::writeLine(QStringView text)
{
    write(text);
    m_buffer += "\r\n";
    if (m_buffer.size() >= kChunk)
        flush();
}

bool TextFileWriter::flush()
{
    if (!m_buffer.isEmpty()) {
        if (m_ok && m_device.write(m_buffer) != m_buffer.size())
            m_ok = false;
        // Keep the capacity: giving the chunk back and growing it again for every 64 KiB made the
        // allocator return memory to the system over and over, which tripled an export's time.
        m_buffer.resize(0);
    }
    return m_ok;
}
