// The simulated instrument: a pseudo-terminal that answers like the real instrument, linked as
// COM<n> in a folder so that the program (which looks for such an entry beside itself) uses it.
// It serves tests, demonstrations and anyone without the hardware at hand.

#include "instrument.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Exit status 2 covers a bad command line, a log or download file that cannot be opened, and a
// link that cannot be placed; 3 is used only when no pseudo-terminal opens; a normal end returns
// 0.
constexpr int kExitUsage = 2;
constexpr int kExitNoPty = 3;
// Characters past this length are discarded until the next CR, so a stream without CR cannot make
// the command buffer grow without bound.
constexpr std::size_t kMaxCommandLine = 4096;

// Set only by onSignal and tested in the main loop's condition; because the signals stay blocked
// outside ppoll, a signal is taken while ppoll waits, which then returns EINTR and lets the loop
// see the flag at once.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void onSignal(int)
{
    g_stop = 1;
}

struct Options
{
    std::string dir = ".";
    int port = 1;
    int records = 20;
    std::uint64_t seed = 1;
    // Zero means no pacing: Line writes as fast as the master accepts bytes.
    long baud = 0;
    std::string logPath;
    std::string downloadPath;
    sim::Faults faults;
};

void usage(std::FILE *to)
{
    std::fputs(
        "usage: tevra3-instrument-sim [options]\n"
        "  --dir DIR               folder in which to link the port (default: .)\n"
        "  --port N                link name COM<N> (default: 1)\n"
        "  --records N             records logged at start, 0 to 32767 (default: 20)\n"
        "  --seed S                seed of the generated records (default: 1)\n"
        "  --silent                never answer\n"
        "  --reject CMD            answer \"?\" to the command word CMD (repeatable)\n"
        "  --wrong-echo CMD        echo CMD garbled (repeatable)\n"
        "  --verdict-delay MS      wait MS milliseconds between echo and answer\n"
        "  --question-in-record K  record K carries a \"?\" when downloaded\n"
        "  --baud B                send at the pace of B baud (10 bits a character)\n"
        "  --hangup-after K        hang up in a download after K records (and half of the next)\n"
        "  --count-delta D         a download's count line announces D records more (or fewer)\n"
        "  --no-serial-line        a download's preamble has no SN= line\n"
        "  --download-file FILE    answer gd with the lines of FILE, byte for byte, then O\n"
        "  --log FILE              log received commands (\"> \") and sent lines (\"< \")\n"
        "Prints \"READY <pty> <link>\" once the port can be opened; SIGTERM or SIGINT ends it.\n",
        to);
}

// Accepts the whole text as one base-10 number within [low, high]; empty text, trailing characters
// as in "12x", overflow (errno set by strtol) and out-of-range values all fail, and out is written
// only on success.
bool toLong(const char *text, long low, long high, long &out)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno || end == text || *end || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Every option but the three flags takes the next argument as its value, whatever it looks like,
// so "--dir --silent" sets the folder to "--silent". A repeated single-value option keeps its last
// value, while --reject and --wrong-echo collect into sets, where duplicates collapse.
bool parseOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const bool flag = name == "--silent" || name == "--no-serial-line" || name == "--help";
        // A value-taking option given last, such as a trailing "--port", fails here before any
        // parsing.
        if (!flag && i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", name.c_str());
            return false;
        }
        const char *value = flag ? nullptr : argv[++i];
        long number = 0;
        // Captures value, name and number by reference, so each branch reads the parsed number
        // from number right after calling it.
        auto numeric = [&](long low, long high) {
            if (toLong(value, low, high, number))
                return true;
            std::fprintf(stderr, "%s: %s is not a number from %ld to %ld\n", name.c_str(), value,
                         low, high);
            return false;
        };
        if (name == "--help") {
            usage(stdout);
            std::exit(0);
        } else if (name == "--silent") {
            o.faults.silent = true;
        } else if (name == "--no-serial-line") {
            o.faults.noSerialLine = true;
        } else if (name == "--dir") {
            o.dir = value;
        } else if (name == "--log") {
            o.logPath = value;
        } else if (name == "--download-file") {
            o.downloadPath = value;
        } else if (name == "--reject") {
            o.faults.reject.insert(value);
        } else if (name == "--wrong-echo") {
            o.faults.wrongEcho.insert(value);
        } else if (name == "--port") {
            if (!numeric(1, 255))
                return false;
            o.port = static_cast<int>(number);
        } else if (name == "--records") {
            if (!numeric(0, sim::kMaxRecords))
                return false;
            o.records = static_cast<int>(number);
        } else if (name == "--seed") {
            // strtol limits the seed to LONG_MAX, so larger 64-bit seeds cannot be given.
            if (!numeric(0, LONG_MAX))
                return false;
            o.seed = static_cast<std::uint64_t>(number);
        } else if (name == "--verdict-delay") {
            if (!numeric(0, 3600000))
                return false;
            o.faults.verdictDelayMs = static_cast<int>(number);
        } else if (name == "--question-in-record") {
            // Starts at 1 because Faults uses 0 for no such record.
            if (!numeric(1, sim::kMaxRecords))
                return false;
            o.faults.questionInRecord = static_cast<int>(number);
        } else if (name == "--baud") {
            if (!numeric(50, 4000000))
                return false;
            o.baud = number;
        } else if (name == "--hangup-after") {
            // Zero is accepted: the line goes dead before the first record is complete.
            if (!numeric(0, sim::kMaxRecords))
                return false;
            o.faults.hangupAfter = static_cast<int>(number);
        } else if (name == "--count-delta") {
            if (!numeric(-sim::kMaxRecords, sim::kMaxRecords))
                return false;
            o.faults.countDelta = static_cast<int>(number);
        } else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return false;
        }
    }
    return true;
}

// The lines of a file as raw bytes: each ends at LF, with a CR before it dropped too, so the file
// may have been saved with either line end; a last line without an end counts as well.
bool readLines(const std::string &path, std::vector<std::string> &lines)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    // Splitting example: "a\r\nb" gives "a" and "b"; "a\n" gives only "a", since the loop stops at
    // the end of the text; "a\n\nb" keeps the empty middle line; an empty file gives no lines; a
    // CR inside a line is kept.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

// The link may replace only what an earlier simulator left behind: a dangling link or one to a
// pseudo-terminal. A link to anything else may be the user's own instrument port.
bool placeLink(const std::string &link, const std::string &target)
{
    struct stat info
    {
    };
    // When nothing exists at the link path, the code goes straight to symlink.
    if (lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            std::fprintf(stderr, "%s exists and is not a symbolic link; not replaced\n",
                         link.c_str());
            return false;
        }
        // readlink does not add a terminator; the zeroed buffer and the size one short of it leave
        // one in place.
        char old[PATH_MAX] = {};
        const ssize_t length = readlink(link.c_str(), old, sizeof old - 1);
        struct stat targetInfo
        {
        };
        // stat follows the link, so failure means its target is missing.
        const bool dangling = stat(link.c_str(), &targetInfo) != 0;
        // The length check rejects a failed readlink, whose buffer would still be all zeros.
        const bool pty = length > 0 && std::strncmp(old, "/dev/pts/", 9) == 0;
        if (!dangling && !pty) {
            std::fprintf(stderr, "%s links to %s, which is not a pseudo-terminal; not replaced\n",
                         link.c_str(), old);
            return false;
        }
        unlink(link.c_str());
    }
    // If the unlink above did not succeed, symlink fails here with EEXIST and the error is
    // reported.
    if (symlink(target.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "cannot link %s: %s\n", link.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Removes the link only while it still points at this run's pseudo-terminal, so a link placed
// meanwhile by another run is left in place.
void removeLink(const std::string &link, const std::string &target)
{
    char now[PATH_MAX] = {};
    const ssize_t length = readlink(link.c_str(), now, sizeof now - 1);
    if (length > 0 && target == now)
        unlink(link.c_str());
}

// pos counts the bytes already written; readyAt is set only when the segment reaches the front of
// the queue, so its delay runs from the end of the previous segment.
struct Pending
{
    sim::Segment segment;
    std::size_t pos = 0;
    std::optional<SteadyClock::time_point> readyAt;
};

// Output queue to the master side: main queues replies, pump writes them on time and at the baud
// pace, and the returned wait becomes the next ppoll timeout.
class Line
{
  public:
    Line(int master, int slave, long baud) : m_master(master), m_slave(slave), m_baud(baud) {}

    void queue(std::vector<sim::Segment> segments)
    {
        for (auto &segment : segments)
            m_pending.push_back({std::move(segment), 0, std::nullopt});
    }
    // A new command ends whatever answer is still going out, as the instrument does.
    std::size_t drop()
    {
        // The count of unsent bytes goes only to the log line in main.
        std::size_t bytes = 0;
        for (const auto &p : m_pending)
            bytes += p.segment.bytes.size() - p.pos;
        m_pending.clear();
        return bytes;
    }
    // True only after a write was refused, so main asks ppoll for POLLOUT just then.
    bool wantsWrite() const { return m_blocked; }
    bool hungUp() const { return m_hungUp; }

    // Sends what is due; returns how long to wait before calling again (-1: only when woken).
    int pump()
    {
        // Cleared on each call so POLLOUT is requested only while a write is actually being
        // refused.
        m_blocked = false;
        while (!m_pending.empty()) {
            Pending &head = m_pending.front();
            const auto now = SteadyClock::now();
            if (!head.readyAt)
                head.readyAt = now + std::chrono::milliseconds(head.segment.delayMs);
            if (now < *head.readyAt)
                return msUntil(*head.readyAt, now);
            // A hang-up segment is never popped; pump keeps returning drain waits until m_hungUp
            // is set, which ends main's loop.
            if (head.segment.hangup)
                return waitForDrain(now);
            // Finished segments are popped here, including ones with no bytes that only carry a
            // delay.
            if (head.pos == head.segment.bytes.size()) {
                m_pending.pop_front();
                continue;
            }
            std::size_t allowed = head.segment.bytes.size() - head.pos;
            if (m_baud > 0) {
                // At 9600 baud one character takes 10/9600 s, about 1.04 ms, so each write is
                // capped to what the line could have carried by now.
                const std::size_t due = dueBytes(now);
                if (due == 0)
                    return msUntil(m_lineFreeAt, now) + 1;
                allowed = std::min(allowed, due);
            }
            const ssize_t written = write(m_master, head.segment.bytes.data() + head.pos, allowed);
            if (written < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    m_blocked = true;
                    return -1;
                }
                m_hungUp = true;
                return -1;
            }
            head.pos += static_cast<std::size_t>(written);
            // The line is booked for written*10/baud seconds: 96 bytes at 9600 baud advance it by
            // 0.1 s.
            if (m_baud > 0)
                m_lineFreeAt += std::chrono::duration_cast<SteadyClock::duration>(
                    Seconds(static_cast<double>(written) * 10.0 / static_cast<double>(m_baud)));
        }
        // An empty queue needs no timer; only new input or a signal wakes the loop.
        return -1;
    }

  private:
    static int msUntil(SteadyClock::time_point when, SteadyClock::time_point now)
    {
        // Rounded up so ppoll does not wake early and spin; a time already past yields 0.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
        return static_cast<int>(std::max<long long>(0, ms));
    }

    // Characters a real line would have finished by now. A line left idle starts afresh, and
    // only a short stall is made up for, so the pace never runs above the baud rate for long.
    std::size_t dueBytes(SteadyClock::time_point now)
    {
        // Example: after 5 s idle at 9600 baud, m_lineFreeAt is pulled to now minus 20 ms, so due
        // is 0.02*960 = 19.2, truncated to 19, plus 1, giving 20 bytes.
        const auto catchUp = std::chrono::milliseconds(20);
        if (m_lineFreeAt < now - catchUp)
            m_lineFreeAt = now - catchUp;
        if (now < m_lineFreeAt)
            return 0;
        const double seconds = Seconds(now - m_lineFreeAt).count();
        // The +1 lets one byte go when the line has just become free and seconds is 0.
        return static_cast<std::size_t>(seconds * static_cast<double>(m_baud) / 10.0) + 1;
    }

    // Hanging up flushes what the other side has not read yet, so wait until it has taken every
    // byte before the hang-up (a few seconds at most).
    int waitForDrain(SteadyClock::time_point now)
    {
        if (!m_drainSince)
            m_drainSince = now;
        int waiting = 0;
        // FIONREAD on the slave reports bytes the program on the port has not read yet; if the
        // call fails, waiting stays 0 and counts as quiet.
        ioctl(m_slave, FIONREAD, &waiting);
        if (waiting > 0)
            m_quietPolls = 0;
        else
            ++m_quietPolls;
        // Three quiet checks in a row, 20 ms apart, mean the program has read everything; the 10 s
        // limit ends the wait even if it never reads.
        if (m_quietPolls >= 3 || now - *m_drainSince > std::chrono::seconds(10)) {
            m_hungUp = true;
            return -1;
        }
        return 20;
    }

    int m_master;
    int m_slave;
    long m_baud;
    std::deque<Pending> m_pending;
    // Starts at the clock's epoch; the first dueBytes call pulls it up to 20 ms before now.
    SteadyClock::time_point m_lineFreeAt{};
    bool m_blocked = false;
    bool m_hungUp = false;
    std::optional<SteadyClock::time_point> m_drainSince;
    int m_quietPolls = 0;
};

} // namespace

// Steps run in order: options, log file, download file, pseudo-terminal, link, signals,
// instrument, READY, then the loop until a signal or hang-up, and finally removal of the link.
int main(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        usage(stderr);
        return kExitUsage;
    }

    std::FILE *log = nullptr;
    if (!options.logPath.empty()) {
        log = std::fopen(options.logPath.c_str(), "wb");
        if (!log) {
            std::fprintf(stderr, "cannot write %s: %s\n", options.logPath.c_str(),
                         std::strerror(errno));
            return kExitUsage;
        }
    }

    std::vector<std::string> downloadLines;
    // The download file is read before any pseudo-terminal or link exists, so a bad file leaves
    // nothing behind.
    if (!options.downloadPath.empty() && !readLines(options.downloadPath, downloadLines))
        return kExitUsage;

    int master = -1, slave = -1;
    char ptyName[PATH_MAX] = {};
    if (openpty(&master, &slave, ptyName, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", std::strerror(errno));
        return kExitNoPty;
    }
    // The simulator keeps its own slave descriptor open: otherwise the master reports a hang-up
    // whenever no program has the port open, and a program's settings would not outlive it.
    termios raw{};
    // Raw mode on the slave stops the line discipline from echoing or translating CR and LF, so
    // the program sees exactly the bytes of each reply.
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    // A non-blocking master lets write in Line::pump return EAGAIN instead of stalling the loop
    // when the program does not read.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    const std::string link = options.dir + "/COM" + std::to_string(options.port);
    if (!placeLink(link, ptyName))
        return kExitUsage;

    sigset_t blocked, waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGHUP);
    // The previous mask is saved in waiting and given to ppoll, which unblocks the signals only
    // while it waits; a signal arriving between the g_stop check and ppoll is therefore not lost.
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    struct sigaction action
    {
    };
    // sa_flags stays zero, so there is no SA_RESTART and a signal interrupts ppoll.
    action.sa_handler = onSignal;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    // With SIGPIPE ignored, a write to a closed peer returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    sim::Instrument instrument(options.faults, options.records, options.seed);
    if (!options.downloadPath.empty())
        instrument.replaceDownload(std::move(downloadLines));
    if (log) {
        instrument.log = [log](const std::string &text) {
            std::fwrite(text.data(), 1, text.size(), log);
            std::fputc('\n', log);
        };
    }
    Line line(master, slave, options.baud);

    // Printed only once the link exists and the instrument is set up; the flush matters when
    // stdout is a pipe read by another process.
    std::printf("READY %s %s\n", ptyName, link.c_str());
    std::fflush(stdout);

    std::string command;
    int timeoutMs = -1;
    while (!g_stop && !line.hungUp()) {
        pollfd fd{master, POLLIN, 0};
        if (line.wantsWrite())
            fd.events |= POLLOUT;
        // Example: 1500 ms becomes {1 s, 500000000 ns}; with -1 the timespec is built but not
        // passed.
        timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        const int ready = ppoll(&fd, 1, timeoutMs < 0 ? nullptr : &timeout, &waiting);
        // EINTR returns to the loop condition, which then sees g_stop.
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && (fd.revents & POLLIN)) {
            char buffer[4096];
            // A failed or empty read gives got <= 0, and the loop below does not run.
            const ssize_t got = read(master, buffer, sizeof buffer);
            for (ssize_t i = 0; i < got; ++i) {
                const char c = buffer[i];
                // LF is ignored and only CR ends a command, so both CR and CR LF endings work,
                // while a bare LF ends nothing.
                if (c == '\n')
                    continue;
                if (c != '\r') {
                    if (command.size() < kMaxCommandLine)
                        command += c;
                    continue;
                }
                // A complete command first discards any reply still going out, then its own reply
                // is queued.
                const std::size_t dropped = line.drop();
                if (dropped && log)
                    std::fprintf(log, "! dropped %zu bytes\n", dropped);
                line.queue(instrument.handle(command));
                command.clear();
            }
            if (log)
                std::fflush(log);
        }
        // Called on every pass, including pure timeouts, so delays, pacing and the hang-up drain
        // keep moving.
        timeoutMs = line.pump();
    }

    removeLink(link, ptyName);
    if (log) {
        if (line.hungUp())
            std::fputs("! line closed\n", log);
        std::fclose(log);
    }
    close(master);
    close(slave);
    return 0;
}
