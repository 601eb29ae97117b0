// The viewer's reading of files that are no ordinary download: 10 MB and 100 MB of nothing but
// CR, of CR LF, of one-byte lines; one record of 200 MB without a line end (50 million fields);
// the same lines after a count line, or as the rows of a CSV, where every line is a record; and a
// full-size download of 32,767 records and its CSV export. For each: the time to read it with
// RecordFile and to lay the table over it, and how far the resident memory rises against the file's
// size (target: at most 3 times). Each case runs in a fresh process of its own, so no case inherits
// another's peak.
//
// Run: bench_reader [folder]   (the files are written there, or in a temporary folder, one at a
// time; prints figures; never fails)

#include "core/appstate.h"
#include "export/dlconvert.h"
#include "export/recordcolumns.h"
#include "export/recordfile.h"
#include "export/recordtablemodel.h"
#include "files/cp932.h"
#include "files/textfile.h"

#include "common/benchfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr qsizetype kMB = 1024 * 1024;

struct Case
{
    const char *name;
    std::function<void(const QString &)> write;
};

// size bytes of unit repeated, after head, written in pieces.
void writeRepeated(const QString &path, const QByteArray &head, const QByteArray &unit,
                   qsizetype size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(head);
    const QByteArray chunk = unit.repeated(kMB / unit.size());
    qsizetype left = size;
    while (left > 0) {
        const qsizetype n = qMin(left, chunk.size());
        f.write(chunk.constData(), n);
        left -= n;
    }
}

// The program's CSV export of a full-size download.
void writeCsvExport(const QString &path)
{
    writeDownload(path + QStringLiteral(".dat"), 32767);
    QFile in(path + QStringLiteral(".dat"));
    QFile out(path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    AppState state{QString()};
    state.fillFormulaNames();
    TextFileWriter writer(out);
    convertToCsv(&in, writer, state.formulaNames);
    writer.flush();
    in.remove();
}

// The child: reads one file and lays the table over it; prints the milliseconds and the peak
// rise in kB after reading and after the table, the records, and whether the peak was reset.
int measure(const QString &path)
{
    const bool reset = resetPeak();
    const long before = statusKb("VmRSS");
    QElapsedTimer timer;
    timer.start();
    auto file = std::make_shared<RecordFile>();
    file->load(path);
    const double fileMs = timer.nsecsElapsed() / 1e6;
    const long fileRise = statusKb("VmHWM") - before;
    RecordTableModel model;
    model.setFile(file);
    const double ms = timer.nsecsElapsed() / 1e6;
    const long tableRise = statusKb("VmHWM") - before;
    std::printf("%.1f %.1f %ld %ld %d %d\n", fileMs, ms, fileRise, tableRise, file->size(),
                reset ? 1 : 0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--measure"))
        return measure(args[2]);

    QTemporaryDir temp;
    const QString folder = args.size() > 1 ? args[1] : temp.path();
    const QByteArray count("DATA  1\r\nNo.\r\n");
    std::vector<Case> cases;
    for (const qsizetype mb : {10, 100}) {
        const qsizetype size = mb * kMB;
        cases.push_back({mb == 10 ? "CR only, 10 MB" : "CR only, 100 MB",
                         [=](const QString &p) { writeRepeated(p, {}, "\r", size); }});
        cases.push_back({mb == 10 ? "CR LF only, 10 MB" : "CR LF only, 100 MB",
                         [=](const QString &p) { writeRepeated(p, {}, "\r\n", size); }});
        cases.push_back({mb == 10 ? "one-byte lines, 10 MB" : "one-byte lines, 100 MB",
                         [=](const QString &p) { writeRepeated(p, {}, "x\r\n", size); }});
        cases.push_back(
            {mb == 10 ? "count line, then CR only, 10 MB" : "count line, then CR only, 100 MB",
             [=](const QString &p) { writeRepeated(p, count, "\r", size); }});
        cases.push_back({mb == 10 ? "count line, then one-byte lines, 10 MB"
                                  : "count line, then one-byte lines, 100 MB",
                         [=](const QString &p) { writeRepeated(p, count, "x\r\n", size); }});
    }
    cases.push_back({"one 200 MB record, no line end, 50 M fields",
                     [=](const QString &p) { writeRepeated(p, count, "abc\t", 200 * kMB); }});
    cases.push_back({"one 200 MB preamble line, no line end",
                     [=](const QString &p) { writeRepeated(p, {}, "abc\t", 200 * kMB); }});
    cases.push_back({"CSV heading, then one-byte rows, 100 MB", [=](const QString &p) {
                         writeRepeated(p, Cp932::encode(csvHeadingRow()) + "\r\n", "x\r\n",
                                       100 * kMB);
                     }});
    cases.push_back(
        {"download of 32,767 records", [](const QString &p) { writeDownload(p, 32767); }});
    cases.push_back({"its CSV export", writeCsvExport});

    std::printf("%-42s %8s %10s %7s %8s %6s %8s %8s %6s\n", "case", "file MB", "records", "read s",
                "rise MB", "x file", "+table s", "+table MB", "x file");
    const QString path = QDir(folder).filePath(QStringLiteral("reader.dat"));
    bool allReset = true;
    for (const Case &c : cases) {
        c.write(path);
        const double fileMb = QFileInfo(path).size() / double(kMB);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure"), path});
        child.waitForFinished(-1);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        QFile::remove(path);
        if (figures.size() != 6) {
            std::printf("%-42s (the measuring process failed)\n", c.name);
            continue;
        }
        const double riseMb = figures[2].toLong() / 1024.0;
        const double tableMb = figures[3].toLong() / 1024.0;
        allReset = allReset && figures[5] == "1";
        std::printf("%-42s %8.1f %10d %7.2f %8.1f %6.2f %8.2f %9.1f %6.2f\n", c.name, fileMb,
                    figures[4].toInt(), figures[0].toDouble() / 1000, riseMb, riseMb / fileMb,
                    figures[1].toDouble() / 1000, tableMb, tableMb / fileMb);
    }
    if (!allReset)
        std::printf("(cannot reset the peak: the figures include the process's start)\n");
    std::printf("read s, rise MB: time and peak rise of resident memory over reading the file, "
                "x file against its size (target <= 3); +table: the same up to the table laid "
                "over it\n");
    return 0;
}
