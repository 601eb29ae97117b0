#include "archive.h"

#include "export/recordcolumns.h"
#include "export/recordvalues.h"
#include "files/cp932.h"
#include "files/downloadgrammar.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QString kUnknownInstrument = QStringLiteral("unknown");
constexpr int kWgs84 = 4326;

// "GPKG" as the SQLite header's application id, and GeoPackage 1.2.0 as its user version: what
// GDAL and QGIS look for before anything else.
constexpr int kApplicationId = 0x47504B47;
constexpr int kUserVersion = 10200;

QString quoted(QStringView name)
{
    QString q = name.toString();
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// A point in the GeoPackage binary form: the "GP" header (version 0, little-endian, no envelope)
// with the SRS, then the point as WKB. A record without a position gets the empty point, which
// the standard writes with NaN coordinates and the empty flag set.
QByteArray geometryBlob(const std::optional<Position> &position)
{
    QByteArray blob(8 + 21, Qt::Uninitialized);
    char *p = blob.data();
    p[0] = 'G';
    p[1] = 'P';
    p[2] = 0;
    p[3] = position ? 0x01 : 0x11;
    qToLittleEndian<qint32>(kWgs84, p + 4);
    p[8] = 1;                           // WKB little-endian
    qToLittleEndian<quint32>(1, p + 9); // Point
    const double nan = std::numeric_limits<double>::quiet_NaN();
    qToLittleEndian<double>(position ? position->longitude : nan, p + 13);
    qToLittleEndian<double>(position ? position->latitude : nan, p + 21);
    return blob;
}

// The lines of a download file, without their CR LF (a lone LF ends a line too).
QList<QByteArray> fileLines(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

// The serial number a preamble line gives, or empty. The instrument writes "SN=…"; files saved by
// other tools "SN<TAB>…".
QString serialOfLine(const QByteArray &line)
{
    if (line.size() > 3 && line.startsWith("SN") && (line[2] == '=' || line[2] == '\t'))
        return Cp932::decode(line.mid(3)).trimmed();
    return QString();
}

QByteArray crlf(const QByteArray &line)
{
    return line + "\r\n";
}

// Each open archive needs a connection name of its own.
QString nextConnectionName()
{
    static QAtomicInteger<int> counter;
    return QStringLiteral("tevra-archive-%1").arg(counter.fetchAndAddRelaxed(1));
}

// A write transaction that takes the file's write lock at once, waiting (the busy time-out) for
// another program's; a deferred one would fail at once where two readers both want to write.
bool beginWrite(QSqlDatabase &db)
{
    return QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
}

bool commitWrite(QSqlDatabase &db)
{
    return QSqlQuery(db).exec(QStringLiteral("COMMIT"));
}

void rollbackWrite(QSqlDatabase &db)
{
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
}

int applicationIdOf(QSqlDatabase &db, bool *ok)
{
    QSqlQuery q(db);
    *ok = q.exec(QStringLiteral("PRAGMA application_id")) && q.next();
    return *ok ? q.value(0).toInt() : 0;
}

const char *const kSpatialRefSys[] = {
    "INSERT INTO gpkg_spatial_ref_sys VALUES ('WGS 84 geodetic', 4326, 'EPSG', 4326, "
    "'GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,"
    "AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
    "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],"
    "AUTHORITY[\"EPSG\",\"4326\"]]', 'longitude/latitude coordinates in decimal degrees on "
    "the WGS 84 spheroid')",
    "INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined cartesian SRS', -1, 'NONE', -1, "
    "'undefined', 'undefined cartesian coordinate reference system')",
    "INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined geographic SRS', 0, 'NONE', 0, "
    "'undefined', 'undefined geographic coordinate reference system')",
};

} // namespace

QString ArchiveSelection::describe() const
{
    QStringList parts;
    if (since)
        parts << QStringLiteral("since=") + since->toString(QStringLiteral("yyyy/MM/dd"));
    if (until)
        parts << QStringLiteral("until=") + until->toString(QStringLiteral("yyyy/MM/dd"));
    if (!instrument.isEmpty())
        parts << QStringLiteral("instrument=") + instrument;
    if (!id.isEmpty())
        parts << QStringLiteral("id=") + id;
    if (download)
        parts << QStringLiteral("download=") + QString::number(*download);
    return QStringLiteral("ARCHIVE EXTRACT ") +
           (parts.isEmpty() ? QStringLiteral("all") : parts.join(QLatin1Char(' ')));
}

Archive::Archive() : m_connection(nextConnectionName()) {}

Archive::~Archive()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

QString Archive::defaultPath(const QString &programFolder)
{
    return programFolder + QStringLiteral("/archive.gpkg");
}

Outcome Archive::refuse(const QString &reason, int error) const
{
    return Outcome::failure(Outcome::Kind::FileFailed,
                            QStringLiteral("蓄積ファイルのエラー: ") + m_target +
                                QStringLiteral(" (") + reason + QLatin1Char(')'),
                            error);
}

Outcome Archive::fail(const QString &what, const QSqlQuery *query) const
{
    const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // The statement's own error says most; the connection's is what is left after an open.
    QString detail = query ? query->lastError().text().trimmed() : QString();
    if (detail.isEmpty() && db.isValid())
        detail = db.lastError().text().trimmed();
    return refuse(detail.isEmpty() ? what : what + QStringLiteral(": ") + detail);
}

Outcome Archive::open(const QString &target, bool create)
{
    m_target = QFileInfo(target).absoluteFilePath();
    if (!create && !QFileInfo::exists(m_target))
        return refuse(QStringLiteral("ファイルがありません"), 53);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return refuse(QStringLiteral("Qt の SQLite ドライバーがありません"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_target);
    // Another program appending at the same moment holds the file only for its transaction.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open())
        return fail(QStringLiteral("open"));
    bool read = false;
    const int applicationId = applicationIdOf(db, &read);
    if (!read)
        return fail(QStringLiteral("read"));
    QSqlQuery q(db);
    if (applicationId == 0) {
        if (!createSchema())
            return fail(QStringLiteral("create"));
    } else if (applicationId != kApplicationId) {
        return refuse(QStringLiteral("GeoPackage ではありません"));
    }
    if (!q.exec(QStringLiteral("SELECT version FROM tevra_schema")) || !q.next())
        return fail(QStringLiteral("schema"), &q);
    if (q.value(0).toInt() > kSchemaVersion)
        return refuse(QStringLiteral("新しい版のプログラムで作られています"));
    return Outcome::success();
}

bool Archive::createSchema()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!beginWrite(db))
        return false;
    // Another program may have created the archive since it was read: under the write lock,
    // the header tells for sure.
    bool read = false;
    const int applicationId = applicationIdOf(db, &read);
    if (!read) {
        rollbackWrite(db);
        return false;
    }
    if (applicationId != 0) {
        rollbackWrite(db);
        return applicationId == kApplicationId;
    }
    QSqlQuery q(db);
    QStringList statements = {
        QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId),
        QStringLiteral("PRAGMA user_version = %1").arg(kUserVersion),
        QStringLiteral(
            "CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY "
            "KEY, organization TEXT NOT NULL, organization_coordsys_id INTEGER NOT NULL, "
            "definition TEXT NOT NULL, description TEXT)"),
        QStringLiteral(
            "CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT "
            "NULL, identifier TEXT UNIQUE, description TEXT DEFAULT '', last_change DATETIME NOT "
            "NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')), min_x DOUBLE, min_y DOUBLE, "
            "max_x DOUBLE, max_y DOUBLE, srs_id INTEGER, CONSTRAINT fk_gc_r_srs_id FOREIGN KEY "
            "(srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id))"),
        QStringLiteral(
            "CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, column_name TEXT NOT "
            "NULL, geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL, "
            "m TINYINT NOT NULL, CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name), "
            "CONSTRAINT uk_gc_table_name UNIQUE (table_name), CONSTRAINT fk_gc_tn FOREIGN KEY "
            "(table_name) REFERENCES gpkg_contents(table_name), CONSTRAINT fk_gc_srs FOREIGN KEY "
            "(srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id))"),
        QStringLiteral(
            "CREATE TABLE downloads (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, started TEXT "
            "NOT NULL, port TEXT, instrument TEXT NOT NULL, preamble BLOB, count_line BLOB, "
            "column_line BLOB, delivered INTEGER NOT NULL, added INTEGER NOT NULL, complete "
            "INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE tevra_schema (version INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO tevra_schema VALUES (%1)").arg(kSchemaVersion),
        QStringLiteral("INSERT INTO gpkg_contents (table_name, data_type, identifier, "
                       "description, srs_id) VALUES ('records', 'features', 'records', "
                       "'Tevra3 records', %1)")
            .arg(kWgs84),
        QStringLiteral("INSERT INTO gpkg_contents (table_name, data_type, identifier, "
                       "description) VALUES ('downloads', 'attributes', 'downloads', "
                       "'Tevra3 downloads')"),
        QStringLiteral("INSERT INTO gpkg_geometry_columns VALUES ('records', 'geom', 'POINT', "
                       "%1, 0, 0)")
            .arg(kWgs84),
    };
    for (const char *row : kSpatialRefSys)
        statements << QString::fromLatin1(row);
    QStringList columns = {QStringLiteral("fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL"),
                           QStringLiteral("geom POINT")};
    for (const RecordColumn &column : kRecordColumns)
        columns << quoted(column.name()) +
                       (column.numeric ? QStringLiteral(" REAL") : QStringLiteral(" TEXT"));
    columns << QStringLiteral("record_time TEXT") << QStringLiteral("instrument TEXT NOT NULL")
            << QStringLiteral("raw BLOB NOT NULL")
            << QStringLiteral("download_id INTEGER NOT NULL REFERENCES downloads(id)")
            << QStringLiteral("UNIQUE (instrument, raw)");
    statements << QStringLiteral("CREATE TABLE records (") + columns.join(QStringLiteral(", ")) +
                      QLatin1Char(')');
    statements << QStringLiteral(
        "CREATE INDEX records_order ON records (instrument, record_time, \"No.\")");
    for (const QString &statement : statements)
        if (!q.exec(statement)) {
            rollbackWrite(db);
            return false;
        }
    return commitWrite(db);
}

Outcome Archive::append(const QByteArray &dlDat, const DownloadMeta &meta, int *added,
                        int *delivered)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen())
        return fail(QStringLiteral("not open"));

    QByteArray preamble, countLine, columnLine;
    QString instrument;
    QList<QByteArray> records;
    DownloadGrammar::LineWalk walk;
    for (const QByteArray &line : fileLines(dlDat)) {
        switch (walk.next(QByteArrayView(line))) {
        case DownloadGrammar::LineKind::Preamble:
            preamble += crlf(line);
            if (instrument.isEmpty())
                instrument = serialOfLine(line);
            break;
        case DownloadGrammar::LineKind::Count:
            if (countLine.isEmpty())
                countLine = line;
            break;
        case DownloadGrammar::LineKind::Column:
            if (columnLine.isEmpty())
                columnLine = line;
            break;
        case DownloadGrammar::LineKind::Record:
            if (!line.isEmpty())
                records << line;
            break;
        }
    }
    if (instrument.isEmpty())
        instrument = meta.serialHint.trimmed();
    if (instrument.isEmpty())
        instrument = kUnknownInstrument;

    // One transaction: the download's row and its records land together or not at all.
    if (!beginWrite(db))
        return fail(QStringLiteral("begin"));
    auto rollback = [&](const QString &what, const QSqlQuery *query = nullptr) {
        Outcome outcome = fail(what, query);
        rollbackWrite(db);
        return outcome;
    };
    QSqlQuery download(db);
    download.prepare(QStringLiteral(
        "INSERT INTO downloads (started, port, instrument, preamble, count_line, column_line, "
        "delivered, added, complete) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?)"));
    download.addBindValue(meta.started.toString(Qt::ISODate));
    download.addBindValue(meta.port);
    download.addBindValue(instrument);
    download.addBindValue(preamble);
    download.addBindValue(countLine);
    download.addBindValue(columnLine);
    download.addBindValue(static_cast<int>(records.size()));
    download.addBindValue(meta.complete ? 1 : 0);
    if (!download.exec())
        return rollback(QStringLiteral("insert download"), &download);
    const qint64 downloadId = download.lastInsertId().toLongLong();

    QStringList names = {QStringLiteral("geom")};
    for (const RecordColumn &column : kRecordColumns)
        names << quoted(column.name());
    names << QStringLiteral("record_time") << QStringLiteral("instrument") << QStringLiteral("raw")
          << QStringLiteral("download_id");
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT OR IGNORE INTO records (") +
                        names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                        QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(',')) +
                        QLatin1Char(')')))
        return rollback(QStringLiteral("prepare"), &insert);
    int newRecords = 0;
    for (const QByteArray &raw : records) {
        const QStringList fields = DownloadGrammar::splitFields(Cp932::decode(raw));
        insert.addBindValue(geometryBlob(positionOf(fields)));
        for (std::size_t i = 0; i < kRecordColumns.size(); ++i) {
            const QString value = fields.value(static_cast<qsizetype>(i));
            if (!kRecordColumns[i].numeric) {
                insert.addBindValue(value);
            } else if (const std::optional<double> number = readNumber(value);
                       number && std::isfinite(*number)) {
                insert.addBindValue(*number);
            } else {
                // A number column holds numbers or nothing; the raw bytes keep the text.
                insert.addBindValue(QVariant(QMetaType::fromType<double>()));
            }
        }
        const std::optional<RecordTime> time = recordTimeOf(fields);
        insert.addBindValue(time ? time->iso() : QString());
        insert.addBindValue(instrument);
        insert.addBindValue(raw);
        insert.addBindValue(downloadId);
        if (!insert.exec())
            return rollback(QStringLiteral("insert record"), &insert);
        newRecords += insert.numRowsAffected() > 0 ? 1 : 0;
    }
    QSqlQuery count(db);
    count.prepare(QStringLiteral("UPDATE downloads SET added = ? WHERE id = ?"));
    count.addBindValue(newRecords);
    count.addBindValue(downloadId);
    if (!count.exec())
        return rollback(QStringLiteral("update download"), &count);
    QSqlQuery contents(db);
    if (!contents.exec(QStringLiteral(
            "UPDATE gpkg_contents SET last_change = strftime('%Y-%m-%dT%H:%M:%fZ','now')")))
        return rollback(QStringLiteral("update contents"), &contents);
    if (!commitWrite(db))
        return rollback(QStringLiteral("commit"));
    if (added)
        *added = newRecords;
    if (delivered)
        *delivered = static_cast<int>(records.size());
    return Outcome::success();
}

Outcome Archive::downloads(std::vector<ArchivedDownload> &out)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT id, started, instrument, port, delivered, added, complete "
                               "FROM downloads ORDER BY id")))
        return fail(QStringLiteral("list"), &q);
    out.clear();
    while (q.next())
        out.push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                       q.value(3).toString(), q.value(4).toInt(), q.value(5).toInt(),
                       q.value(6).toInt() != 0});
    return Outcome::success();
}

Outcome Archive::extract(const ArchiveSelection &selection, QByteArray &dlDat)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QStringList where;
    QVariantList values;
    // Dates compare as the ISO text of record_time: "2026-04-01T…" sorts as the time it names.
    if (selection.since) {
        where << QStringLiteral("r.record_time >= ?");
        values << selection.since->toString(Qt::ISODate);
    }
    if (selection.until) {
        where << QStringLiteral("r.record_time < ?");
        values << selection.until->addDays(1).toString(Qt::ISODate);
    }
    if (!selection.instrument.isEmpty()) {
        where << QStringLiteral("r.instrument = ?");
        values << selection.instrument;
    }
    if (!selection.id.isEmpty()) {
        where << QStringLiteral("r.\"ID\" = ?");
        values << selection.id;
    }
    if (selection.download) {
        where << QStringLiteral("r.download_id = ?");
        values << *selection.download;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT r.raw, d.column_line, d.id FROM records r JOIN downloads d ON "
                             "d.id = r.download_id") +
              (where.isEmpty() ? QString()
                               : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "))) +
              QStringLiteral(" ORDER BY r.instrument, r.record_time, r.\"No.\", r.fid"));
    for (const QVariant &value : values)
        q.addBindValue(value);
    if (!q.exec())
        return fail(QStringLiteral("extract"), &q);
    QByteArray body;
    QByteArray columnLine;
    qint64 newest = -1;
    int count = 0;
    while (q.next()) {
        body += crlf(q.value(0).toByteArray());
        // The newest download's column line among those chosen: the instrument's current one.
        if (const qint64 id = q.value(2).toLongLong(); id > newest) {
            newest = id;
            columnLine = q.value(1).toByteArray();
        }
        ++count;
    }
    dlDat = crlf(Cp932::encode(selection.describe())) + crlf("DATA  " + QByteArray::number(count)) +
            crlf(columnLine) + body;
    return Outcome::success();
}

Outcome archiveDownloadFile(const QString &target, const QString &dlPath, const DownloadMeta &meta,
                            int *added, int *delivered)
{
    Archive archive;
    if (const Outcome opened = archive.open(target); !opened.succeeded())
        return opened;
    QFile file(dlPath);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (file.error() != QFile::NoError)
        return Outcome::failure(Outcome::Kind::FileFailed,
                                QStringLiteral("蓄積できません: ") + dlPath + QStringLiteral(" (") +
                                    file.errorString() + QLatin1Char(')'));
    return archive.append(bytes, meta, added, delivered);
}

QString archiveListLine(const ArchivedDownload &d)
{
    return QStringList{QString::number(d.id),
                       d.started,
                       d.instrument,
                       d.port,
                       QString::number(d.delivered),
                       QString::number(d.added),
                       d.complete ? QStringLiteral("complete") : QStringLiteral("stopped")}
        .join(QLatin1Char('\t'));
}
