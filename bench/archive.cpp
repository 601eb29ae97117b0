// The archive against the CSV export of the same download, in the same run: the first append of
// a full download (32,767 records) to an empty archive, the same download appended again (every
// record already there), then an archive of many downloads (100 by default: 3.3 million records),
// one day extracted from it, and the archive's size against the download files it holds.
//
// The same figures follow for a database on a PostgreSQL cluster the benchmark starts itself
// (durable, as a server is), where the server's programs are installed.
//
// Run: bench_archive [downloads [file|server]]   (prints figures; never fails)

#include "archive/archive.h"
#include "core/appstate.h"

#include "common/benchexport.h"
#include "common/benchfiles.h"
#include "pgcluster.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

constexpr int kRecords = 32767;
constexpr int kRuns = 3;

double appendMs(const QString &archive, const QString &dl, int *added)
{
    DownloadMeta meta;
    meta.started = QDateTime::currentDateTime();
    meta.port = QStringLiteral("COM1");
    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = archiveDownloadFile(archive, dl, meta, added);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!outcome.succeeded())
        qFatal("%s", qPrintable(outcome.text));
    return ms;
}

// Where one run of the figures keeps its archives.
struct Store
{
    QString name;
    std::function<QString(const QString &)> target; // a fresh archive for a name
    std::function<double(const QString &)> bytes;   // its size on disk
};

void figures(const Store &store, AppState &state, const QString &dl, int downloads)
{
    const qint64 dlBytes = QFile(dl).size();
    std::printf("-- %s\n", qPrintable(store.name));
    double csv = 1e9, first = 1e9, again = 1e9;
    int added = 0, addedAgain = 0;
    for (int i = 0; i < kRuns; ++i) {
        csv = qMin(csv, timeExportFrame(state, QStringLiteral("csv"),
                                        state.programFile(QStringLiteral("out.csv"))));
        const QString archive = store.target(QStringLiteral("first%1").arg(i));
        first = qMin(first, appendMs(archive, dl, &added));
        again = qMin(again, appendMs(archive, dl, &addedAgain));
    }
    std::printf("CSV export              %9.2f ms (best of %d)\n", csv, kRuns);
    std::printf("first append            %9.2f ms (best of %d)  ratio to CSV export %.2f "
                "(target <= 1.0)  %d new\n",
                first, kRuns, first / csv, added);
    std::printf("same download again     %9.2f ms (best of %d)  ratio to CSV export %.2f "
                "(target <= 1.0)  %d new\n",
                again, kRuns, again / csv, addedAgain);

    // Many downloads: each from an instrument of its own, so every record is new.
    const QString big = store.target(QStringLiteral("big"));
    QFile source(dl);
    if (!source.open(QIODevice::ReadOnly))
        qFatal("cannot read DL.dat");
    const QByteArray day = source.readAll();
    const QString many = state.programFile(QStringLiteral("many.dat"));
    QElapsedTimer total;
    total.start();
    for (int k = 0; k < downloads; ++k) {
        QByteArray one = day;
        one.replace("SN\t1234567890-01", "SN\tBENCH-" + QByteArray::number(k));
        QFile out(many);
        if (!out.open(QIODevice::WriteOnly) || out.write(one) != one.size())
            qFatal("cannot write the download");
        out.close();
        appendMs(big, many, &added);
    }
    std::printf("%d downloads appended   %9.2f s (%d records)\n", downloads,
                total.nsecsElapsed() / 1e9, downloads * kRecords);

    Archive archive;
    if (!archive.open(big, false).succeeded())
        qFatal("cannot open the archive");
    ArchiveSelection oneDay;
    oneDay.instrument = QStringLiteral("BENCH-%1").arg(downloads / 2);
    oneDay.since = QDate(2026, 4, 3);
    oneDay.until = QDate(2026, 4, 3);
    double extract = 1e9;
    QByteArray extracted;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!archive.extract(oneDay, extracted).succeeded())
            qFatal("extract failed");
        extract = qMin(extract, timer.nsecsElapsed() / 1e6);
    }
    std::printf("extract one day         %9.2f ms (best of %d)  %s (target < 100 ms)\n", extract,
                kRuns, extracted.mid(extracted.indexOf("DATA  "), 11).constData());
    const double size = store.bytes(big);
    std::printf("archive size            %9.1f MB  ratio to the download files %.2f "
                "(target <= 2)\n",
                size / 1e6, size / (double(dlBytes) * downloads));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int downloads = argc > 1 ? std::atoi(argv[1]) : 100;

    QTemporaryDir dir;
    AppState state(dir.path());
    state.fillFormulaNames();
    const QString dl = state.programFile(QStringLiteral("DL.dat"));
    writeDownload(dl, kRecords);
    std::printf("DL.dat: %d records, %lld bytes\n", kRecords, QFile(dl).size());

    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (only != QStringLiteral("server"))
        figures({QStringLiteral("SQLite (GeoPackage file)"),
                 [&](const QString &name) { return dir.filePath(name + QStringLiteral(".gpkg")); },
                 [&](const QString &target) { return double(QFileInfo(target).size()); }},
                state, dl, downloads);

    if (only == QStringLiteral("file"))
        return 0;
    PgCluster cluster(true);
    if (!cluster.ok()) {
        std::printf("-- PostgreSQL: not measured (%s)\n", qPrintable(cluster.why()));
        return 0;
    }
    figures({QStringLiteral("PostgreSQL (PostGIS: %1)")
                 .arg(cluster.hasPostgis() ? QStringLiteral("yes") : QStringLiteral("no")),
             [&](const QString &) { return cluster.address(cluster.createDatabase()); },
             [&](const QString &target) {
                 const QString database = target.section(QLatin1Char('?'), 0, 0).mid(14);
                 QSqlQuery size(cluster.connection(database));
                 size.exec(QStringLiteral("SELECT pg_total_relation_size('records') + "
                                          "pg_total_relation_size('downloads')"));
                 return size.next() ? size.value(0).toDouble() : 0.0;
             }},
            state, dl, downloads);
    return 0;
}
