// The text layer every file and the serial line go through: code page 932 both ways, the line
// rules of the file reader (CR LF, lone CR, the settings readers' lone LF, the cut at
// TextFileReader::kMaxLineChars) and the writer.
//
// Input: one control byte, then the bytes of a file (or of the serial line).
//   bits 0-3: the most bytes one read of the device hands out (0: as many as asked), so lines and
//             CR LF pairs fall across the reader's refills;
//   bits 4-7: all set, the bytes are repeated past 70,000 bytes, so that lines reach the cut
//             (reads then hand out 1,024 times as many bytes); one input in 16, as such an
//             input takes many times as long as another.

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

// The lines as the rules say, split on the bytes (neither CR nor LF is ever a trail byte).
QStringList referenceLines(const QByteArray &bytes, bool lfEndsLine)
{
    QStringList lines;
    QByteArray current;
    auto endLine = [&] {
        lines << Cp932::decode(current).left(TextFileReader::kMaxLineChars);
        current.clear();
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char b = bytes.at(i);
        if (b == '\r') {
            endLine();
            if (i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
                ++i;
        } else if (b == '\n' && lfEndsLine) {
            endLine();
        } else {
            current += b;
        }
    }
    if (!current.isEmpty())
        endLine();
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

void checkCodePage(const QByteArray &bytes)
{
    const QString text = Cp932::decode(bytes);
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
        const QByteArray own = bytes.mid(at, c.length);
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
    QByteArray pending;
    for (qsizetype i = 0; i < bytes.size(); i += 3) {
        pending += bytes.mid(i, 3);
        qsizetype used = 0;
        for (;;) {
            const Cp932::Char c = Cp932::decodeOne(QByteArrayView(pending).sliced(used));
            if (c.length == 0)
                break;
            pieced += c.character;
            used += c.length;
        }
        pending.remove(0, used);
    }
    pieced += Cp932::decode(pending);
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
    if ((control & 0xF0) == 0xF0 && !bytes.isEmpty()) {
        // Long lines in reads of a few bytes would take most of the run's time.
        step *= 1024;
        const QByteArray unit = bytes;
        while (bytes.size() <= 70000)
            bytes += unit;
    }

    checkCodePage(bytes.left(4096));

    for (const auto loneLf : {TextFileReader::LoneLf::InLine, TextFileReader::LoneLf::EndsLine}) {
        DribbleDevice device(bytes, step);
        const QStringList lines = readAll(device, loneLf);
        FUZZ_CHECK(lines == referenceLines(bytes, loneLf == TextFileReader::LoneLf::EndsLine));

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
