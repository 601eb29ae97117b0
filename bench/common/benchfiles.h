#pragma once

// What the benchmarks share: the full-size download they all work on, and the process's memory
// figures.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

// kB from /proc/self/status, or -1 where there is none.
inline long statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    return -1;
}

// Lets VmHWM start again from the current resident size (Linux), so the peak seen after an
// export belongs to that export.
inline bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// A download as the instrument sends it: a preamble, the count line, its column line, then
// records of 24 TAB-separated fields. Written in pieces so the bench itself stays small.
inline void writeDownload(const QString &path, int records)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write("SN\t1234567890-01\r\nVER\t1.02\r\n"
            "\x91\x95\x92\x75\x94\xd4\x8d\x86\t\x82\x60\x82\x61\r\n" // 装置番号 ＡＢ
            "JST\t2026/04/01\t09:00:00\r\nCA\tc\r\n");
    f.write(QByteArray("DATA  ") + QByteArray::number(records) + "\r\n");
    f.write("No.\tID\tDATE\tTIME\tUP-G\tDN-G\tUP-R\tDN-R\tUP-IR\tDN-IR\tG\tR\tIR\tLAT\tNorS\tLON"
            "\tEorW\tALT\tSUN-ALT\tG[NVDI]\tL[COLOR]\tCALC\tSMPL-N\tSYS.PARA\r\n");
    QByteArray chunk;
    for (int i = 1; i <= records; ++i) {
        const int s = i % 3600;
        chunk += QStringLiteral("%1\t%2\t2026/04/%3\t%4:%5:%6\t%7\t%8\t%9\t")
                     .arg(i)
                     .arg(i, 5, 10, QChar('0'))
                     .arg(1 + i / 3600 % 28, 2, 10, QChar('0'))
                     .arg(9 + s / 3600, 2, 10, QChar('0'))
                     .arg(s / 60 % 60, 2, 10, QChar('0'))
                     .arg(s % 60, 2, 10, QChar('0'))
                     .arg(1200 + i % 97)
                     .arg(1180 + i % 89)
                     .arg(2300 + i % 83)
                     .toLatin1();
        chunk += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\tN\t%8\tE\t%9\t")
                     .arg(2280 + i % 79)
                     .arg(3400 + i % 73)
                     .arg(3380 + i % 71)
                     .arg(1.4 + (i % 50) / 1000.0, 0, 'f', 3)
                     .arg(1.45 + (i % 40) / 1000.0, 0, 'f', 3)
                     .arg(1.0 + (i % 30) / 1000.0, 0, 'f', 3)
                     .arg(35.68 + (i % 100) / 10000.0, 0, 'f', 4)
                     .arg(139.76 + (i % 100) / 10000.0, 0, 'f', 4)
                     .arg(40 + i % 20)
                     .toLatin1();
        chunk += QStringLiteral("%1\t%2\t%3\tc\t10\t00\r\n")
                     .arg(50.0 + (i % 60) / 10.0, 0, 'f', 1)
                     .arg(45.0 + (i % 40) / 10.0, 0, 'f', 1)
                     .arg(36.0 + (i % 50) / 10.0, 0, 'f', 1)
                     .toLatin1();
        if (chunk.size() > 64 * 1024) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk);
    f.flush();
    // A real DL.dat was written by a download long before; its pages must not still be waiting
    // for the disk, or the first export's safe save (which syncs its own file) pays for them.
    ::fsync(f.handle());
}
