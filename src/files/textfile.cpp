#include "textfile.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {
constexpr qsizetype kChunk = 64 * 1024;
// A character of code page 932 is at most two bytes, so this many bytes always hold the longest
// line we keep.
constexpr qsizetype kMaxLineBytes = 2 * TextFileReader::kMaxLineChars;

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}
} // namespace

TextFileReader::TextFileReader(QIODevice &device, LoneLf loneLf)
    : m_device(device), m_lfEndsLine(loneLf == LoneLf::EndsLine)
{}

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
    // resize() alone rounds a growing array up to the next power of two, which for one chunk is
    // twice the chunk; each reader would take and touch 128 KiB to read a file of a few lines.
    m_buffer.reserve(had + kChunk);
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

// Where the line that starts at from ends (size when not in this chunk). Neither CR nor LF is ever
// the second byte of a double-byte character, so a plain byte search is safe.
qsizetype TextFileReader::lineEnd(const char *data, qsizetype from, qsizetype size) const
{
    if (!m_lfEndsLine) {
        const void *cr = std::memchr(data + from, '\r', size - from);
        return cr ? static_cast<const char *>(cr) - data : size;
    }
    qsizetype end = from;
    while (end < size && data[end] != '\r' && data[end] != '\n')
        ++end;
    return end;
}

namespace {
// The characters kept of a line (see kMaxLineChars). Fewer bytes hold fewer characters.
QByteArrayView keptPart(QByteArrayView bytes)
{
    if (bytes.size() <= TextFileReader::kMaxLineChars)
        return bytes;
    return bytes.first(Cp932::prefixBytes(bytes, TextFileReader::kMaxLineChars));
}
} // namespace

bool TextFileReader::readLine(QByteArrayView &line)
{
    // Nearly every line lies whole in the buffer, and the byte after its end too (the LF of a
    // CR LF): it is handed out where it lies.
    const qsizetype size = m_buffer.size();
    if (m_pos < size) {
        const char *data = m_buffer.constData();
        const qsizetype end = lineEnd(data, m_pos, size);
        if (end + 1 < size) {
            const qsizetype start = m_pos;
            m_pos = end + 1;
            if (data[end] == '\r' && data[m_pos] == '\n')
                ++m_pos;
            line = keptPart(QByteArrayView(data + start, end - start));
            return true;
        }
    }
    return readLongLine(line);
}

bool TextFileReader::readLongLine(QByteArrayView &line)
{
    m_line.resize(0);
    bool any = false;
    for (;;) {
        if (m_pos >= m_buffer.size() && !fill())
            break;
        any = true;
        const char *data = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        const qsizetype end = lineEnd(data, m_pos, size);
        const qsizetype room = kMaxLineBytes - m_line.size();
        if (room > 0)
            m_line.append(data + m_pos, qMin(room, end - m_pos));
        if (end == size) {
            m_pos = size;
            continue;
        }
        m_pos = end + 1;
        if (data[end] == '\r') {
            // CR LF is one line end; the LF may be in the next chunk.
            if (m_pos >= m_buffer.size())
                fill();
            if (m_pos < m_buffer.size() && m_buffer.at(m_pos) == '\n')
                ++m_pos;
        }
        line = keptPart(m_line);
        return true;
    }
    if (!any || m_failed)
        return false;
    line = keptPart(m_line);
    return !m_line.isEmpty();
}

bool TextFileReader::readLine(QString &line)
{
    QByteArrayView bytes;
    if (!readLine(bytes))
        return false;
    line = Cp932::decode(bytes);
    return true;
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

void TextFileWriter::writeLine(QByteArrayView bytes)
{
    m_buffer += bytes;
    m_buffer += "\r\n";
    if (m_buffer.size() >= kChunk)
        flush();
}

char *TextFileWriter::reserve(qsizetype size)
{
    const qsizetype at = m_buffer.size();
    m_buffer.resize(at + size);
    return m_buffer.data() + at;
}

void TextFileWriter::finish(const char *end)
{
    m_buffer.resize(end - m_buffer.constData());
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
