#pragma once

// The shape of DL.dat that both exports follow: lines up to the count line are the preamble, the
// line after a count line is replaced by the heading, every later line is a record.

#include "fuzzsupport.h"

#include "files/textfile.h"

#include <QBuffer>
#include <QList>
#include <QStringList>
#include <array>

namespace fuzz {

struct DownloadLine
{
    enum Kind { Preamble, Record, Heading } kind;
    QString text; // empty for a heading
};

// DL.dat's lines as the exports read them, and what each becomes, in output order.
inline QList<DownloadLine> downloadLayout(const QByteArray &dlDat, QStringList *preamble)
{
    QBuffer buffer;
    buffer.setData(dlDat);
    buffer.open(QIODevice::ReadOnly);
    TextFileReader reader(buffer);
    QList<DownloadLine> layout;
    bool records = false;
    QString line;
    while (reader.readLine(line)) {
        layout.append({records ? DownloadLine::Record : DownloadLine::Preamble, line});
        if (!records)
            preamble->append(line);
        if (line.startsWith(QLatin1String("DATA"))) {
            records = true;
            QString columnLine;
            reader.readLine(columnLine);
            layout.append({DownloadLine::Heading, QString()});
        }
    }
    FUZZ_CHECK(!reader.failed());
    return layout;
}

// The output's lines: CR LF ends each but the last (the legend). Neither CR nor LF is ever part
// of a double-byte character, so the bytes split safely.
inline QList<QByteArray> outputLines(const QByteArray &out)
{
    QList<QByteArray> lines;
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = out.indexOf("\r\n", from);
        if (end < 0)
            break;
        lines.append(out.mid(from, end - from));
        from = end + 2;
    }
    lines.append(out.mid(from));
    return lines;
}

// Runs one of the exports over dlDat as the export frame does, streams in and out, and gives the
// bytes it wrote; the conversion must read the whole download.
template <typename Convert>
QByteArray convertDownload(const QByteArray &dlDat, const std::array<QString, 9> &formulaNames,
                           Convert convert)
{
    QBuffer in;
    in.setData(dlDat);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    TextFileWriter writer(out);
    FUZZ_CHECK(convert(&in, writer, formulaNames));
    FUZZ_CHECK(writer.flush());
    return out.data();
}

} // namespace fuzz
