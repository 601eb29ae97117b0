#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

class QIODevice;

// Every file of the program is text in Windows code page 932 ("windows-31j"). This is the one
// place that converts it, so the rules below hold for all of them:
// - reading: a line ends at CR LF or at a lone CR; the last line may lack its end; a lone LF is
//   part of the line; a line longer than kMaxLineChars characters is cut there and the rest of
//   it dropped; undecodable bytes become replacement characters and never stop the reader; a
//   failed read of the device ends the reading too, but is told apart from the end of the file
//   by failed(), so no caller takes a part of a file for the whole of it;
// - writing: a character code page 932 cannot represent is written as "?", as Windows does for
//   its ANSI files; line ends are CR LF.
namespace Cp932 {
QString decode(QByteArrayView bytes);
QByteArray encode(QStringView text);
} // namespace Cp932

class TextFileReader
{
  public:
    static constexpr qsizetype kMaxLineChars = 32767;

    explicit TextFileReader(QIODevice &device);

    // The next line without its end; false at the end of the file and after a failed read (a
    // line cut short by the failure is not returned).
    bool readLine(QString &line);
    // True once a read of the device has failed.
    bool failed() const { return m_failed; }

  private:
    bool fill();

    QIODevice &m_device;
    QByteArray m_buffer;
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
    // Hands everything written so far to the device; false once any write has failed.
    bool flush();
    bool ok() const { return m_ok; }

  private:
    QIODevice &m_device;
    QByteArray m_buffer;
    bool m_ok = true;
};
