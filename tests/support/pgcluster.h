#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

// A PostgreSQL cluster of the test's own: initdb into a temporary folder, the server on a Unix
// socket in that folder and nowhere else (no TCP), stopped and removed with this object. A test
// never touches a server it did not start. PostgreSQL will not run as root, so under root
// (as in CI) the cluster belongs to "nobody".
//
// Where the server programs are missing, ok() is false and why() says so; a run with
// TEVRA_REQUIRE_POSTGRES=1 in its environment treats that as a failure, not a skip.
class PgCluster
{
  public:
    // durable: keep fsync on, as a real server has it (the benchmarks); tests go without.
    explicit PgCluster(bool durable = false);
    ~PgCluster();
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    bool ok() const { return m_running; }
    QString why() const { return m_why; }
    static bool required();

    // The socket folder, for "host=".
    QString socketFolder() const { return m_dir.path(); }
    // An address for database on this cluster as user ("tevra" is the superuser).
    QString address(const QString &database, const QString &user = QStringLiteral("tevra")) const;
    // An open connection to database as the superuser (not open when the server refuses it,
    // error saying why).
    QSqlDatabase connection(const QString &database, QString *error = nullptr) const;
    // Runs SQL as the superuser in database ("postgres" by default); false on any error.
    bool execute(const QString &sql, const QString &database = QStringLiteral("postgres"),
                 QString *error = nullptr) const;
    // A new, empty database owned by owner, with a name no other call returns.
    QString createDatabase(const QString &owner = QStringLiteral("tevra"));
    // Whether this cluster's server has PostGIS to offer.
    bool hasPostgis() const;

  private:
    bool runTool(const QString &tool, const QStringList &arguments, int timeoutMs);

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_why;
    bool m_running = false;
    int m_databases = 0;
};
