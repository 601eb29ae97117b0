#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

// The faults and the log size a run starts with (see usage() in main.cpp).
struct Faults
{
    bool silent = false;
    std::set<std::string> reject;
    std::set<std::string> wrongEcho;
    int verdictDelayMs = 0;
    // 1-based record that carries a "?" in a field; 0 for none.
    int questionInRecord = 0;
    // Records sent before the line goes dead in the middle of a download; -1 for never.
    int hangupAfter = -1;
    // Added to the number the count line of a download announces: an instrument whose count
    // line does not match the records it then sends.
    int countDelta = 0;
    // A download's preamble without its "SN=" line: an instrument that names itself only in its
    // settings block.
    bool noSerialLine = false;
};

// A piece of output. The delay runs from the moment the previous piece has been written; a
// hang-up piece ends the run once everything before it has reached the other side.
struct Segment
{
    std::string bytes;
    int delayMs = 0;
    bool hangup = false;
};

inline constexpr int kMaxRecords = 32767;

// The instrument's side of the protocol: settings, clock and logged records, and the reply to
// each command line. No I/O of its own, so the replies are the same on any transport.
class Instrument
{
  public:
    // now() is the computer's time; the instrument's clock runs at an offset from it.
    Instrument(
        Faults faults, int records, std::uint64_t seed,
        std::function<std::time_t()> now = [] { return std::time(nullptr); });

    // One command line as received, without its CR. Every sent line and every received command
    // is also handed to the log sink, if one is set.
    std::vector<Segment> handle(const std::string &line);

    std::function<void(const std::string &)> log;

    int recordCount() const { return static_cast<int>(m_records.size()); }

    // From now on "gd" is answered with these lines, each as it stands and ended by CR LF, in
    // place of the log's preamble, count line and records, and then "O": a given download
    // replayed byte for byte. The download faults do not apply to it.
    void replaceDownload(std::vector<std::string> lines) { m_replacedDownload = std::move(lines); }

  private:
    struct Settings
    {
        std::string sn = "SIM0000001-01";
        std::string sp[2] = {"35.000", "139.000"};
        std::string up[3] = {"0.00000", "0.00000", "0.00000"};
        std::string dn[3] = {"0.00000", "0.00000", "0.00000"};
        std::string upGain[3] = {"1.00000", "1.00000", "1.00000"};
        std::string dnGain[3] = {"1.00000", "1.00000", "1.00000"};
        std::string wt[3] = {"1.00000", "1.00000", "1.00000"};
        std::string cm[2] = {"1", "500"};
        std::string ca = "c", ap = "30", lp = "30", lv = "10000", th = "70000", lx = "1.00000";
        std::string ll = "0", la = "30", lb = "39300";
        std::string re = "0", cs = "0", ai = "0", sm = "0", av = "1";
    };

    bool apply(const std::string &word, const std::string &args);
    bool setClock(const std::vector<std::string> &values, bool date);
    std::string conditionBlock();
    std::vector<Segment> download();
    std::string makeRecord(int number, std::time_t when, const std::string &formula) const;
    std::time_t instrumentTime() const;
    std::string line(const std::string &text);

    Faults m_faults;
    std::uint64_t m_seed;
    std::function<std::time_t()> m_now;
    Settings m_settings;
    // Seconds between the instrument's clock and the computer's local time.
    std::int64_t m_clockOffset = 0;
    std::vector<std::string> m_records;
    std::optional<std::vector<std::string>> m_replacedDownload;
    int m_offsetRuns = 0;
};

} // namespace sim
