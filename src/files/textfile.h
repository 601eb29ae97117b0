#pragma once

#include "files/cp932.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// Every file of the program is text in Windows code page 932 (see Cp932), read and written
// through these two classes, so the rules below hold for all of them:
// - reading: a line ends at CR LF or at a lone CR; the last line may lack its end; a lone LF is
//   part of the line, unless the reader is told that it ends one; a line longer than
//   kMaxLineChars characters is cut there and the rest of it dropped; every byte becomes a
//   character (Cp932 keeps undefined ones as raw-byte characters), so nothing stops the reader
//   but the end of the file or a failed read of the device, which failed() tells apart, so no
//   caller takes a part of a file for the whole of it;
// - writing: Cp932's rules ("?" for a character it cannot represent); line ends are CR LF.
class TextFileReader
{
  public:
    static constexpr qsizetype kMaxLineChars = 32767;

    // What a LF without a CR before it is. Reading DL.dat it is data and stays in its line; the
    // settings files take it as a line end too, because people edit them with editors that
    // write LF alone.
    enum class LoneLf { InLine, EndsLine };

    explicit TextFileReader(QIODevice &device, LoneLf loneLf = LoneLf::InLine);

    // The next line without its end; false at the end of the file and after a failed read (a
    // line cut short by the failure is not returned).
    bool readLine(QString &line);
    // The same line as its code page 932 bytes, cut as above: decoded, it is the line readLine()
    // gives. The view holds until the next read.
    bool readLine(QByteArrayView &line);
    // True once a read of the device has failed.
    bool failed() const { return m_failed; }

  private:
    bool fill();
    qsizetype lineEnd(const char *data, qsizetype from, qsizetype size) const;
    bool readLongLine(QByteArrayView &line);

    QIODevice &m_device;
    bool m_lfEndsLine;
    QByteArray m_buffer;
    // A line that did not lie whole in the buffer.
    QByteArray m_line;
    qsizetype m_pos = 0;
    bool m_eof = false;
    bool m_failed = false;
};

class TextFileWriter
{
  public:
    explicit TextFileWriter(QIODevice &device);
    ~TextFileWriter();
    TextFileWriter(const TextFileWriter &) = delete;
    TextFileWriter &operator=(const TextFileWriter &) = delete;

    void write(QStringView text);
    void writeLine(QStringView text);
    // Bytes already in code page 932.
    void writeLine(QByteArrayView bytes);
    // For writers of code page 932 bytes: room for up to size bytes after what was written,
    // written up to end by finish().
    char *reserve(qsizetype size);
    void finish(const char *end);
    // Hands everything written so far to the device; false once any write has failed.
    bool flush();
    bool ok() const { return m_ok; }

  private:
    QIODevice &m_device;
    QByteArray m_buffer;
    bool m_ok = true;
};
