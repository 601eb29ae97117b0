// Converts a full-size download (32,767 records) to CSV and to fixed-width text through the
// whole save_file frame, and compares each with `tr '\t' ','` over the same file, the cheapest
// possible pass over it. Also shows how far the resident memory rises above what it was before
// the export, which must not depend on the size of DL.dat.
//
// Run: bench_export [records]   (prints figures; never fails)

#include "core/appstate.h"
#include "core/cdialog1.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/prompts.h"
#include "export/dataexport.h"
#include "ui/labelstatusline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

constexpr int kRuns = 5;

class NoWaitClock final : public Clock
{
  public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return 0; }
    void sleep(int) override {}
    void doEvents() override {}
    void waitForEvents(int) override {}
};

class PrintedPrompts final : public Prompts
{
  public:
    void message(const QString &text) override { std::printf("message: %s\n", qPrintable(text)); }
    bool confirm(const QString &) override { return true; }
};

class FixedDialog final : public CDialog1
{
  public:
    QString answer;

  protected:
    std::optional<QString> choose(bool) override { return answer; }
};

// kB from /proc/self/status, or -1 where there is none.
long statusKb(const char *key)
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
bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// A download as the instrument sends it: a preamble, the count line, its column line, then
// records of 24 TAB-separated fields. Written in pieces so the bench itself stays small.
void writeDownload(const QString &path, int records)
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

double timeTr(const QString &in, const QString &out)
{
    QProcess tr;
    tr.setStandardInputFile(in);
    tr.setStandardOutputFile(out);
    QElapsedTimer timer;
    timer.start();
    tr.start(QStringLiteral("tr"), {QStringLiteral("\t"), QStringLiteral(",")});
    if (!tr.waitForFinished(60000) || tr.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

struct ExportRun
{
    double ms;
    long rssBeforeKb;
    long peakKb;
};

ExportRun timeExport(const QString &typ, AppState &state, const QString &out)
{
    NoWaitClock clock;
    PrintedPrompts prompts;
    Environment env{clock, prompts, nullptr, nullptr};
    QLabel label;
    LabelStatusLine status(label, clock);
    FixedDialog dialog;
    dialog.answer = out;
    DataExport exporter(env, state, status, dialog);

    resetPeak();
    const long before = statusKb("VmRSS");
    QElapsedTimer timer;
    timer.start();
    exporter.save_file(typ);
    const double ms = timer.nsecsElapsed() / 1e6;
    return {ms, before, statusKb("VmHWM")};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 32767;

    QTemporaryDir dir;
    AppState state(dir.path());
    state.fillFormulaNames();
    const QString dl = state.programFile(QStringLiteral("DL.dat"));
    writeDownload(dl, records);
    std::printf("DL.dat: %d records, %lld bytes\n", records, QFile(dl).size());
    if (!resetPeak())
        std::printf("(cannot reset the peak: memory figures include earlier peaks)\n");

    double trBest = 1e9;
    for (int i = 0; i < kRuns; ++i)
        trBest = qMin(trBest, timeTr(dl, dir.filePath(QStringLiteral("tr.out"))));
    std::printf("tr '\\t' ','    %8.2f ms (best of %d, process start included)\n", trBest, kRuns);

    for (const char *typ : {"csv", "txt"}) {
        ExportRun best{1e9, 0, 0};
        long worstGrowth = 0;
        for (int i = 0; i < kRuns; ++i) {
            const ExportRun run =
                timeExport(QString::fromLatin1(typ), state, dir.filePath(QStringLiteral("out")));
            best.ms = qMin(best.ms, run.ms);
            worstGrowth = qMax(worstGrowth, run.peakKb - run.rssBeforeKb);
            if (i == 0)
                best.rssBeforeKb = run.rssBeforeKb;
        }
        std::printf("export %-3s      %8.2f ms (best of %d)  ratio to tr %.2f (target <= 3)  "
                    "output %lld bytes\n",
                    typ, best.ms, kRuns, best.ms / trBest,
                    QFile(dir.filePath(QStringLiteral("out"))).size());
        std::printf("               resident before %ld kB, peak rise %ld kB (target <= 10240)\n",
                    best.rssBeforeKb, worstGrowth);
    }
    return 0;
}
