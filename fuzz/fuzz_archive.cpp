// The archive's import of a download and its extract, on a GeoPackage file kept for the whole run
// and emptied before each input. The records are read here on their own from the download's
// lines (a LF ends a line and one CR before it goes; up to the first "DATA" line the preamble,
// the line after each "DATA" line the instrument's column line, every other non-empty line a
// record). The archive must take each distinct record once, a second import of the same download
// must add nothing, and the extract must give back exactly the records imported, each once, with
// their count and the column line; imported again under the same instrument, it adds nothing.
//
// Input: the bytes of DL.dat.

#include "asanoptions.h"
#include "fuzzsupport.h"

#include "archive/archive.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <memory>

namespace {

struct Download
{
    QList<QByteArray> records;
    QByteArray columnLine; // the first one that is not empty
};

QList<QByteArray> linesOf(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

Download readDownload(const QByteArray &bytes)
{
    Download d;
    bool records = false;
    bool columnNext = false;
    for (const QByteArray &line : linesOf(bytes)) {
        if (columnNext) {
            if (d.columnLine.isEmpty())
                d.columnLine = line;
            columnNext = false;
        } else if (line.startsWith("DATA")) {
            records = true;
            columnNext = true;
        } else if (records && !line.isEmpty()) {
            d.records << line;
        }
    }
    return d;
}

QList<QByteArray> distinctSorted(QList<QByteArray> records)
{
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    return records;
}

Archive &archive()
{
    static std::unique_ptr<Archive> opened = [] {
        auto a = std::make_unique<Archive>();
        FUZZ_CHECK(a->open(fuzz::scratchFile(QStringLiteral("archive.gpkg"))).succeeded());
        return a;
    }();
    return *opened;
}

// The archive's one connection.
QSqlDatabase connection()
{
    const QStringList names = QSqlDatabase::connectionNames();
    FUZZ_CHECK(names.size() == 1);
    return QSqlDatabase::database(names.first(), false);
}

// Each input starts from an empty archive; its schema stays. The statements are prepared once,
// as the archive's own are.
void empty()
{
    auto prepared = [](const QString &sql) {
        QSqlQuery q(connection());
        FUZZ_CHECK(q.prepare(sql));
        return q;
    };
    static QSqlQuery records = prepared(QStringLiteral("DELETE FROM records"));
    static QSqlQuery downloads = prepared(QStringLiteral("DELETE FROM downloads"));
    FUZZ_CHECK(records.exec());
    FUZZ_CHECK(downloads.exec());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::ensureApplication();
    archive();
    // What is checked is what the archive holds, not how it survives a power cut or shares the
    // file: the journal in memory, no push to the disk and the file kept locked spare each input
    // most of its file operations.
    QSqlQuery q(connection());
    FUZZ_CHECK(q.exec(QStringLiteral("PRAGMA journal_mode = MEMORY")));
    FUZZ_CHECK(q.exec(QStringLiteral("PRAGMA synchronous = OFF")));
    FUZZ_CHECK(q.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const Download want = readDownload(bytes);
    const QList<QByteArray> distinct = distinctSorted(want.records);
    Archive &a = archive();
    empty();

    DownloadMeta meta;
    meta.started = QDateTime(QDate(2026, 4, 1), QTime(9, 0));
    meta.port = QStringLiteral("fuzz");
    int added = -1;
    int delivered = -1;
    FUZZ_CHECK(a.append(bytes, meta, &added, &delivered).succeeded());
    FUZZ_CHECK(delivered == want.records.size());
    FUZZ_CHECK(added == distinct.size());
    FUZZ_CHECK(a.append(bytes, meta, &added, &delivered).succeeded());
    FUZZ_CHECK(delivered == want.records.size());
    FUZZ_CHECK(added == 0);
    std::vector<ArchivedDownload> downloads;
    FUZZ_CHECK(a.downloads(downloads).succeeded());
    FUZZ_CHECK(downloads.size() == 2);
    FUZZ_CHECK(downloads[0].added == distinct.size() && downloads[1].added == 0);
    FUZZ_CHECK(downloads[0].instrument == downloads[1].instrument);

    QByteArray extract;
    FUZZ_CHECK(a.extract(ArchiveSelection(), extract).succeeded());
    FUZZ_CHECK(extract.endsWith("\r\n"));
    const QList<QByteArray> lines = linesOf(extract);
    FUZZ_CHECK(lines.size() == 3 + distinct.size());
    FUZZ_CHECK(lines[0] == "ARCHIVE EXTRACT all");
    FUZZ_CHECK(lines[1] == "DATA  " + QByteArray::number(distinct.size()));
    FUZZ_CHECK(lines[2] == (distinct.isEmpty() ? QByteArray() : want.columnLine));
    FUZZ_CHECK(distinctSorted(lines.mid(3)) == distinct);

    // The extract is a download file of the same records. Imported again for one input in four,
    // chosen by its bytes so that a failure repeats: it costs as much as the rest of an input.
    if (qHash(bytes) % 4 == 0) {
        meta.serialHint = downloads[0].instrument;
        FUZZ_CHECK(a.append(extract, meta, &added, &delivered).succeeded());
        FUZZ_CHECK(delivered == distinct.size());
        FUZZ_CHECK(added == 0);
    }
    return 0;
}
