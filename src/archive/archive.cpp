#include "archive.h"
#include "core/loadedapi.h"

#include "export/recordcolumns.h"
#include "export/recordvalues.h"
#include "files/cp932.h"
#include "files/downloadgrammar.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

#include <libpq-fe.h>
#include <sqlite3.h>

// One record of a download: its bytes and its key.
struct ArchiveRow
{
    QByteArray raw;
    QByteArray key;
};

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

// The same point as PostGIS takes it in text.
QString pointText(const std::optional<Position> &position)
{
    if (!position)
        return QStringLiteral("SRID=4326;POINT EMPTY");
    return QStringLiteral("SRID=4326;POINT(%1 %2)")
        .arg(QString::number(position->longitude, 'g', QLocale::FloatingPointShortest),
             QString::number(position->latitude, 'g', QLocale::FloatingPointShortest));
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

// What makes a record one: with the instrument's name, a digest of its exact bytes. The bytes
// themselves would make the unique index as large as the records (and a line of 32,767 bytes is
// longer than a PostgreSQL index entry may be); 128 bits of BLAKE2b leave no practical chance of
// two records sharing a key.
QByteArray recordKey(const QByteArray &raw)
{
    return QCryptographicHash::hash(raw, QCryptographicHash::Blake2b_256).left(16);
}

// Each open archive needs a connection name of its own.
QString nextConnectionName()
{
    static QAtomicInteger<int> counter;
    return QStringLiteral("tevra-archive-%1").arg(counter.fetchAndAddRelaxed(1));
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

// The connection options a PostgreSQL address may carry besides host, port, user, password.
const QStringList kServerOptions = {
    QStringLiteral("sslmode"),         QStringLiteral("sslrootcert"),
    QStringLiteral("sslcert"),         QStringLiteral("sslkey"),
    QStringLiteral("connect_timeout"), QStringLiteral("application_name"),
};

// A record's fields as the database's columns take them; one is read at a time, just before its
// row is written.
struct Fields
{
    std::optional<Position> position;
    QVariant values[kRecordColumnCount];
    QString time;
};

void readFields(const ArchiveRow &record, AngleNotation notation, Fields &row)
{
    const QStringList fields = DownloadGrammar::splitFields(Cp932::decode(record.raw));
    row.position = positionOf(fields, notation);
    for (int i = 0; i < kRecordColumnCount; ++i) {
        const QString value = fields.value(i);
        if (!kRecordColumns[i].numeric) {
            row.values[i] = value;
        } else if (const std::optional<double> number = readNumber(value);
                   number && std::isfinite(*number)) {
            row.values[i] = *number;
        } else {
            // A number column holds numbers or nothing; the raw bytes keep the text.
            row.values[i] = QVariant(QMetaType::fromType<double>());
        }
    }
    const std::optional<RecordTime> time = recordTimeOf(fields);
    row.time = time ? time->iso() : QString();
}

// libpq and SQLite are loaded when records are first written, not linked: libpq and the
// Kerberos, LDAP and TLS libraries beneath it, and SQLite, made every start of the program
// slower, while by the time a connection's handle exists Qt's driver has loaded its library
// already. Each table holds pointers of the functions' own types, checked against the headers.
#define TEVRA_PQ_FUNCTIONS(X)                                                                      \
    X(PQclear)                                                                                     \
    X(PQerrorMessage)                                                                              \
    X(PQexec)                                                                                      \
    X(PQgetResult)                                                                                 \
    X(PQputCopyData)                                                                               \
    X(PQputCopyEnd)                                                                                \
    X(PQresultErrorMessage)                                                                        \
    X(PQresultStatus)

#define TEVRA_SQLITE_FUNCTIONS(X)                                                                  \
    X(sqlite3_bind_blob)                                                                           \
    X(sqlite3_bind_double)                                                                         \
    X(sqlite3_bind_int64)                                                                          \
    X(sqlite3_bind_null)                                                                           \
    X(sqlite3_bind_text)                                                                           \
    X(sqlite3_changes)                                                                             \
    X(sqlite3_errmsg)                                                                              \
    X(sqlite3_finalize)                                                                            \
    X(sqlite3_prepare_v2)                                                                          \
    X(sqlite3_reset)                                                                               \
    X(sqlite3_step)

struct PqApi
{
    TEVRA_PQ_FUNCTIONS(TEVRA_API_POINTER)
};
struct SqliteApi
{
    TEVRA_SQLITE_FUNCTIONS(TEVRA_API_POINTER)
};

// Each by the name of the library its headers belong to, which is the one Qt's driver was
// linked with. Nullptr, with the reason in *why, when the library or one of its functions is
// missing.
const PqApi *loadPq(QString *why)
{
    static const LoadedApi<PqApi> loaded =
        TEVRA_LOAD_API(PqApi, TEVRA_LIBPQ_LIBRARY, TEVRA_PQ_FUNCTIONS);
    return loaded.functions(why);
}

const SqliteApi *loadSqlite(QString *why)
{
    static const LoadedApi<SqliteApi> loaded =
        TEVRA_LOAD_API(SqliteApi, TEVRA_SQLITE_LIBRARY, TEVRA_SQLITE_FUNCTIONS);
    return loaded.functions(why);
}

// Only after loadSqlite has returned the functions.
const SqliteApi &sq()
{
    QString unused;
    return *loadSqlite(&unused);
}

// sqlite3 statements that finalize themselves.
struct Statement
{
    Statement() = default;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement()
    {
        if (stmt)
            sq().sqlite3_finalize(stmt);
    }
    sqlite3_stmt *stmt = nullptr;
};

bool bindText(sqlite3_stmt *stmt, int at, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return sq().sqlite3_bind_text(stmt, at, utf8.constData(), static_cast<int>(utf8.size()),
                                  SQLITE_TRANSIENT) == SQLITE_OK;
}

// kept: the bytes outlive the statement's next step, so SQLite reads them in place instead of
// copying them first. The binding is replaced before any later step.
bool bindBlob(sqlite3_stmt *stmt, int at, const QByteArray &bytes, bool kept = false)
{
    return sq().sqlite3_bind_blob(stmt, at, bytes.constData(), static_cast<int>(bytes.size()),
                                  kept ? SQLITE_STATIC : SQLITE_TRANSIENT) == SQLITE_OK;
}

// A value in COPY's text form: a backslash, and the tab, line feed and CR that would end the
// field or the row, escaped.
QByteArray copyText(const QByteArray &utf8)
{
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

bool ArchiveTarget::isServerAddress(const QString &target)
{
    return target.startsWith(QStringLiteral("postgresql://")) ||
           target.startsWith(QStringLiteral("postgres://"));
}

ArchiveTarget ArchiveTarget::parse(const QString &target)
{
    ArchiveTarget t;
    if (!isServerAddress(target)) {
        t.file = QFileInfo(target).absoluteFilePath();
        t.shown = t.file;
        return t;
    }
    t.server = true;
    const QUrl url(target, QUrl::StrictMode);
    // The address as it may be shown: everything but the password.
    QUrl shown = url;
    shown.setPassword(QString());
    QUrlQuery shownQuery(shown);
    shownQuery.removeAllQueryItems(QStringLiteral("password"));
    shown.setQuery(shownQuery);
    t.shown = url.isValid() ? shown.toDisplayString() : QStringLiteral("postgresql://…");
    if (!url.isValid()) {
        t.problem = QStringLiteral("アドレスが読めません");
        return t;
    }
    t.host = url.host(QUrl::FullyDecoded);
    t.port = url.port(-1);
    t.user = url.userName(QUrl::FullyDecoded);
    t.password = url.password(QUrl::FullyDecoded);
    t.database = url.path(QUrl::FullyDecoded).mid(1);
    QStringList options;
    // Quotes, backslashes, blanks and ";" would end a value in the connection string.
    static const QRegularExpression plain(QStringLiteral("^[^\\s;'\"\\\\]*$"));
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded).toVector()) {
        if (key == QStringLiteral("host")) {
            t.host = value;
        } else if (key == QStringLiteral("port")) {
            bool ok = false;
            t.port = value.toInt(&ok);
            if (!ok || t.port <= 0 || t.port > 65535)
                t.problem = QStringLiteral("ポート番号が正しくありません: ") + value;
        } else if (key == QStringLiteral("user")) {
            t.user = value;
        } else if (key == QStringLiteral("password")) {
            t.password = value;
        } else if (key == QStringLiteral("dbname")) {
            t.database = value;
        } else if (kServerOptions.contains(key)) {
            if (!plain.match(value).hasMatch())
                t.problem = QStringLiteral("使えない文字があります: ") + key;
            options << key + QLatin1Char('=') + value;
        } else {
            t.problem = QStringLiteral("知らない項目です: ") + key;
        }
    }
    // An unreachable server fails the archive, not the evening: ten seconds, not libpq's
    // unbounded wait.
    if (!options.join(QLatin1Char(' ')).contains(QStringLiteral("connect_timeout=")))
        options << QStringLiteral("connect_timeout=10");
    t.options = options.join(QLatin1Char(';'));
    if (t.problem.isEmpty() && t.database.isEmpty())
        t.problem = QStringLiteral("データベース名がありません");
    return t;
}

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

// What one connection has prepared. Each statement belongs to the connection's handle, so all go
// before it closes.
struct ArchiveStatements
{
    std::map<QString, QSqlQuery> queries;
    // The last statement that would not prepare, kept only for its error.
    QSqlQuery failed;
    // The file's own, on SQLite's handle: whether a record is held, and its insert.
    Statement exists;
    Statement insert;
};

Archive::Archive() : m_connection(nextConnectionName()) {}

Archive::~Archive()
{
    m_statements.reset();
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

QString Archive::shownTarget(const QString &target)
{
    return ArchiveTarget::parse(target).shown;
}

Outcome Archive::refuse(const QString &reason, int error) const
{
    return Outcome::failure(Outcome::Kind::FileFailed,
                            QStringLiteral("蓄積ファイルのエラー: ") + m_shown +
                                QStringLiteral(" (") + reason + QLatin1Char(')'),
                            error);
}

Outcome Archive::fail(const QString &what, const QSqlQuery *query) const
{
    const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // The statement's own error says most; the connection's is what is left after an open.
    QString detail = query ? query->lastError().text().trimmed() : QString();
    if (detail.isEmpty())
        detail = m_lastError;
    if (detail.isEmpty() && db.isValid())
        detail = db.lastError().text().trimmed();
    // One line: libpq's words run over several, and a message box or a log line wants one.
    detail = detail.simplified();
    return refuse(detail.isEmpty() ? what : what + QStringLiteral(": ") + detail);
}

Outcome Archive::open(const QString &target, bool create)
{
    m_statements.reset();
    m_lastError.clear();
    const ArchiveTarget t = ArchiveTarget::parse(target);
    m_shown = t.shown;
    m_server = t.server;
    if (!t.problem.isEmpty())
        return refuse(t.problem);
    return t.server ? openServer(t) : openFile(t.file, create);
}

Outcome Archive::openFile(const QString &path, bool create)
{
    if (!create && !QFileInfo::exists(path))
        return refuse(QStringLiteral("ファイルがありません"), 53);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return refuse(QStringLiteral("Qt の SQLite ドライバーがありません"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    // Another program appending at the same moment holds the file only for its transaction.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open())
        return fail(QStringLiteral("open"));
    // A download's pages stay in memory until its commit rather than spilling to the file half
    // way: 64 MB, taken only as the transaction needs it. The pragma reads the schema, so on a
    // file another program holds exclusively it is the first statement to wait out the busy
    // time-out: its failure ends the open, or the next read would wait as long again.
    if (!run(QStringLiteral("PRAGMA cache_size = -65536")))
        return fail(QStringLiteral("read"));
    bool read = false;
    const int applicationId = readApplicationId(&read);
    if (!read)
        return fail(QStringLiteral("read"));
    if (applicationId == 0) {
        // Only an empty file becomes an archive, and only when asked: a listing, an extract or
        // the viewer never writes, and another program's database keeps its own tables.
        if (!create)
            return refuse(QStringLiteral("GeoPackage ではありません"));
        if (!createFileSchema())
            return m_foreignFile ? refuse(QStringLiteral("GeoPackage ではありません"))
                                 : fail(QStringLiteral("create"));
    } else if (applicationId != kApplicationId) {
        return refuse(QStringLiteral("GeoPackage ではありません"));
    }
    return checkVersion();
}

Outcome Archive::openServer(const ArchiveTarget &t)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return refuse(QStringLiteral("Qt の PostgreSQL ドライバーがありません"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
    db.setHostName(t.host);
    if (t.port > 0)
        db.setPort(t.port);
    db.setUserName(t.user);
    db.setPassword(t.password);
    db.setDatabaseName(t.database);
    db.setConnectOptions(t.options);
    if (!db.open())
        return fail(QStringLiteral("open"));
    // Messages come in the server's words, whatever the server's locale; nothing here reads them.
    run(QStringLiteral("SET client_min_messages = warning"));
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT to_regclass('tevra_schema') IS NOT NULL")) || !q.next())
        return fail(QStringLiteral("read"), &q);
    if (!q.value(0).toBool() && !createServerSchema())
        return fail(QStringLiteral("create"));
    if (!q.exec(QStringLiteral("SELECT geometry FROM tevra_schema")) || !q.next())
        return fail(QStringLiteral("schema"), &q);
    m_postgis = q.value(0).toString() == QStringLiteral("postgis");
    return checkVersion();
}

Outcome Archive::checkVersion()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT version FROM tevra_schema")) || !q.next())
        return fail(QStringLiteral("schema"), &q);
    if (q.value(0).toInt() > kSchemaVersion)
        return refuse(QStringLiteral("新しい版のプログラムで作られています"));
    return Outcome::success();
}

bool Archive::run(const QString &statement)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (q.exec(statement))
        return true;
    // Kept for the message: the database's own words say what "begin" or "read" cannot.
    m_lastError = q.lastError().text().trimmed();
    return false;
}

ArchiveStatements &Archive::statements()
{
    if (!m_statements)
        m_statements = std::make_unique<ArchiveStatements>();
    return *m_statements;
}

QSqlQuery &Archive::prepared(const QString &sql)
{
    std::map<QString, QSqlQuery> &queries = statements().queries;
    if (const auto found = queries.find(sql); found != queries.end())
        return found->second;
    QSqlQuery &query =
        queries.emplace(sql, QSqlQuery(QSqlDatabase::database(m_connection, false))).first->second;
    query.setForwardOnly(true);
    // A statement that would not prepare is tried again next time: the exec reports why.
    if (!query.prepare(sql)) {
        m_statements->failed = std::move(query);
        queries.erase(sql);
        return m_statements->failed;
    }
    return query;
}

bool Archive::runPrepared(const QString &statement)
{
    QSqlQuery &q = prepared(statement);
    const bool ran = q.exec();
    if (!ran)
        m_lastError = q.lastError().text().trimmed();
    q.finish();
    return ran;
}

int Archive::readApplicationId(bool *ok)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    *ok = q.exec(QStringLiteral("PRAGMA application_id")) && q.next();
    if (!*ok)
        m_lastError = q.lastError().text().trimmed();
    return *ok ? q.value(0).toInt() : 0;
}

// A server prepares no transaction statements; each is sent as it is.
bool Archive::beginWrite()
{
    // SQLite: take the file's write lock at once, waiting (the busy time-out) for another
    // program's; a deferred transaction would fail at once where two readers both want to write.
    return m_server ? run(QStringLiteral("BEGIN")) : runPrepared(QStringLiteral("BEGIN IMMEDIATE"));
}

bool Archive::commitWrite()
{
    return m_server ? run(QStringLiteral("COMMIT")) : runPrepared(QStringLiteral("COMMIT"));
}

void Archive::rollbackWrite()
{
    // The failure that made the rollback is the one to tell.
    const QString why = m_lastError;
    if (m_server)
        run(QStringLiteral("ROLLBACK"));
    else
        runPrepared(QStringLiteral("ROLLBACK"));
    m_lastError = why;
}

// The records table's attribute columns, in both databases' words.
QStringList Archive::recordColumns() const
{
    QStringList columns;
    for (const RecordColumn &column : kRecordColumns) {
        const QString number =
            m_server ? QStringLiteral(" double precision") : QStringLiteral(" REAL");
        columns << quoted(column.name()) + (column.numeric ? number : QStringLiteral(" TEXT"));
    }
    return columns;
}

// The records table's columns that an append fills, in the order it sends them.
QStringList Archive::insertedColumns() const
{
    QStringList names;
    if (!m_server || m_postgis)
        names << QStringLiteral("geom");
    for (const RecordColumn &column : kRecordColumns)
        names << quoted(column.name());
    if (m_server)
        names << QStringLiteral("latitude") << QStringLiteral("longitude");
    names << QStringLiteral("record_time") << QStringLiteral("instrument")
          << QStringLiteral("record_key") << QStringLiteral("raw") << QStringLiteral("download_id");
    return names;
}

bool Archive::createFileSchema()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!beginWrite())
        return false;
    // Another program may have created the archive since it was read: under the write lock,
    // the header tells for sure.
    bool read = false;
    const int applicationId = readApplicationId(&read);
    if (!read) {
        rollbackWrite();
        return false;
    }
    if (applicationId != 0) {
        rollbackWrite();
        m_foreignFile = applicationId != kApplicationId;
        return !m_foreignFile;
    }
    QSqlQuery tables(db);
    if (!tables.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !tables.next() ||
        tables.value(0).toInt() != 0) {
        m_foreignFile = tables.isActive();
        rollbackWrite();
        return false;
    }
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
        QStringLiteral("CREATE TABLE tevra_schema (version INTEGER NOT NULL, geometry TEXT NOT "
                       "NULL)"),
        QStringLiteral("INSERT INTO tevra_schema VALUES (%1, 'gpkg')").arg(kSchemaVersion),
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
    columns << recordColumns();
    columns << QStringLiteral("record_time TEXT") << QStringLiteral("instrument TEXT NOT NULL")
            << QStringLiteral("record_key BLOB NOT NULL") << QStringLiteral("raw BLOB NOT NULL")
            << QStringLiteral("download_id INTEGER NOT NULL REFERENCES downloads(id)")
            << QStringLiteral("UNIQUE (instrument, record_key)");
    statements << QStringLiteral("CREATE TABLE records (") + columns.join(QStringLiteral(", ")) +
                      QLatin1Char(')');
    statements << QStringLiteral(
        "CREATE INDEX records_order ON records (instrument, record_time, \"No.\")");
    for (const QString &statement : statements)
        if (!run(statement)) {
            rollbackWrite();
            return false;
        }
    return commitWrite();
}

bool Archive::createServerSchema()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // Two stations may both find no schema: the second waits here until the first has made it,
    // and then finds it made. The lock is the server's and ends with the connection.
    if (!run(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(kApplicationId)))
        return false;
    const bool made = createServerSchemaLocked();
    run(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kApplicationId));
    return made;
}

bool Archive::createServerSchemaLocked()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT to_regclass('tevra_schema') IS NOT NULL")) || !q.next())
        return false;
    if (q.value(0).toBool())
        return true;
    // PostGIS where the server has it and this user may enable it; plain latitude and longitude
    // where not. Outside the schema's transaction: a refused CREATE EXTENSION would end it.
    bool postgis =
        q.exec(QStringLiteral("SELECT 1 FROM pg_extension WHERE extname = 'postgis'")) && q.next();
    if (!postgis &&
        q.exec(QStringLiteral("SELECT 1 FROM pg_available_extensions WHERE name = 'postgis'")) &&
        q.next())
        postgis = run(QStringLiteral("CREATE EXTENSION IF NOT EXISTS postgis"));
    // A refusal here only means plain latitude and longitude.
    m_lastError.clear();
    if (!beginWrite())
        return false;
    QStringList statements = {
        QStringLiteral("CREATE TABLE downloads (id bigserial PRIMARY KEY, started text NOT NULL, "
                       "port text, instrument text NOT NULL, preamble bytea, count_line bytea, "
                       "column_line bytea, delivered integer NOT NULL, added integer NOT NULL, "
                       "complete integer NOT NULL)"),
        QStringLiteral("CREATE TABLE tevra_schema (version integer NOT NULL, geometry text NOT "
                       "NULL)"),
        QStringLiteral("INSERT INTO tevra_schema VALUES (%1, '%2')")
            .arg(kSchemaVersion)
            .arg(postgis ? QStringLiteral("postgis") : QStringLiteral("latlon")),
    };
    QStringList columns = {QStringLiteral("fid bigserial PRIMARY KEY")};
    if (postgis)
        columns << QStringLiteral("geom geometry(Point, 4326)");
    columns << recordColumns();
    columns << QStringLiteral("latitude double precision")
            << QStringLiteral("longitude double precision") << QStringLiteral("record_time text")
            << QStringLiteral("instrument text NOT NULL")
            << QStringLiteral("record_key bytea NOT NULL") << QStringLiteral("raw bytea NOT NULL")
            << QStringLiteral("download_id bigint NOT NULL REFERENCES downloads(id)")
            << QStringLiteral("UNIQUE (instrument, record_key)");
    statements << QStringLiteral("CREATE TABLE records (") + columns.join(QStringLiteral(", ")) +
                      QLatin1Char(')');
    statements << QStringLiteral(
        "CREATE INDEX records_order ON records (instrument, record_time, \"No.\")");
    if (postgis)
        statements << QStringLiteral("CREATE INDEX records_geom ON records USING gist (geom)");
    for (const QString &statement : statements)
        if (!run(statement)) {
            rollbackWrite();
            return false;
        }
    return commitWrite();
}

Outcome Archive::append(const QByteArray &dlDat, const DownloadMeta &meta, int *added,
                        int *delivered)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen())
        return fail(QStringLiteral("not open"));
    m_lastError.clear();

    QByteArray preamble, countLine, columnLine;
    QString instrument;
    std::vector<ArchiveRow> rows;
    DownloadGrammar::LineWalk walk;
    const QList<QByteArray> lines = fileLines(dlDat);
    rows.reserve(lines.size());
    for (const QByteArray &line : lines) {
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
                rows.push_back({line, recordKey(line)});
            break;
        }
    }
    if (instrument.isEmpty())
        instrument = meta.serialHint.trimmed();
    if (instrument.isEmpty())
        instrument = kUnknownInstrument;
    // One transaction: the download's row and its records land together or not at all.
    if (!beginWrite())
        return fail(QStringLiteral("begin"));
    auto rollback = [&](const QString &what, const QSqlQuery *query = nullptr) {
        Outcome outcome = fail(what, query);
        rollbackWrite();
        return outcome;
    };
    QSqlQuery &download = prepared(
        QStringLiteral("INSERT INTO downloads (started, port, instrument, preamble, count_line, "
                       "column_line, delivered, added, complete) VALUES (?, ?, ?, ?, ?, ?, ?, "
                       "0, ?)") +
        (m_server ? QStringLiteral(" RETURNING id") : QString()));
    const QVariantList downloadValues = {meta.started.toString(Qt::ISODate),
                                         meta.port,
                                         instrument,
                                         preamble,
                                         countLine,
                                         columnLine,
                                         static_cast<int>(rows.size()),
                                         meta.complete ? 1 : 0};
    for (int i = 0; i < downloadValues.size(); ++i)
        download.bindValue(i, downloadValues[i]);
    if (!download.exec())
        return rollback(QStringLiteral("insert download"), &download);
    const qint64 downloadId = m_server ? (download.next() ? download.value(0).toLongLong() : -1)
                                       : download.lastInsertId().toLongLong();
    download.finish();

    int newRecords = 0;
    QString why;
    // One download is read one way, as a file is: the vote takes all its records, also those
    // the archive holds already. It is taken only once a new record needs it: a download of
    // records the archive has needs no positions.
    std::optional<AngleNotation> decided;
    const std::function<AngleNotation()> notation = [&] {
        if (!decided) {
            NotationVote vote;
            for (const ArchiveRow &row : rows)
                vote.add(DownloadGrammar::splitFields(Cp932::decode(row.raw)));
            decided = vote.decided();
        }
        return *decided;
    };
    if (!(m_server ? insertServerRows(rows, instrument, downloadId, notation, &newRecords, &why)
                   : insertFileRows(rows, instrument, downloadId, notation, &newRecords, &why))) {
        rollbackWrite();
        return refuse(QStringLiteral("insert record: ") + why);
    }
    QSqlQuery &count = prepared(QStringLiteral("UPDATE downloads SET added = ? WHERE id = ?"));
    count.bindValue(0, newRecords);
    count.bindValue(1, downloadId);
    if (!count.exec())
        return rollback(QStringLiteral("update download"), &count);
    count.finish();
    if (!m_server) {
        QSqlQuery &contents = prepared(QStringLiteral(
            "UPDATE gpkg_contents SET last_change = strftime('%Y-%m-%dT%H:%M:%fZ','now')"));
        if (!contents.exec())
            return rollback(QStringLiteral("update contents"), &contents);
        contents.finish();
    }
    if (!commitWrite())
        return rollback(QStringLiteral("commit"));
    if (added)
        *added = newRecords;
    if (delivered)
        *delivered = static_cast<int>(rows.size());
    return Outcome::success();
}

bool Archive::insertServerRows(std::vector<ArchiveRow> &rows, const QString &instrument,
                               qint64 downloadId, const std::function<AngleNotation()> &notation,
                               int *added, QString *why)
{
    // COPY into a table of this transaction, then one INSERT … ON CONFLICT: a statement per
    // record, or Qt's text-built statements, each cost a round trip or the server's parser.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const QVariant handle = db.driver()->handle();
    // Qt names the type by the struct behind libpq's typedef.
    PGconn *pg = handle.isValid() && (qstrcmp(handle.typeName(), "PGconn*") == 0 ||
                                      qstrcmp(handle.typeName(), "pg_conn*") == 0)
                     ? *static_cast<PGconn *const *>(handle.constData())
                     : nullptr;
    if (!pg) {
        *why = QStringLiteral("no PostgreSQL handle");
        return false;
    }
    const PqApi *pq = loadPq(why);
    if (!pq)
        return false;
    const QString columns = insertedColumns().join(QStringLiteral(", "));
    QSqlQuery q(db);
    auto failed = [&](const QString &detail) {
        *why = detail.trimmed();
        return false;
    };
    // Sends rows to a table by COPY; fill appends the next rows to the buffer, false when done.
    auto copy = [&](const QString &table, const std::function<bool(QByteArray &)> &fill) {
        PGresult *started = pq->PQexec(
            pg,
            (QStringLiteral("COPY ") + table + QStringLiteral(" FROM STDIN")).toUtf8().constData());
        const bool copying = pq->PQresultStatus(started) == PGRES_COPY_IN;
        pq->PQclear(started);
        if (!copying)
            return failed(QString::fromUtf8(pq->PQerrorMessage(pg)));
        QByteArray chunk;
        bool more = true;
        bool sent = true;
        while (more && sent) {
            more = fill(chunk);
            if (chunk.size() > (1 << 20) || (!more && !chunk.isEmpty())) {
                sent =
                    pq->PQputCopyData(pg, chunk.constData(), static_cast<int>(chunk.size())) == 1;
                chunk.clear();
            }
        }
        sent = pq->PQputCopyEnd(pg, sent ? nullptr : "stopped") == 1 && sent;
        QString copyError;
        while (PGresult *result = pq->PQgetResult(pg)) {
            if (pq->PQresultStatus(result) != PGRES_COMMAND_OK)
                copyError = QString::fromUtf8(pq->PQresultErrorMessage(result));
            pq->PQclear(result);
        }
        if (!sent || !copyError.isEmpty())
            return failed(copyError.isEmpty() ? QString::fromUtf8(pq->PQerrorMessage(pg))
                                              : copyError);
        return true;
    };

    // The keys first: a station that never clears its instrument sends mostly records the
    // archive holds, and those are neither read field by field nor sent whole.
    if (!q.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS tevra_keys (record_key bytea) ON "
                               "COMMIT DELETE ROWS")) ||
        !q.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS tevra_load ON COMMIT DELETE ROWS "
                               "AS SELECT ") +
                columns + QStringLiteral(" FROM records WITH NO DATA")))
        return failed(q.lastError().text());
    std::size_t next = 0;
    if (!copy(QStringLiteral("tevra_keys (record_key)"), [&](QByteArray &chunk) {
            if (next == rows.size())
                return false;
            chunk += "\\\\x" + rows[next++].key.toHex() + '\n';
            return true;
        }))
        return false;
    QSqlQuery known(db);
    known.setForwardOnly(true);
    known.prepare(QStringLiteral("SELECT k.record_key FROM tevra_keys k JOIN records r ON "
                                 "r.instrument = ? AND r.record_key = k.record_key"));
    known.addBindValue(instrument);
    if (!known.exec())
        return failed(known.lastError().text());
    QSet<QByteArray> held;
    while (known.next())
        held.insert(known.value(0).toByteArray());

    const QByteArray instrumentText = copyText(instrument.toUtf8());
    const QByteArray downloadText = QByteArray::number(downloadId);
    Fields row;
    next = 0;
    if (!copy(QStringLiteral("tevra_load (") + columns + QLatin1Char(')'), [&](QByteArray &line) {
            while (next < rows.size() && held.contains(rows[next].key))
                ++next;
            if (next == rows.size())
                return false;
            const ArchiveRow &record = rows[next++];
            readFields(record, notation(), row);
            if (m_postgis)
                line += copyText(pointText(row.position).toUtf8()) + '\t';
            for (const QVariant &value : row.values) {
                if (value.typeId() == QMetaType::Double)
                    line += value.isNull() ? QByteArray("\\N")
                                           : QByteArray::number(value.toDouble(), 'g',
                                                                QLocale::FloatingPointShortest);
                else
                    line += value.toString().isNull() ? QByteArray("\\N")
                                                      : copyText(value.toString().toUtf8());
                line += '\t';
            }
            if (row.position)
                line += QByteArray::number(row.position->latitude, 'g',
                                           QLocale::FloatingPointShortest) +
                        '\t' +
                        QByteArray::number(row.position->longitude, 'g',
                                           QLocale::FloatingPointShortest) +
                        '\t';
            else
                line += "\\N\t\\N\t";
            line += (row.time.isEmpty() ? QByteArray("\\N") : copyText(row.time.toUtf8())) + '\t';
            line += instrumentText + '\t';
            line += "\\\\x" + record.key.toHex() + '\t';
            line += "\\\\x" + record.raw.toHex() + '\t';
            line += downloadText + '\n';
            return true;
        }))
        return false;

    if (!q.exec(QStringLiteral("INSERT INTO records (") + columns + QStringLiteral(") SELECT ") +
                columns +
                QStringLiteral(" FROM tevra_load ON CONFLICT (instrument, record_key) DO NOTHING")))
        return failed(q.lastError().text());
    *added = std::max(0, q.numRowsAffected());
    return true;
}

bool Archive::insertFileRows(std::vector<ArchiveRow> &rows, const QString &instrument,
                             qint64 downloadId, const std::function<AngleNotation()> &notation,
                             int *added, QString *why)
{
    // Qt's driver costs more per bound value than SQLite's own work; the connection's handle
    // takes them directly.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const QVariant handle = db.driver()->handle();
    sqlite3 *sqlite = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
                          ? *static_cast<sqlite3 *const *>(handle.constData())
                          : nullptr;
    if (!sqlite) {
        *why = QStringLiteral("no SQLite handle");
        return false;
    }
    if (!loadSqlite(why))
        return false;
    // A file's columns are always the same (m_server is false here): the statement is built once,
    // not for every append.
    static const QByteArray insertSql = [names = insertedColumns()] {
        return (QStringLiteral("INSERT OR IGNORE INTO records (") +
                names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(',')) +
                QLatin1Char(')'))
            .toUtf8();
    }();
    auto failed = [&] {
        *why = QString::fromUtf8(sq().sqlite3_errmsg(sqlite));
        return false;
    };
    Statement &exists = statements().exists;
    Statement &insert = statements().insert;
    if ((!exists.stmt &&
         sq().sqlite3_prepare_v2(sqlite,
                                 "SELECT 1 FROM records WHERE instrument = ?1 AND record_key = ?2",
                                 -1, &exists.stmt, nullptr) != SQLITE_OK) ||
        (!insert.stmt &&
         sq().sqlite3_prepare_v2(sqlite, insertSql.constData(), static_cast<int>(insertSql.size()),
                                 &insert.stmt, nullptr) != SQLITE_OK))
        return failed();
    if (!bindText(exists.stmt, 1, instrument))
        return failed();
    Fields row;
    for (const ArchiveRow &record : rows) {
        // A record the archive holds is not read field by field again: a station that never
        // clears its instrument appends mostly such records.
        if (!bindBlob(exists.stmt, 2, record.key, true))
            return failed();
        const int found = sq().sqlite3_step(exists.stmt);
        sq().sqlite3_reset(exists.stmt);
        if (found == SQLITE_ROW)
            continue;
        if (found != SQLITE_DONE)
            return failed();
        readFields(record, notation(), row);
        int at = 1;
        bool bound = bindBlob(insert.stmt, at++, geometryBlob(row.position));
        for (const QVariant &value : row.values) {
            if (value.isNull() ||
                (value.typeId() == QMetaType::QString && value.toString().isNull()))
                bound = sq().sqlite3_bind_null(insert.stmt, at) == SQLITE_OK && bound;
            else if (value.typeId() == QMetaType::Double)
                bound = sq().sqlite3_bind_double(insert.stmt, at, value.toDouble()) == SQLITE_OK &&
                        bound;
            else
                bound = bindText(insert.stmt, at, value.toString()) && bound;
            ++at;
        }
        bound = (row.time.isEmpty() ? sq().sqlite3_bind_null(insert.stmt, at) == SQLITE_OK
                                    : bindText(insert.stmt, at, row.time)) &&
                bound;
        ++at;
        bound = bindText(insert.stmt, at++, instrument) && bound;
        bound = bindBlob(insert.stmt, at++, record.key, true) && bound;
        bound = bindBlob(insert.stmt, at++, record.raw, true) && bound;
        bound = sq().sqlite3_bind_int64(insert.stmt, at++, downloadId) == SQLITE_OK && bound;
        if (!bound)
            return failed();
        const int stepped = sq().sqlite3_step(insert.stmt);
        sq().sqlite3_reset(insert.stmt);
        if (stepped != SQLITE_DONE)
            return failed();
        *added += sq().sqlite3_changes(sqlite);
    }
    return true;
}

Outcome Archive::downloads(std::vector<ArchivedDownload> &out)
{
    QSqlQuery &q = prepared(QStringLiteral(
        "SELECT id, started, instrument, port, delivered, added, complete FROM downloads ORDER BY "
        "id"));
    if (!q.exec())
        return fail(QStringLiteral("list"), &q);
    out.clear();
    while (q.next())
        out.push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                       q.value(3).toString(), q.value(4).toInt(), q.value(5).toInt(),
                       q.value(6).toInt() != 0});
    q.finish();
    return Outcome::success();
}

Outcome Archive::extract(const ArchiveSelection &selection, QByteArray &dlDat)
{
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
    // Rows as they come, not kept for scrolling back (prepared queries are forward-only): an
    // extract can be millions of records.
    QSqlQuery &q = prepared(
        QStringLiteral("SELECT r.raw, d.column_line, d.id FROM records r JOIN downloads d ON "
                       "d.id = r.download_id") +
        (where.isEmpty() ? QString()
                         : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "))) +
        // Records without a time sort first in both databases, as they do in SQLite.
        QStringLiteral(" ORDER BY r.instrument, r.record_time") +
        (m_server ? QStringLiteral(" NULLS FIRST") : QString()) + QStringLiteral(", r.\"No.\"") +
        (m_server ? QStringLiteral(" NULLS FIRST") : QString()) + QStringLiteral(", r.fid"));
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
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
    q.finish();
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
