// The soak: the command-line download (`tevra3 --download`, a process) run many times in a row
// against the simulated instrument on a pseudo-terminal, each run with a fault drawn at random
// from a seed. After every run it checks what a station would check the next morning: the exit
// status against the fault, DL.dat against the records the instrument sent (complete lines, a
// prefix of them, nothing else), the archive against every download that completed (no record
// lost, none twice), and that no process, port lock or pseudo-terminal was left behind. Every few
// runs the same kind of download goes through the windows' code in this long-lived process, and
// its open descriptors and resident memory are sampled: they must not keep growing.
//
//   tevra3-soak [--runs N] [--seed S] [--records MAX] [--monitor-every N] [--program PATH]
//               [--sim PATH] [--verbose]
//
// The seed is printed first; the same seed and number of runs repeat the same faults. Exits 0
// when every check held, 1 otherwise, 2 on wrong usage, 130 when stopped by Ctrl-C.

#include <QtGlobal>

#ifndef Q_OS_LINUX
#include <cstdio>

// Pseudo-terminals and /proc: the soak runs on Linux only.
int main()
{
    std::puts("tevra3-soak needs Linux (pseudo-terminals and /proc)");
    return 0;
}
#else

#include "archive/archive.h"
#include "core/appstate.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/prompts.h"
#include "instrument.h"
#include "link/instrumentlink.h"
#include "link/portlock.h"
#include "link/qtserialcontrol.h"
#include "link/serialcontrol.h"
#include "ui/labelstatusline.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>

namespace {

// ---------------------------------------------------------------------------------------------
// The faults

enum class Fault {
    None,
    HangUp,         // the simulator hangs up mid-download (--hangup-after K)
    Question,       // a "?" in record K (--question-in-record K)
    WrongEcho,      // "gd" echoed as "gx": the verdict decides, so the download succeeds
    SilentShort,    // a silent instrument, unplugged during the 30-second echo wait
    SilentLong,     // a silent instrument, unplugged after the echo wait, in the receive wait
    SigInt,         // Ctrl-C at a random moment
    SigTerm,        // SIGTERM at a random moment
    LockedBrief,    // another program holds the archive's write lock for a few seconds
    LockedLong,     // ... for longer than the program waits for it (10 s)
    ReadOnlyFile,   // the archive is a read-only file
    ReadOnlyFolder, // the archive is to be made in a read-only folder
    Count
};
constexpr int kFaults = static_cast<int>(Fault::Count);

struct FaultKind
{
    const char *name;
    // Draws per thousand. The silent and long-locked runs cost half a minute and ten seconds:
    // they are drawn rarely enough that a thousand runs stay within half an hour on two cores.
    int weight;
};
constexpr std::array<FaultKind, kFaults> kKinds = {{
    {"none", 250},
    {"hang-up", 130},
    {"question mark", 130},
    {"wrong echo", 80},
    {"silent, unplugged in the echo wait", 15},
    {"silent, unplugged after the echo wait", 6},
    {"SIGINT", 100},
    {"SIGTERM", 100},
    {"archive locked briefly", 50},
    {"archive locked beyond the wait", 14},
    {"archive read-only file", 60},
    {"archive in a read-only folder", 65},
}};

const char *faultName(Fault f)
{
    return kKinds[static_cast<std::size_t>(f)].name;
}

bool archiveRefused(Fault f)
{
    return f == Fault::LockedLong || f == Fault::ReadOnlyFile || f == Fault::ReadOnlyFolder;
}

// One run as drawn: everything needed to repeat it.
struct Plan
{
    int number = 0;
    Fault fault = Fault::None;
    int records = 0;
    quint64 seed = 1;
    int k = 0;       // the hang-up's or the question mark's record
    int delayMs = 0; // the signal's, the lock's release or the silence's moment
    // The signal's moment counts from the download's first line rather than the process's start.
    bool afterFirstLine = false;
    int baud = 0; // paced where a signal must land mid-download
    bool exclusive = false;

    QString describe() const
    {
        QString text = QStringLiteral("run %1 (%2; %3 records of seed %4")
                           .arg(number)
                           .arg(QString::fromLatin1(faultName(fault)))
                           .arg(records)
                           .arg(seed);
        if (fault == Fault::HangUp || fault == Fault::Question)
            text += QStringLiteral("; record %1").arg(k);
        if (delayMs || fault == Fault::SigInt || fault == Fault::SigTerm)
            text += QStringLiteral("; at %1 ms%2")
                        .arg(delayMs)
                        .arg(afterFirstLine ? QStringLiteral(" after the first line") : QString());
        if (baud)
            text += QStringLiteral("; %1 baud").arg(baud);
        if (fault == Fault::LockedBrief || fault == Fault::LockedLong)
            text += exclusive ? QStringLiteral("; exclusive") : QStringLiteral("; immediate");
        return text + QLatin1Char(')');
    }
};

class Draw
{
  public:
    Draw(quint64 seed, int maxRecords) : m_random(seed), m_maxRecords(maxRecords)
    {
        // Every kind comes once first, in an order of the seed's, so that even a short soak
        // meets each; a clean download goes first so that the archive exists for the locks.
        for (int i = 1; i < kFaults; ++i)
            m_cover.push_back(static_cast<Fault>(i));
        std::shuffle(m_cover.begin(), m_cover.end(), m_random);
        m_cover.insert(m_cover.begin(), Fault::None);
    }

    Plan next(int number)
    {
        Plan p;
        p.number = number;
        p.fault = number <= int(m_cover.size()) ? m_cover[std::size_t(number - 1)] : weighted();
        // A few seeds only, so that downloads overlap and the archive has to keep records once.
        p.seed = quint64(between(1, 6));
        const bool needsRecords = p.fault == Fault::HangUp || p.fault == Fault::Question;
        p.records = between(needsRecords ? 1 : 0, m_maxRecords);
        switch (p.fault) {
        case Fault::HangUp:
            p.k = between(0, p.records - 1);
            break;
        case Fault::Question:
            p.k = between(1, p.records);
            break;
        case Fault::SilentShort:
            p.delayMs = between(200, 4000);
            break;
        case Fault::SilentLong:
            p.delayMs = between(31000, 33000);
            break;
        case Fault::SigInt:
        case Fault::SigTerm: {
            // Paced, so that the download lasts long enough to be hit. A third of the signals
            // come while the process starts (how long that takes depends on the machine's
            // load); the others anywhere from the download's first line to a little after its
            // expected end.
            p.baud = between(0, 1) ? 230400 : 460800;
            const int lineMs = int(qint64(p.records) * 160 * 10 * 1000 / p.baud);
            p.afterFirstLine = between(0, 2) != 0;
            p.delayMs = p.afterFirstLine ? between(0, lineMs + lineMs / 10 + 20) : between(0, 300);
            break;
        }
        case Fault::LockedBrief:
            p.delayMs = between(100, 3000);
            p.exclusive = between(0, 1);
            break;
        case Fault::LockedLong:
            p.exclusive = between(0, 1);
            break;
        default:
            break;
        }
        return p;
    }

  private:
    int between(int low, int high)
    {
        return std::uniform_int_distribution<int>(low, qMax(low, high))(m_random);
    }
    Fault weighted()
    {
        int total = 0;
        for (const FaultKind &k : kKinds)
            total += k.weight;
        int pick = between(0, total - 1);
        for (int i = 0; i < kFaults; ++i) {
            pick -= kKinds[std::size_t(i)].weight;
            if (pick < 0)
                return static_cast<Fault>(i);
        }
        return Fault::None;
    }

    std::mt19937_64 m_random;
    int m_maxRecords;
    std::vector<Fault> m_cover;
};

// ---------------------------------------------------------------------------------------------
// Stopping the soak itself

volatile std::sig_atomic_t g_stop = 0;

void onStop(int)
{
    g_stop = 1;
}

// Sleeps in short slices; false once the soak was asked to stop.
bool pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (!g_stop && t.elapsed() < ms)
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(20, ms - t.elapsed())));
    return !g_stop;
}

// Waits for a child in short slices; false when it did not end in time or the soak was stopped.
bool waitForEnd(QProcess &process, int ms)
{
    QElapsedTimer t;
    t.start();
    while (process.state() != QProcess::NotRunning) {
        if (g_stop || t.elapsed() >= ms)
            return false;
        process.waitForFinished(20);
    }
    return true;
}

constexpr uid_t kNobody = 65534;

// Each child in a process group of its own, so that the terminal's Ctrl-C reaches only the soak,
// which then ends them; and each ends with the soak, however the soak ends.
void prepareChild(QProcess &process, bool asNobody)
{
    process.setChildProcessModifier([asNobody] {
        ::setpgid(0, 0);
        if (asNobody &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(126);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() == 1)
            ::_exit(125);
    });
}

// ---------------------------------------------------------------------------------------------
// What /proc tells

QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            children << pid;
    }
    return children;
}

// 'R', 'S', 'Z' ...; 0 when the process is gone.
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line[close + 2] : 0;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waits until the simulator's log shows the download command, or the program has ended.
void waitForCommand(const QString &log, const QProcess &program)
{
    QElapsedTimer waited;
    waited.start();
    while (!g_stop && waited.elapsed() < 30000 && program.state() != QProcess::NotRunning &&
           !readFile(log).contains("> gd"))
        QThread::msleep(5);
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Every lock file a program of ours or QSerialPort can leave for the device: the customary names
// and QSerialPort's own (LCK.._pts_3, LCK..__pts_3 ...).
QStringList lockFilesFor(const QString &device)
{
    QStringList found;
    for (const QString &path : PortLock::lockFilePaths(device)) {
        if (QFileInfo::exists(path))
            found << path;
    }
    const QString pts = device;
    if (pts.startsWith(QStringLiteral("/dev/pts/"))) {
        const QString flat = QStringLiteral("pts_") + pts.mid(9);
        for (const QString &folder : {QStringLiteral("/run/lock"), QStringLiteral("/var/lock")}) {
            const QDir dir(folder);
            for (const QString &name :
                 dir.entryList({QStringLiteral("LCK..*") + flat}, QDir::Files))
                if (name.mid(5).remove(u'_') == QStringLiteral("pts") + pts.mid(9))
                    found << dir.filePath(name);
        }
    }
    found.removeDuplicates();
    return found;
}

// ---------------------------------------------------------------------------------------------
// The instrument's side

// The lines a complete download of this log leaves in DL.dat, from the simulator's own generator.
QList<QByteArray> expectedLines(int records, quint64 seed)
{
    sim::Instrument instrument(sim::Faults{}, records, seed);
    std::string sent;
    for (const sim::Segment &segment : instrument.handle("gd"))
        sent += segment.bytes;
    QList<QByteArray> lines;
    const QList<QByteArray> all = QByteArray::fromStdString(sent).split('\n');
    for (qsizetype i = 1; i < all.size(); ++i) { // after the echo
        QByteArray line = all[i];
        line.chop(line.endsWith('\r') ? 1 : 0);
        if (line == "O")
            break;
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

QStringList simulatorOptions(const Plan &plan, const QString &folder)
{
    QStringList options{"--records", QString::number(plan.records), "--seed",
                        QString::number(plan.seed)};
    switch (plan.fault) {
    case Fault::HangUp:
        options << "--hangup-after" << QString::number(plan.k);
        break;
    case Fault::Question:
        options << "--question-in-record" << QString::number(plan.k);
        break;
    case Fault::WrongEcho:
        options << "--wrong-echo"
                << "gd";
        break;
    case Fault::SilentShort:
    case Fault::SilentLong:
        options << "--silent"
                << "--log" << QDir(folder).filePath(QStringLiteral("sim.log"));
        break;
    default:
        break;
    }
    if (plan.baud)
        options << "--baud" << QString::number(plan.baud);
    return options;
}

// What a fault allows: the exit status and how many lines DL.dat holds (none: DL.dat is left as
// it was). Unset where the outcome depends on a signal's moment.
struct Expectation
{
    std::optional<int> status;
    std::optional<qsizetype> lines;
    bool nothingCame = false;
};

constexpr qsizetype kHead = 5; // three preamble lines, the count line, the column line

Expectation expectationOf(const Plan &plan, bool signalSent, qsizetype all)
{
    switch (plan.fault) {
    case Fault::None:
    case Fault::WrongEcho:
    case Fault::LockedBrief:
        return {0, all};
    case Fault::HangUp:
        return {1, kHead + plan.k};
    case Fault::Question:
        return {1, kHead + plan.k - 1};
    case Fault::SilentShort:
    case Fault::SilentLong:
        return {1, std::nullopt, true};
    case Fault::SigInt:
    case Fault::SigTerm:
        if (!signalSent)
            return {0, all};
        return {};
    case Fault::LockedLong:
    case Fault::ReadOnlyFile:
    case Fault::ReadOnlyFolder:
        return {3, all};
    case Fault::Count:
        break;
    }
    return {};
}

// DL.dat after a run, against the lines the instrument sent.
struct DownloadFile
{
    bool replaced = false;    // no longer what the soak left there
    bool partialLine = false; // ends without CR LF
    QList<QByteArray> lines;  // the lines that match the instrument's, from the first
    qsizetype wrongLine = -1; // the first that does not, if any
    QByteArray wrongText;
};

DownloadFile readDownloadFile(const QByteArray &bytes, const QByteArray &sentinel,
                              const QList<QByteArray> &expected)
{
    DownloadFile file;
    file.replaced = bytes != sentinel;
    if (!file.replaced)
        return file;
    file.partialLine = !bytes.isEmpty() && !bytes.endsWith("\r\n");
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines)
        line.chop(line.endsWith('\r') ? 1 : 0);
    qsizetype same = 0;
    while (same < lines.size() && same < expected.size() && lines[same] == expected[same])
        ++same;
    if (same < lines.size()) {
        file.wrongLine = same;
        file.wrongText = lines[same].left(60);
    }
    file.lines = lines.mid(0, same);
    return file;
}

// The records among a download file's lines: those after the count line and the column line.
QList<QByteArray> recordLines(const QList<QByteArray> &lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith("DATA  "))
            return lines.mid(i + 2);
    return {};
}

// The simulated instrument, linked as COM1 in a folder.
class Simulator
{
  public:
    Simulator(const QString &executable, const QString &folder, const QStringList &options)
    {
        prepareChild(m_process, false);
        m_process.start(executable, QStringList{"--dir", folder, "--port", "1"} + options);
        QByteArray ready;
        QElapsedTimer t;
        t.start();
        while (!ready.contains('\n') && t.elapsed() < 10000 && !g_stop) {
            if (m_process.state() == QProcess::NotRunning)
                break;
            m_process.waitForReadyRead(50);
            ready += m_process.readAllStandardOutput();
        }
        const QList<QByteArray> words = ready.trimmed().split(' ');
        if (words.size() == 3 && words[0] == "READY") {
            m_pty = QString::fromLocal8Bit(words[1]);
            m_link = QString::fromLocal8Bit(words[2]);
        } else {
            m_error = QStringLiteral("the simulator did not start: ") +
                      QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed();
        }
    }
    ~Simulator() { stop(); }
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    bool ok() const { return !m_pty.isEmpty(); }
    QString error() const { return m_error; }
    QString pty() const { return m_pty; }
    QString link() const { return m_link; }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // Asks it to end, as Ctrl-C would; true when it ended cleanly, having removed its link.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit;
        m_process.terminate();
        if (!waitForEnd(m_process, 10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return false;
        }
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    // For a run that ends it by itself (the hang-up).
    bool waitForExit(int ms) { return waitForEnd(m_process, ms); }

  private:
    QProcess m_process;
    QString m_pty, m_link, m_error;
};

// ---------------------------------------------------------------------------------------------
// The archive, from outside

// Another program's transaction on the archive, held until released.
class ArchiveLock
{
  public:
    ArchiveLock(const QString &path, bool exclusive)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(path);
        m_held = db.open() && QSqlQuery(db).exec(exclusive ? QStringLiteral("BEGIN EXCLUSIVE")
                                                           : QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~ArchiveLock() { release(); }
    ArchiveLock(const ArchiveLock &) = delete;
    ArchiveLock &operator=(const ArchiveLock &) = delete;
    bool held() const { return m_held; }
    void release()
    {
        if (!QSqlDatabase::contains(kName))
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(kName, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(kName);
        m_held = false;
    }

  private:
    inline static const QString kName = QStringLiteral("soak lock");
    bool m_held = false;
};

struct ArchiveContent
{
    QString error;
    QList<QByteArray> records; // raw bytes of every record row
    struct Row
    {
        qint64 id;
        int delivered, added;
        bool complete;
    };
    QList<Row> downloads;
};

// Read through a read-only connection that is closed again before anything else touches the file
// (closing any descriptor of it would drop a lock this process holds).
ArchiveContent readArchive(const QString &path)
{
    ArchiveContent content;
    if (!QFileInfo::exists(path))
        return content;
    const QString name = QStringLiteral("soak check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            content.error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT raw FROM records")))
                content.error = q.lastError().text();
            while (q.next())
                content.records << q.value(0).toByteArray();
            if (!q.exec(QStringLiteral(
                    "SELECT id, delivered, added, complete FROM downloads ORDER BY id")))
                content.error = q.lastError().text();
            while (q.next())
                content.downloads.append({q.value(0).toLongLong(), q.value(1).toInt(),
                                          q.value(2).toInt(), q.value(3).toInt() != 0});
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return content;
}

// ---------------------------------------------------------------------------------------------
// The windows' download, in this process

// A window would show a box for a file failure; here nobody would answer it, and the outcome
// says all the soak needs.
class QuietPrompts final : public Prompts
{
  public:
    void message(const QString &) override {}
    bool confirm(const QString &) override { return false; }
};

// The status line's clock: its pauses (five seconds on a failure text) are cut short, since
// nobody reads them here; every wait of the download itself keeps the real clock.
class BriefPauses final : public Clock
{
  public:
    QDateTime now() const override { return m_real.now(); }
    qint64 monotonicMs() const override { return m_real.monotonicMs(); }
    void sleep(int ms) override { m_real.sleep(qMin(ms, 5)); }
    void doEvents() override { m_real.doEvents(); }
    void waitForEvents(int maxMs) override { m_real.waitForEvents(maxMs); }

  private:
    RealClock m_real;
};

// A settings window's objects kept for the whole soak, downloading now and then as a station
// does through the day: the same link, status line and serial control each time, a new
// simulator behind COM1, and the download archived as the window archives it.
class WindowDownloads
{
  public:
    WindowDownloads(const QString &sim, QString *error) : m_sim(sim)
    {
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return;
        }
        m_state.comm = {QStringLiteral("1"), QStringLiteral("115200"), QStringLiteral("N"),
                        QStringLiteral("8"), QStringLiteral("1"),      QStringLiteral("0")};
        m_link = std::make_unique<InstrumentLink>(m_env, m_state, m_status, *m_comm, PanelAccess{});
        m_link->stopRequested = [this] { return m_stopAsked; };
    }
    ~WindowDownloads()
    {
        if (m_link)
            m_link->closePort();
    }

    struct Sample
    {
        int run;
        int fds;
        double rssMb;
    };

    // One download with a fault of its own; false with a reason when it did not end as it must.
    bool download(int run, std::mt19937_64 &random, QString *why)
    {
        static const char *const kinds[] = {"none",       "hang-up", "question mark",
                                            "wrong echo", "stop",    "unplugged"};
        const int kind = int(random() % 6);
        const int records = int(random() % 400) + 1;
        QStringList options{"--records", QString::number(records), "--seed",
                            QString::number(random() % 6 + 1)};
        if (kind == 1)
            options << "--hangup-after" << QString::number(random() % quint64(records));
        if (kind == 2)
            options << "--question-in-record" << QString::number(random() % quint64(records) + 1);
        if (kind == 3)
            options << "--wrong-echo"
                    << "gd";
        if (kind == 5)
            options << "--silent";
        Simulator sim(m_sim, m_dir.path(), options);
        if (!sim.ok()) {
            *why = sim.error();
            return false;
        }
        m_stopAsked = false;
        if (!m_link->openPort().succeeded() || !m_comm->portOpen()) {
            *why = QStringLiteral("the windows' port did not open");
            return false;
        }
        QTimer timer;
        timer.setSingleShot(true);
        if (kind == 4)
            QObject::connect(&timer, &QTimer::timeout, [this] { m_stopAsked = true; });
        if (kind == 5)
            QObject::connect(&timer, &QTimer::timeout, [&sim] { sim.stop(); });
        if (kind >= 4)
            timer.start(int(random() % 300));
        const QDateTime started = QDateTime::currentDateTime();
        const Outcome outcome = m_link->download();
        timer.stop();
        if (m_link->lastDownloadCount().replaced) {
            DownloadMeta meta;
            meta.started = started;
            meta.port = QStringLiteral("COM1");
            meta.complete = outcome.succeeded();
            const Outcome archived = archiveDownloadFile(Archive::defaultPath(m_dir.path()),
                                                         m_state.downloadFile(), meta);
            if (!archived.succeeded()) {
                *why = QStringLiteral("the windows' archive failed: ") + archived.text;
                m_link->closePort();
                return false;
            }
        }
        m_link->closePort();
        sim.stop();
        const bool mustSucceed = kind == 0 || kind == 3;
        const bool mustFail = kind == 1 || kind == 2;
        if ((mustSucceed && !outcome.succeeded()) || (mustFail && outcome.succeeded())) {
            *why = QStringLiteral("the windows' download with fault \"%1\" ended %2: %3")
                       .arg(QString::fromLatin1(kinds[kind]),
                            outcome.succeeded() ? QStringLiteral("complete")
                                                : QStringLiteral("failed"),
                            outcome.text);
            return false;
        }
        samples.append({run, openDescriptors(), residentMegabytes()});
        return true;
    }

    QList<Sample> samples;

  private:
    QString m_sim;
    QTemporaryDir m_dir;
    RealClock m_clock;
    BriefPauses m_statusClock;
    QuietPrompts m_prompts;
    AppState m_state{m_dir.path()};
    Environment m_env{m_clock, m_prompts, nullptr, nullptr};
    QLabel m_label;
    LabelStatusLine m_status{m_label, m_statusClock};
    std::unique_ptr<SerialControl> m_comm = makeQtSerial(m_dir.path());
    std::unique_ptr<InstrumentLink> m_link;
    bool m_stopAsked = false;
};

// ---------------------------------------------------------------------------------------------
// The soak

struct Totals
{
    std::array<int, kFaults> drawn{};
    int runs = 0;
    qint64 recordsChecked = 0;
    qint64 recordsLost = 0;
    int failures = 0;
    int signalsBeforeHandler = 0;
    int signalsAfterEnd = 0;
    int readOnlySkipped = 0;
};

class Soak
{
  public:
    Soak(QString program, QString sim, bool verbose)
        : m_programSource(std::move(program)), m_sim(std::move(sim)), m_verbose(verbose)
    {}

    // The folder of the runs: a copy of the program (its program folder), DL.dat, the archive.
    bool setUp(QString *error)
    {
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        const QString exe = path(QStringLiteral("tevra3"));
        if (!QFile::copy(m_programSource, exe)) {
            *error = QStringLiteral("cannot copy the program from ") + m_programSource;
            return false;
        }
        const QString cfg = QFileInfo(m_programSource).dir().filePath(QStringLiteral("Tevra.cfg"));
        if (QFileInfo::exists(cfg))
            QFile::copy(cfg, path(QStringLiteral("Tevra.cfg")));
        // Open to "nobody", who runs the program where root would pass every permission check.
        setMode(m_dir.path(), 0755);
        setMode(exe, 0755);
        setMode(path(QStringLiteral("Tevra.cfg")), 0644);
        QDir(m_dir.path()).mkdir(QStringLiteral("closed"));
        return true;
    }

    void run(const Plan &plan, Totals &totals);
    void check(bool condition, const Plan &plan, const QString &what, Totals &totals)
    {
        if (condition)
            return;
        ++totals.failures;
        std::printf("FAILED %s: %s\n", qPrintable(plan.describe()), qPrintable(what));
        std::fflush(stdout);
    }
    qint64 archivedRecords() const { return m_union.size(); }
    qint64 archivedDownloads() const { return m_downloads; }

  private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    static bool setMode(const QString &file, mode_t mode)
    {
        return ::chmod(QFile::encodeName(file).constData(), mode) == 0;
    }
    void checkArchive(const Plan &plan, bool replaced, const QList<QByteArray> &records,
                      std::optional<bool> expectComplete, Totals &totals);

    QString m_programSource;
    QString m_sim;
    bool m_verbose;
    QTemporaryDir m_dir;
    // What the archive must hold: the records of every download that reached it.
    QSet<QByteArray> m_union;
    qint64 m_downloads = 0;
    qint64 m_lastDownloadId = 0;
};

void Soak::run(const Plan &plan, Totals &totals)
{
    const QString dl = path(QStringLiteral("DL.dat"));
    const QString archive = path(QStringLiteral("archive.gpkg"));
    const QString closedArchive = path(QStringLiteral("closed/archive.gpkg"));
    // A file no download writes: what stands there until the instrument's first line.
    const QByteArray sentinel =
        QStringLiteral("SOAK BEFORE RUN %1\r\n").arg(plan.number).toLatin1();
    {
        QFile f(dl);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(sentinel) < 0) {
            check(false, plan, QStringLiteral("cannot prepare DL.dat"), totals);
            return;
        }
    }
    setMode(dl, 0666);

    QFile::remove(path(QStringLiteral("sim.log")));
    Simulator sim(m_sim, m_dir.path(), simulatorOptions(plan, m_dir.path()));
    if (!sim.ok()) {
        check(g_stop, plan, sim.error(), totals);
        return;
    }
    // Only ever the simulator's pseudo-terminal, never a real port.
    if (!QFileInfo(sim.link()).canonicalFilePath().startsWith(QStringLiteral("/dev/pts/"))) {
        check(false, plan, QStringLiteral("COM1 does not lead to a pseudo-terminal"), totals);
        return;
    }

    // The fault on the archive, set up last before the program starts.
    // Whatever way the run ends, the folders and the archive are open again afterwards.
    struct Reopen
    {
        const Soak &soak;
        ~Reopen()
        {
            setMode(soak.path(QStringLiteral("archive.gpkg")), 0644);
            setMode(soak.path(QStringLiteral("closed")), 0755);
        }
    } reopen{*this};
    bool asNobody = false;
    const bool root = ::geteuid() == 0;
    std::optional<ArchiveLock> lock;
    QString archiveTarget = archive;
    if (plan.fault == Fault::ReadOnlyFile || plan.fault == Fault::ReadOnlyFolder) {
        if (plan.fault == Fault::ReadOnlyFile)
            setMode(archive, 0444);
        else
            archiveTarget = closedArchive;
        setMode(path(QStringLiteral("closed")), 0555);
        asNobody = root;
        if (asNobody && ::chown(QFile::encodeName(sim.pty()).constData(), kNobody, kNobody) != 0) {
            check(false, plan, QStringLiteral("cannot give the pseudo-terminal to nobody"), totals);
            return;
        }
    }
    const QByteArray archiveBefore = readFile(archive);
    if (plan.fault == Fault::LockedBrief || plan.fault == Fault::LockedLong) {
        lock.emplace(archive, plan.exclusive);
        if (!lock->held()) {
            check(false, plan, QStringLiteral("cannot lock the archive"), totals);
            return;
        }
    }

    QProcess program;
    prepareChild(program, asNobody);
    program.setWorkingDirectory(m_dir.path());
    program.setProgram(path(QStringLiteral("tevra3")));
    program.setArguments({"--download", "--device", sim.link(), "--settings", "115200,N,8,1",
                          "--dl", dl, "--archive", archiveTarget});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    program.setProcessEnvironment(env);
    QElapsedTimer whole, clock;
    whole.start();
    clock.start();
    program.start();
    if (!program.waitForStarted(10000)) {
        check(false, plan, QStringLiteral("the program did not start: ") + program.errorString(),
              totals);
        return;
    }
    const qint64 pid = program.processId();

    bool signalSent = false;
    bool unplugged = false;
    qint64 unpluggedAt = 0;
    bool endedEarly = false;
    switch (plan.fault) {
    case Fault::SigInt:
    case Fault::SigTerm:
        if (plan.afterFirstLine) {
            QElapsedTimer waited;
            waited.start();
            while (!g_stop && waited.elapsed() < 20000 && program.state() != QProcess::NotRunning &&
                   readFile(dl) == sentinel)
                QThread::msleep(2);
            clock.restart();
        }
        if (pause(int(plan.delayMs - clock.elapsed()))) {
            // A process that has ended already (a zombie not yet collected) cannot be stopped.
            const char state = processState(pid);
            if (state != 0 && state != 'Z' &&
                ::kill(pid_t(pid), plan.fault == Fault::SigInt ? SIGINT : SIGTERM) == 0)
                signalSent = true;
        }
        break;
    case Fault::SilentShort:
    case Fault::SilentLong:
        // However long the instrument stays silent, the program waits; unplugged, it gives up.
        // The silence counts from the download command, which the simulator logs: unplugged
        // before that, the program would only find no port.
        waitForCommand(path(QStringLiteral("sim.log")), program);
        if (pause(plan.delayMs)) {
            endedEarly = program.state() == QProcess::NotRunning;
            sim.stop();
            unplugged = true;
            unpluggedAt = whole.elapsed();
        }
        break;
    case Fault::LockedBrief:
        if (pause(int(plan.delayMs - clock.elapsed())))
            lock->release();
        break;
    default:
        break;
    }
    // The longest a run may take: a download of the largest log at the slowest pace, the archive's
    // 10-second wait, and a margin for a loaded machine.
    const bool ended = waitForEnd(program, 90000);
    const qint64 ms = whole.elapsed();
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
        if (g_stop)
            return;
        check(false, plan, QStringLiteral("the program did not end within 90 s"), totals);
        return;
    }
    lock.reset();

    const bool crashed = program.exitStatus() != QProcess::NormalExit;
    const int code = program.exitCode();
    const QList<QByteArray> err = program.readAllStandardError().trimmed().split('\n');
    const QString lastLine = QString::fromUtf8(err.value(err.size() - 1));
    if (asNobody && !crashed && code == 126) {
        // This machine would not let root become nobody: the fault cannot be made here.
        ++totals.readOnlySkipped;
        return;
    }
    const int signal = plan.fault == Fault::SigInt ? SIGINT : SIGTERM;
    const char *signalName = plan.fault == Fault::SigInt ? "SIGINT" : "SIGTERM";
    if (signalSent && crashed && code == signal)
        ++totals.signalsBeforeHandler;
    if ((plan.fault == Fault::SigInt || plan.fault == Fault::SigTerm) && !signalSent)
        ++totals.signalsAfterEnd;

    // The lines the download file must hold.
    const QList<QByteArray> expected = expectedLines(plan.records, plan.seed);
    const DownloadFile file = readDownloadFile(readFile(dl), sentinel, expected);
    const bool replaced = file.replaced;
    const QList<QByteArray> &lines = file.lines;
    check(!file.partialLine, plan, QStringLiteral("DL.dat ends in a partial line"), totals);
    check(file.wrongLine < 0, plan,
          QStringLiteral("DL.dat line %1 is not the instrument's: \"%2\"")
              .arg(file.wrongLine + 1)
              .arg(QString::fromLatin1(file.wrongText)),
          totals);
    const QList<QByteArray> records = recordLines(lines);
    totals.recordsChecked += records.size();

    const qsizetype all = expected.size();
    const Expectation expectation = expectationOf(plan, signalSent, all);
    const std::optional<int> status = expectation.status;
    const std::optional<qsizetype> count = expectation.lines;
    const QString got = crashed ? QStringLiteral("killed by signal %1").arg(code)
                                : QStringLiteral("exit status %1").arg(code);
    if (status) {
        check(!crashed && code == *status, plan,
              got + QStringLiteral(", expected %1; last line \"%2\"").arg(*status).arg(lastLine),
              totals);
    } else {
        // Stopped: 128 + the signal's number and the line that says so; or, before the program
        // had its handlers, killed by that very signal, as a shell reports it alike.
        // A signal that comes after the program's last look at it, as it ends, changes
        // nothing; either of those only at the very start or end, with DL.dat untouched or whole.
        const bool stoppedRight = !crashed && code == 128 + signal &&
                                  lastLine == QStringLiteral("中断 (%1)").arg(signalName);
        const bool atAnEnd = !replaced || lines.size() == all;
        const bool unhandled = (crashed && code == signal) || (!crashed && code == 0);
        check(stoppedRight || (unhandled && atAnEnd), plan,
              got + QStringLiteral(" after %1, %2 lines in DL.dat; last line \"%3\"")
                        .arg(signalName)
                        .arg(replaced ? lines.size() : 0)
                        .arg(lastLine),
              totals);
    }
    if (expectation.nothingCame) {
        check(!replaced, plan, QStringLiteral("DL.dat was replaced though nothing came"), totals);
    } else if (count) {
        check(replaced && lines.size() == *count, plan,
              QStringLiteral("DL.dat holds %1 lines, expected %2")
                  .arg(replaced ? lines.size() : -1)
                  .arg(*count),
              totals);
        // Records the instrument sent whole and the download file does not hold.
        totals.recordsLost +=
            qMax<qsizetype>(0, qMax<qsizetype>(0, *count - kHead) - records.size());
    }
    if (plan.fault == Fault::SilentShort || plan.fault == Fault::SilentLong) {
        check(!endedEarly, plan,
              QStringLiteral("the program gave up on the silent instrument before it was "
                             "unplugged"),
              totals);
        check(unplugged, plan, QStringLiteral("the instrument was not unplugged"), totals);
        // A port that went away ends the wait at its next poll.
        check(ms - unpluggedAt < 10000, plan,
              QStringLiteral("the program took %1 ms to notice the unplugged instrument")
                  .arg(ms - unpluggedAt),
              totals);
    }
    // One busy time-out of 10 seconds, however the archive is locked; the rest is the download and
    // a margin for a loaded machine.
    if (plan.fault == Fault::LockedLong)
        check(ms < 18000, plan,
              QStringLiteral("the run took %1 ms against a locked archive").arg(ms), totals);
    if (archiveRefused(plan.fault))
        check(lastLine.startsWith(QStringLiteral("蓄積ファイルのエラー: ")), plan,
              QStringLiteral("the archive's failure is not the last line: \"%1\"").arg(lastLine),
              totals);

    // Nothing left behind: no lock on the port while its device still exists, the simulator
    // gone with its link, no process of the run.
    const QStringList locks = lockFilesFor(sim.pty());
    check(locks.isEmpty(), plan, QStringLiteral("lock files left: ") + locks.join(u' '), totals);
    if (plan.fault == Fault::HangUp)
        check(sim.waitForExit(10000), plan, QStringLiteral("the simulator did not hang up"),
              totals);
    sim.stop();
    check(!QFileInfo(sim.link()).isSymLink(), plan,
          QStringLiteral("the simulator's link is still there"), totals);
    check(processState(pid) == 0, plan, QStringLiteral("the program's process is still there"),
          totals);
    const QList<qint64> children = childrenOf(QCoreApplication::applicationPid());
    check(children.isEmpty(), plan,
          QStringLiteral("%1 child processes left (first %2)")
              .arg(children.size())
              .arg(children.value(0)),
          totals);
    check(!QFileInfo::exists(closedArchive), plan,
          QStringLiteral("an archive appeared in the read-only folder"), totals);

    // The archive: refused, it is what it was, byte for byte.
    if (archiveRefused(plan.fault)) {
        check(readFile(archive) == archiveBefore, plan,
              QStringLiteral("the refused archive changed"), totals);
    }
    // How the archive marks the download: complete when it ended with the instrument's "O"; a
    // signal after the last record but before the "O" leaves every record and a stopped download.
    std::optional<bool> expectComplete = lines.size() == all && status == 0;
    if (!status && lines.size() == all)
        expectComplete.reset();
    checkArchive(plan, replaced && !archiveRefused(plan.fault), records, expectComplete, totals);
    if (m_verbose)
        std::printf("%s: %s, %lld lines, %lld ms\n", qPrintable(plan.describe()), qPrintable(got),
                    qint64(lines.size()), ms);
}

void Soak::checkArchive(const Plan &plan, bool reached, const QList<QByteArray> &records,
                        std::optional<bool> expectComplete, Totals &totals)
{
    const ArchiveContent content = readArchive(path(QStringLiteral("archive.gpkg")));
    if (!content.error.isEmpty()) {
        check(false, plan, QStringLiteral("the archive cannot be read: ") + content.error, totals);
        return;
    }
    QList<ArchiveContent::Row> added;
    for (const ArchiveContent::Row &row : content.downloads)
        if (row.id > m_lastDownloadId)
            added << row;
    if (!content.downloads.isEmpty())
        m_lastDownloadId = content.downloads.last().id;
    if (reached) {
        for (const QByteArray &record : records)
            m_union.insert(record);
        ++m_downloads;
        check(added.size() == 1, plan,
              QStringLiteral("%1 downloads archived, expected 1").arg(added.size()), totals);
        if (added.size() == 1) {
            check(added[0].delivered == records.size(), plan,
                  QStringLiteral("the archive says %1 records delivered, DL.dat holds %2")
                      .arg(added[0].delivered)
                      .arg(records.size()),
                  totals);
            check(!expectComplete || added[0].complete == *expectComplete, plan,
                  QStringLiteral("the archive marks the download %1")
                      .arg(added[0].complete ? QStringLiteral("complete")
                                             : QStringLiteral("stopped")),
                  totals);
        }
    } else {
        check(added.isEmpty(), plan,
              QStringLiteral("%1 downloads archived, expected none").arg(added.size()), totals);
    }
    const QSet<QByteArray> held(content.records.begin(), content.records.end());
    check(held.size() == content.records.size(), plan,
          QStringLiteral("%1 records archived twice").arg(content.records.size() - held.size()),
          totals);
    qint64 lost = 0;
    for (const QByteArray &record : m_union)
        lost += held.contains(record) ? 0 : 1;
    totals.recordsLost += lost;
    check(lost == 0, plan, QStringLiteral("%1 records missing from the archive").arg(lost), totals);
    check(held.size() - (m_union.size() - lost) == 0, plan,
          QStringLiteral("%1 records in the archive that no download wrote")
              .arg(held.size() - (m_union.size() - lost)),
          totals);
    qint64 sumAdded = 0;
    for (const ArchiveContent::Row &row : content.downloads)
        sumAdded += row.added;
    check(sumAdded == content.records.size(), plan,
          QStringLiteral("the downloads' new records add up to %1, the archive holds %2")
              .arg(sumAdded)
              .arg(content.records.size()),
          totals);
}

QString trend(const QList<WindowDownloads::Sample> &samples, bool fds)
{
    if (samples.isEmpty())
        return QStringLiteral("no samples");
    auto value = [fds](const WindowDownloads::Sample &s) { return fds ? double(s.fds) : s.rssMb; };
    double max = value(samples.first());
    for (const auto &s : samples)
        max = qMax(max, value(s));
    const int prec = fds ? 0 : 1;
    return QStringLiteral("first %1, last %2, max %3")
        .arg(value(samples.first()), 0, 'f', prec)
        .arg(value(samples.last()), 0, 'f', prec)
        .arg(max, 0, 'f', prec);
}

// Pseudo-terminals open on the machine: for the summary only, since other programs open them too.
qsizetype pseudoTerminals()
{
    return QDir(QStringLiteral("/dev/pts")).entryList(QDir::System | QDir::NoDotAndDotDot).size() -
           (QFileInfo::exists(QStringLiteral("/dev/pts/ptmx")) ? 1 : 0);
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed())
                                       : QStringLiteral("unknown");
}

} // namespace

int main(int argc, char *argv[])
{
    // The windows' status line needs widgets, but nothing has to be seen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The command-line download, run again and again with injected faults."));
    parser.addHelpOption();
    const QCommandLineOption runsOption("runs", "Runs (default 1000).", "n", "1000");
    const QCommandLineOption seedOption("seed", "Seed of the draws (default: from the clock).",
                                        "s");
    const QCommandLineOption recordsOption("records", "Most records a run's log holds.", "n",
                                           "400");
    const QCommandLineOption everyOption(
        "monitor-every",
        "Runs between two downloads through the windows' code (default: a "
        "tenth of the runs, at most 5).",
        "n");
    const QCommandLineOption programOption("program", "The program.", "path",
                                           QStringLiteral(TEVRA_SOAK_PROGRAM));
    const QCommandLineOption simOption("sim", "The simulated instrument.", "path",
                                       QStringLiteral(TEVRA_SOAK_SIM));
    const QCommandLineOption verboseOption("verbose", "A line for every run.");
    parser.addOptions({runsOption, seedOption, recordsOption, everyOption, programOption, simOption,
                       verboseOption});
    parser.process(app);

    const int runs = parser.value(runsOption).toInt();
    const int maxRecords = parser.value(recordsOption).toInt();
    bool seedGiven = false;
    quint64 seed = parser.value(seedOption).toULongLong(&seedGiven);
    if (!parser.isSet(seedOption))
        seed = quint64(QDateTime::currentMSecsSinceEpoch()) % 1000000;
    else if (!seedGiven) {
        std::fprintf(stderr, "--seed takes a whole number\n");
        return 2;
    }
    const int every =
        parser.isSet(everyOption) ? parser.value(everyOption).toInt() : qBound(1, runs / 10, 5);
    if (runs <= 0 || maxRecords < 1 || maxRecords > sim::kMaxRecords || every <= 0) {
        std::fprintf(stderr, "runs and --monitor-every above 0, records 1 to 32767\n");
        return 2;
    }
    const QString program = parser.value(programOption);
    const QString simulator = parser.value(simOption);
    for (const QString &exe : {program, simulator})
        if (!QFileInfo(exe).isExecutable()) {
            std::fprintf(stderr, "not found: %s\n", qPrintable(exe));
            return 2;
        }

    struct sigaction action = {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &action, nullptr);

    std::printf("soak: %d runs, seed %llu (repeat with --runs %d --seed %llu), up to %d records a "
                "run, the windows' download every %d runs; load %s\n",
                runs, static_cast<unsigned long long>(seed), runs,
                static_cast<unsigned long long>(seed), maxRecords, every,
                qPrintable(loadAverage()));
    std::fflush(stdout);

    QElapsedTimer wall;
    wall.start();
    const qsizetype ptysBefore = pseudoTerminals();
    Totals totals;
    QString error;
    Soak soak(program, simulator, parser.isSet(verboseOption));
    if (!soak.setUp(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    WindowDownloads windows(simulator, &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::mt19937_64 windowsRandom(seed ^ 0x5eed);
    Draw draw(seed, maxRecords);
    int windowsFailures = 0;
    for (int n = 1; n <= runs && !g_stop; ++n) {
        const Plan plan = draw.next(n);
        ++totals.drawn[std::size_t(plan.fault)];
        soak.run(plan, totals);
        if (g_stop)
            break;
        ++totals.runs;
        if (n % every == 0) {
            QString why;
            if (!windows.download(n, windowsRandom, &why)) {
                ++windowsFailures;
                std::printf("FAILED after run %d: %s\n", n, qPrintable(why));
            }
        }
        if (n % 50 == 0) {
            std::printf("... %d runs, %d failures, %.0f s\n", n, totals.failures,
                        wall.elapsed() / 1000.0);
            std::fflush(stdout);
        }
    }

    // Steady growth shows after the warm-up (the first quarter of the samples): the descriptors
    // and resident memory at its end against the last sample.
    const QList<WindowDownloads::Sample> &samples = windows.samples;
    bool grew = false;
    QString growth = QStringLiteral("too few samples to judge");
    if (samples.size() >= 4) {
        const WindowDownloads::Sample &base = samples[qMax<qsizetype>(1, samples.size() / 4)];
        const int fdGrowth = samples.last().fds - base.fds;
        const double rssGrowth = samples.last().rssMb - base.rssMb;
        grew = fdGrowth > 3 || rssGrowth > 5.0;
        growth = QStringLiteral("after warm-up %1%2 descriptors, %3%4 MB (limits 3 and 5 MB)")
                     .arg(fdGrowth >= 0 ? "+" : "")
                     .arg(fdGrowth)
                     .arg(rssGrowth >= 0 ? "+" : "")
                     .arg(rssGrowth, 0, 'f', 1);
    }

    std::printf("\nsoak summary (seed %llu)\n", static_cast<unsigned long long>(seed));
    std::printf("runs: %d%s\n", totals.runs, g_stop ? " (stopped by a signal)" : "");
    for (int i = 0; i < kFaults; ++i)
        std::printf("  %-40s %d\n", kKinds[std::size_t(i)].name, totals.drawn[std::size_t(i)]);
    std::printf("  signals that came before the program's handlers: %d; after its end: %d\n",
                totals.signalsBeforeHandler, totals.signalsAfterEnd);
    if (totals.readOnlySkipped)
        std::printf("  read-only faults skipped (cannot run as nobody): %d\n",
                    totals.readOnlySkipped);
    std::printf("records checked in DL.dat: %lld; archive: %lld records from %lld downloads\n",
                totals.recordsChecked, soak.archivedRecords(), soak.archivedDownloads());
    std::printf("records lost: %lld (target 0)\n", totals.recordsLost);
    std::printf("failures: %d, and %d of the windows' downloads\n", totals.failures,
                windowsFailures);
    std::printf("windows' downloads in this process: %lld; open descriptors %s; resident memory "
                "%s MB; %s%s\n",
                qint64(samples.size()), qPrintable(trend(samples, true)),
                qPrintable(trend(samples, false)), qPrintable(growth), grew ? " GREW" : "");
    std::printf("pseudo-terminals on the machine (other programs' too): %lld before, %lld after\n",
                qint64(ptysBefore), qint64(pseudoTerminals()));
    std::printf("wall time: %.1f s (%.2f s a run); load %s\n", wall.elapsed() / 1000.0,
                totals.runs ? wall.elapsed() / 1000.0 / totals.runs : 0.0,
                qPrintable(loadAverage()));
    std::fflush(stdout);
    if (g_stop)
        return 130;
    return totals.failures || windowsFailures || grew || totals.recordsLost ? 1 : 0;
}

#endif
