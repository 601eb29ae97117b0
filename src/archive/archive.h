#pragma once

#include "core/outcome.h"
#include "export/recordvalues.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSqlQuery;
struct ArchiveRow;
struct ArchiveStatements;

// What the archive knows of one download besides its records.
struct DownloadMeta
{
    QDateTime started;
    // The port as the user named it ("COM1") or the device of a command-line run.
    QString port;
    // The settings record's serial number when GET CFG read it in this run, else empty; the
    // preamble's own "SN=" line comes first.
    QString serialHint;
    // False for a download that was stopped or failed after some records: its complete records
    // are kept and the download is marked.
    bool complete = true;
};

// One download as the archive lists it.
struct ArchivedDownload
{
    qint64 id = 0;
    QString started; // ISO 8601, local time as the computer had it
    QString instrument;
    QString port;
    int delivered = 0;
    int added = 0;
    bool complete = true;
};

// Which records an extract takes; empty fields take all.
struct ArchiveSelection
{
    std::optional<QDate> since;
    std::optional<QDate> until;
    QString instrument;
    QString id; // the records' ID field
    std::optional<qint64> download;

    // The preamble line that names the selection.
    QString describe() const;
};

// Where an archive lives: a file, or a PostgreSQL database named by an address
// ("postgresql://user:password@host:port/dbname", "postgresql:///dbname?host=/socket/folder").
struct ArchiveTarget
{
    bool server = false;
    QString file; // absolute
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString database;
    QString options; // libpq connection options, ";"-separated
    // The target as messages may name it: never with its password.
    QString shown;
    // Why the address cannot be used, or empty.
    QString problem;

    static bool isServerAddress(const QString &target);
    static ArchiveTarget parse(const QString &target);
};

// Every record that ever reached DL.dat, once: an SQLite file in the GeoPackage format, so that a
// GIS opens it as a layer of points (WGS 84) with the 24 fields under their CSV headings. A
// record is the instrument it came from and its exact bytes; each download is a row of its own.
// On a PostgreSQL server the same tables hold the same rows, with a PostGIS point where the
// server has PostGIS and plain latitude and longitude columns beside it either way.
//
// Every append is one transaction, and the unique key of (instrument, bytes) decides what is new,
// so two programs appending at once neither lose nor double a record.
class Archive
{
  public:
    Archive();
    ~Archive();
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    // "archive.gpkg" in the program folder.
    static QString defaultPath(const QString &programFolder);

    // target as a message may show it, without a password.
    static QString shownTarget(const QString &target);

    // Opens target (a file or a PostgreSQL address), creating the GeoPackage and its tables on
    // first use unless create is false (a listing or an extract of an archive that is not there is
    // a failure). FileFailed with the archive's name and the database's words when it cannot.
    Outcome open(const QString &target, bool create = true);

    // Appends the records of dlDat (the bytes of a download file) that the archive does not hold
    // yet. added, when given, takes the number of new records; delivered the records there were.
    Outcome append(const QByteArray &dlDat, const DownloadMeta &meta, int *added = nullptr,
                   int *delivered = nullptr);

    // The downloads, oldest first.
    Outcome downloads(std::vector<ArchivedDownload> &out);

    // The chosen records as a download file: a preamble line naming the selection, "DATA  N",
    // the instrument's column line, then the records exactly as received, ordered by instrument,
    // date and time, and number; CR LF line ends.
    Outcome extract(const ArchiveSelection &selection, QByteArray &dlDat);

    // The schema version this program writes.
    static constexpr int kSchemaVersion = 1;

  private:
    // FileFailed naming the archive and why.
    Outcome refuse(const QString &reason, int error = 0) const;
    Outcome fail(const QString &what, const QSqlQuery *query = nullptr) const;
    Outcome openFile(const QString &path, bool create);
    Outcome openServer(const ArchiveTarget &target);
    Outcome checkVersion();
    bool createFileSchema();
    bool createServerSchema();
    bool createServerSchemaLocked();
    QStringList recordColumns() const;
    QStringList insertedColumns() const;
    // notation: how the download writes its positions, decided once for all its records.
    bool insertServerRows(std::vector<ArchiveRow> &rows, const QString &instrument,
                          qint64 downloadId, const std::function<AngleNotation()> &notation,
                          int *added, QString *why);
    bool insertFileRows(std::vector<ArchiveRow> &rows, const QString &instrument, qint64 downloadId,
                        const std::function<AngleNotation()> &notation, int *added, QString *why);
    bool run(const QString &statement);
    // A statement an append, a listing or an extract repeats, prepared once on this connection:
    // SQLite's parser costs more than a small append's own work, and a server takes a round trip
    // to prepare and another to free each one. Bind by position before each exec, and finish a
    // query once read, or it keeps the file's read lock.
    QSqlQuery &prepared(const QString &sql);
    ArchiveStatements &statements();
    bool runPrepared(const QString &statement);
    int readApplicationId(bool *ok);
    bool beginWrite();
    bool commitWrite();
    void rollbackWrite();

    QString m_connection;
    QString m_shown;
    bool m_server = false;
    bool m_postgis = false;
    // The database's words for the last statement that failed.
    QString m_lastError;
    // The file is an SQLite database of something else.
    bool m_foreignFile = false;
    // Freed before the connection closes or is replaced.
    std::unique_ptr<ArchiveStatements> m_statements;
};

// Appends the download file at dlPath to the archive at target, opening (and on first use
// creating) it: what a finished download does. The outcome names the archive on failure.
Outcome archiveDownloadFile(const QString &target, const QString &dlPath, const DownloadMeta &meta,
                            int *added = nullptr, int *delivered = nullptr);

// One line for the download listing: id, time, instrument, port, delivered, new, "complete" or
// "stopped", TAB-separated.
QString archiveListLine(const ArchivedDownload &download);
