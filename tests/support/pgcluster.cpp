/*
 * Starts a private PostgreSQL server for a test and tears it down. The constructor finds the
 * server programs, runs initdb into the temporary folder, and starts the server with pg_ctl on a
 * socket in that folder. It sets ok() only when every step succeeds; otherwise m_why holds the
 * first failure. Connections are named "pgcluster-" plus the database, so they are reused across
 * calls, and the destructor removes them before an immediate stop. Under root, the folder and
 * every tool run are switched to kNobody.
 */
#include "pgcluster.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVersionNumber>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <unistd.h>
#endif

namespace {

// Every cluster uses this port. With TCP listening turned off, only the socket in each cluster's
// own folder is used.
constexpr int kPort = 5432;

// Debian keeps the server's programs in a folder per major version, off the PATH.
QString serverPrograms()
{
    // Versions are compared as numbers, not as strings: "16" sorts after "9.6", whereas a plain
    // string sort would put it first.
    QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) {
        return QVersionNumber::fromString(a) < QVersionNumber::fromString(b);
    });
    // The newest version that has an executable initdb wins; a folder without one is skipped.
    for (auto v = versions.crbegin(); v != versions.crend(); ++v) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/") + *v + QStringLiteral("/bin");
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable())
            return bin;
    }
    // Otherwise the programs are taken from the folder of an initdb found on the PATH, or nothing
    // when there is none.
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
}

#ifdef Q_OS_UNIX
constexpr uid_t kNobody = 65534;
bool asRoot()
{
    return geteuid() == 0;
}
#endif

} // namespace

PgCluster::PgCluster(bool durable)
{
    m_bin = serverPrograms();
    if (m_bin.isEmpty()) {
        m_why = QStringLiteral("PostgreSQL's server programs (initdb, pg_ctl) are not installed");
        return;
    }
    if (!m_dir.isValid()) {
        m_why = QStringLiteral("no temporary folder");
        return;
    }
#ifdef Q_OS_UNIX
    // The folder must belong to kNobody, because the tools below run as kNobody and initdb writes
    // into it.
    if (asRoot() && ::chown(QFile::encodeName(m_dir.path()).constData(), kNobody, kNobody) != 0) {
        m_why = QStringLiteral("cannot give the cluster's folder to nobody");
        return;
    }
#endif
    const QString data = m_dir.filePath(QStringLiteral("data"));
    // This creates a superuser "tevra", trust authentication with no passwords, UTF8 with the C
    // locale, and no sync to disk.
    if (!runTool(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("tevra"),
                  QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                 120000))
        return;
    // -k puts the socket in the temporary folder, and the empty listen_addresses disables TCP.
    QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses='' -c max_connections=40")
                          .arg(m_dir.path())
                          .arg(kPort);
    if (!durable)
        options += QStringLiteral(" -c fsync=off -c synchronous_commit=off");
    // -w waits up to 60 seconds for the server to accept connections, so the server is ready to
    // use as soon as this returns.
    if (!runTool(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), data, QStringLiteral("-l"),
                  m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                  QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"), options,
                  QStringLiteral("start")},
                 90000))
        return;
    // Reached only after both tools succeeded, and it is what ok() reports and what makes the
    // destructor stop the server.
    m_running = true;
}

PgCluster::~PgCluster()
{
    // Connections are closed and dropped before the server is stopped.
    for (const QString &name : QSqlDatabase::connectionNames())
        if (name.startsWith(QStringLiteral("pgcluster-")))
            QSqlDatabase::removeDatabase(name);
    if (m_running)
        runTool(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                 QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
                60000);
}

bool PgCluster::required()
{
    return qEnvironmentVariableIntValue("TEVRA_REQUIRE_POSTGRES") == 1;
}

bool PgCluster::runTool(const QString &tool, const QStringList &arguments, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(m_dir.path());
#ifdef Q_OS_UNIX
    // The modifier runs in the child before the program starts. Groups and gid are dropped before
    // uid, since after setuid the process could no longer change them. Exit code 126 makes runTool
    // fail like any other nonzero exit.
    if (asRoot())
        p.setChildProcessModifier([] {
            // The server refuses to run as root; the child becomes nobody for good.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(126);
        });
#endif
    p.start(m_bin + QLatin1Char('/') + tool, arguments);
    // A timeout, a crash and a nonzero exit all count as failure. The merged stdout and stderr
    // become the reason given by why().
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        p.kill();
        m_why = tool + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

QString PgCluster::address(const QString &database, const QString &user) const
{
    return QStringLiteral("postgresql:///%1?host=%2&port=%3&user=%4")
        .arg(database, m_dir.path())
        .arg(kPort)
        .arg(user);
}

QSqlDatabase PgCluster::connection(const QString &database, QString *error) const
{
    const QString name = QStringLiteral("pgcluster-") + database;
    // One connection per database name, shared by every caller. An already open one is returned
    // untouched.
    QSqlDatabase db = QSqlDatabase::contains(name)
                          ? QSqlDatabase::database(name)
                          : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    if (!db.isOpen()) {
        db.setHostName(m_dir.path());
        db.setPort(kPort);
        db.setUserName(QStringLiteral("tevra"));
        db.setDatabaseName(database);
        // error is filled only when opening fails; on success it is left as it was.
        if (!db.open() && error)
            *error = db.lastError().text();
    }
    return db;
}

bool PgCluster::execute(const QString &sql, const QString &database, QString *error) const
{
    QSqlDatabase db = connection(database, error);
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    return true;
}

QString PgCluster::createDatabase(const QString &owner)
{
    // Names count up per cluster: archive_1, archive_2, and so on.
    const QString name = QStringLiteral("archive_%1").arg(++m_databases);
    // The role is created only when it does not exist yet, so repeated owners are fine. The
    // results of both statements are not checked.
    if (owner != QStringLiteral("tevra"))
        execute(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname "
                               "= '%1') THEN CREATE ROLE %1 LOGIN; END IF; END $$")
                    .arg(owner));
    execute(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(name, owner));
    return name;
}

bool PgCluster::hasPostgis() const
{
    // Asks the maintenance database "postgres" whether the server lists a postgis extension as
    // available.
    QSqlQuery q(connection(QStringLiteral("postgres")));
    return q.exec(QStringLiteral("SELECT 1 FROM pg_available_extensions WHERE name = 'postgis'")) &&
           q.next();
}
