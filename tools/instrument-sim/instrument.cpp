/*
 * Simulates an instrument that answers text commands. The constructor fills a log of generated
 * records. handle takes one received line and returns the Segments to send back, each reply
 * starting with an echo of that line. Setters are validated and stored in m_settings by apply,
 * while sd and st only store m_clockOffset, measured against the host's local wall-clock time. gc
 * reports every setting as a condition block, and gd sends the header and records. m_faults bends
 * these replies: silence, wrong echoes, refusals, delays, a skewed count, a missing serial line, a
 * "?" field, or a hangup in the middle of a record. Every complete line passes through line, which
 * logs it and adds CRLF.
 */
#include "instrument.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace sim {

namespace {

// "測定データ表　（シミュレータ）" in code page 932. The second bytes of 表 (0x5C, a backslash) and
// of the full-width blank (0x40, "@") read as ASCII to a reader that splits double-byte characters.
const std::string kJapaneseTitle =
    "\x91\xaa\x92\xe8\x83\x66\x81\x5b\x83\x5e\x95\x5c\x81\x40\x81\x69\x83\x56\x83\x7e\x83\x85"
    "\x83\x8c\x81\x5b\x83\x5e\x81\x6a";

// There are twenty-four tab-separated names, matching the twenty-four fields makeRecord writes, in
// the same order.
const char *const kColumns = "No.\tID\tDATE\tTIME\tUP-G\tDN-G\tUP-R\tDN-R\tUP-IR\tDN-IR\tG\tR\tIR\t"
                             "LAT\tNorS\tLON\tEorW\tALT\tSUN-ALT\tG[NDVI]\tL[COLOR]\tCALC\tSMPL-N\t"
                             "SYS.PARA";

// 2013/04/01 09:00:00, the first logged record of a fresh run.
constexpr std::time_t kFirstRecordTime = 1364806800;
// Record n is stamped kFirstRecordTime + (n - 1) * 120 seconds.
constexpr int kRecordSpacingSeconds = 120;

// splitmix64: small, fast and the same on every platform, so a seed names one log.
class Random
{
  public:
    explicit Random(std::uint64_t state) : m_state(state) {}
    double next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        // The top 53 bits divided by 2^53 give a value in [0, 1) that can never reach 1.
        return static_cast<double>(z >> 11) / static_cast<double>(1ULL << 53);
    }
    // The result lies in [low, high).
    double between(double low, double high) { return low + (high - low) * next(); }

  private:
    std::uint64_t m_state;
};

std::vector<std::string> split(const std::string &text, char separator)
{
    // The result always has at least one part. Empty text gives one empty string, and "a,,b" gives
    // "a", "" and "b".
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

bool isDigits(const std::string &text)
{
    // Only ASCII digits count, so signs, dots and blanks all fail.
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// An optional sign, digits and at most one dot are accepted: ".5" and "5." pass, while ".", "-"
// and "1.2.3" fail, since the part after the first dot must be plain digits.
bool isNumber(const std::string &text)
{
    std::string body = text;
    if (!body.empty() && (body[0] == '-' || body[0] == '+'))
        body.erase(0, 1);
    const auto dot = body.find('.');
    if (dot == std::string::npos)
        return isDigits(body);
    const std::string whole = body.substr(0, dot), fraction = body.substr(dot + 1);
    return (whole.empty() || isDigits(whole)) && (fraction.empty() || isDigits(fraction)) &&
           !(whole.empty() && fraction.empty());
}

bool allNumbers(const std::vector<std::string> &values, std::size_t count)
{
    // The count must match exactly, so "1,2" for a three-value setter fails.
    if (values.size() != count)
        return false;
    for (const auto &value : values) {
        if (!isNumber(value))
            return false;
    }
    return true;
}

std::string format(const char *pattern, double value)
{
    char buffer[64];
    // snprintf cuts longer results to 63 characters.
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

std::string join(const std::string *values, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + values[i];
    return text;
}

std::string dateText(const std::tm &t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return text;
}

std::string timeText(const std::tm &t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::tm brokenDown(std::time_t naive)
{
    std::tm fields{};
    // gmtime_r applies no zone shift, so a naive count turns back into the same wall-clock fields.
    gmtime_r(&naive, &fields);
    return fields;
}

// The local wall-clock time as a count of seconds that has no time zone, so the instrument's
// clock can be kept as a plain offset from it.
std::time_t naiveLocal(std::time_t t)
{
    std::tm fields{};
    localtime_r(&t, &fields);
    // localtime_r then timegm keeps the local fields but drops the zone. In a zone nine hours
    // ahead, the result is nine hours larger than t.
    return timegm(&fields);
}

} // namespace

Instrument::Instrument(Faults faults, int records, std::uint64_t seed,
                       std::function<std::time_t()> now)
    : m_faults(std::move(faults)), m_seed(seed), m_now(std::move(now))
{
    m_records.reserve(static_cast<std::size_t>(records));
    for (int number = 1; number <= records; ++number) {
        const std::time_t when = kFirstRecordTime + (number - 1) * kRecordSpacingSeconds;
        // Every record built here uses the formula held in m_settings.ca at construction.
        m_records.push_back(makeRecord(number, when, m_settings.ca));
    }
}

std::string Instrument::line(const std::string &text)
{
    // The log shows the text without its CRLF.
    if (log)
        log("< " + text);
    return text + "\r\n";
}

std::time_t Instrument::instrumentTime() const
{
    // setClock stores the offset, so the instrument's time advances with the host clock from
    // whatever it was set to.
    return naiveLocal(m_now()) + m_clockOffset;
}

std::vector<Segment> Instrument::handle(const std::string &received)
{
    if (log)
        log("> " + received);
    if (m_faults.silent)
        return {};

    const std::string word = received.substr(0, 2);
    const bool hasArgs = received.size() > 2;
    const bool wellFormed = !hasArgs || received[2] == ' ';
    // For "du 1,2,3" the word is "du" and args is "1,2,3". For "dux" the third character is not a
    // blank, so the line is not well formed.
    const std::string args = hasArgs ? received.substr(3) : std::string();

    std::string echo = received;
    if (m_faults.wrongEcho.count(word) && echo.size() >= 2)
        echo[1] = echo[1] == 'x' ? 'y' : 'x';
    std::vector<Segment> out{{line(echo)}};

    // Setters need their values; the other commands take none.
    static const std::set<std::string> setters = {"du", "dd", "wt", "cm", "ll",
                                                  "la", "lb", "ca", "sd", "st"};
    static const std::set<std::string> plain = {"ms", "cc", "of", "ac", "gc", "gd"};
    const bool known =
        wellFormed && (setters.count(word) ? hasArgs : plain.count(word) && !hasArgs);

    bool accepted = false;
    // A word listed in m_faults.reject is answered with "?" without being applied.
    if (known && !m_faults.reject.count(word)) {
        if (word == "gc") {
            // gc and gd return early because their own replies end with the O line.
            out.push_back({conditionBlock(), m_faults.verdictDelayMs});
            return out;
        }
        if (word == "gd") {
            for (auto &segment : download())
                out.push_back(std::move(segment));
            return out;
        }
        accepted = apply(word, args);
    }
    out.push_back({line(accepted ? "O" : "?"), m_faults.verdictDelayMs});
    return out;
}

bool Instrument::apply(const std::string &word, const std::string &args)
{
    const auto values = split(args, ',');
    // All values are checked before any is stored, so a bad list leaves the fields unchanged.
    auto setNumbers = [&](std::string *fields, std::size_t count) {
        if (!allNumbers(values, count))
            return false;
        for (std::size_t i = 0; i < count; ++i)
            fields[i] = values[i];
        return true;
    };

    Settings &s = m_settings;
    if (word == "du")
        return setNumbers(s.up, 3);
    if (word == "dd")
        return setNumbers(s.dn, 3);
    if (word == "wt")
        return setNumbers(s.wt, 3);
    if (word == "cm") {
        // Both cm values must be plain digits, with no sign or dot.
        if (values.size() != 2 || !isDigits(values[0]) || !isDigits(values[1]))
            return false;
        s.cm[0] = values[0];
        s.cm[1] = values[1];
        return true;
    }
    if (word == "ll")
        return setNumbers(&s.ll, 1);
    if (word == "la")
        return setNumbers(&s.la, 1);
    if (word == "lb")
        return setNumbers(&s.lb, 1);
    if (word == "ca") {
        // ca accepts exactly one lowercase letter from a to g.
        if (values.size() != 1 || values[0].size() != 1 || values[0][0] < 'a' || values[0][0] > 'g')
            return false;
        s.ca = values[0];
        return true;
    }
    if (word == "sd" || word == "st")
        return setClock(values, word == "sd");
    if (word == "ms") {
        if (recordCount() >= kMaxRecords)
            return false;
        // The new record takes the next number and the current instrument time, and uses the
        // formula set at that moment.
        m_records.push_back(makeRecord(recordCount() + 1, instrumentTime(), s.ca));
        return true;
    }
    if (word == "cc") {
        m_records.clear();
        return true;
    }
    if (word == "of") {
        // A dark reading gives small offsets; each run reads slightly different ones.
        Random random(m_seed ^
                      (0xD1B54A32D192ED03ULL * static_cast<std::uint64_t>(++m_offsetRuns)));
        for (auto *fields : {s.up, s.dn}) {
            for (int i = 0; i < 3; ++i)
                fields[i] = format("%.5f", random.between(0.0005, 0.0200));
        }
        return true;
    }
    if (word == "ac") {
        // ac restores every setting, but the records and the clock offset are separate members and
        // stay as they are.
        s = Settings{};
        return true;
    }
    return false;
}

bool Instrument::setClock(const std::vector<std::string> &values, bool date)
{
    if (values.size() != 3)
        return false;
    for (const auto &value : values) {
        // Each part must be one to four digits, so stoi below cannot fail or overflow.
        if (!isDigits(value) || value.size() > 4)
            return false;
    }
    const int a = std::stoi(values[0]), b = std::stoi(values[1]), c = std::stoi(values[2]);
    // Starting from the instrument's present fields lets a date change keep the time of day, and a
    // time change keep the date.
    std::tm fields = brokenDown(instrumentTime());
    if (date) {
        fields.tm_year = a - 1900;
        fields.tm_mon = b - 1;
        fields.tm_mday = c;
    } else {
        fields.tm_hour = a;
        fields.tm_min = b;
        fields.tm_sec = c;
    }
    const std::tm wanted = fields;
    const std::time_t naive = timegm(&fields);
    // timegm normalises 2013/02/30 to March; a date or time that moved was not a real one.
    const std::tm back = brokenDown(naive);
    // Hour 24 rolls into the next day in the same way, so it is refused too.
    if (back.tm_year != wanted.tm_year || back.tm_mon != wanted.tm_mon ||
        back.tm_mday != wanted.tm_mday || back.tm_hour != wanted.tm_hour ||
        back.tm_min != wanted.tm_min || back.tm_sec != wanted.tm_sec)
        return false;
    // Storing only the difference keeps the set time moving with the host clock.
    m_clockOffset = naive - naiveLocal(m_now());
    return true;
}

std::string Instrument::conditionBlock()
{
    const Settings &s = m_settings;
    const std::tm t = brokenDown(instrumentTime());
    std::string block;
    // Each setting gives one line, in this fixed order. The JST line is taken from the
    // instrument's clock.
    for (const std::string &text : {
             "SN=" + s.sn,
             "JST=" + dateText(t) + "," + timeText(t),
             "SP=" + join(s.sp, 2),
             "UPOFFSET=" + join(s.up, 3),
             "DNOFFSET=" + join(s.dn, 3),
             "UPGAIN=" + join(s.upGain, 3),
             "DNGAIN=" + join(s.dnGain, 3),
             "WT=" + join(s.wt, 3),
             "CM=" + join(s.cm, 2),
             "CA=" + s.ca,
             "AP=" + s.ap,
             "LP=" + s.lp,
             "LV=" + s.lv,
             "TH=" + s.th,
             "LX=" + s.lx,
             "LL=" + s.ll,
             "LA=" + s.la,
             "LB=" + s.lb,
             "RE=" + s.re,
             "CS=" + s.cs,
             "AI=" + s.ai,
             "SM=" + s.sm,
             "AV=" + s.av,
             std::string("VER=1.00 SIM"),
             std::string("O"),
         })
        block += line(text);
    return block;
}

std::vector<Segment> Instrument::download()
{
    std::string text;
    if (m_replacedDownload) {
        // A replaced download is sent verbatim followed by O, with no header and no faults applied
        // other than the delay.
        for (const std::string &given : *m_replacedDownload)
            text += line(given);
        text += line("O");
        return {{std::move(text), m_faults.verdictDelayMs}};
    }

    const int count = recordCount();
    text += line("INSTRUMENT SIMULATOR 1.00");
    text += line(kJapaneseTitle);
    if (!m_faults.noSerialLine)
        text += line("SN=" + m_settings.sn);
    // countDelta skews the announced count, but it is never printed below zero.
    text += line("DATA  " + std::to_string(std::max(0, count + m_faults.countDelta)));
    text += line(kColumns);

    // A hangupAfter of zero or more but below count limits the records sent. Otherwise all are
    // sent, and a hangup still follows below.
    const int sent =
        m_faults.hangupAfter >= 0 && m_faults.hangupAfter < count ? m_faults.hangupAfter : count;
    text.reserve(text.size() + static_cast<std::size_t>(sent) * 160);
    for (int i = 0; i < sent; ++i) {
        std::string record = m_records[static_cast<std::size_t>(i)];
        // questionInRecord counts from 1, matching record numbers.
        if (i + 1 == m_faults.questionInRecord) {
            // The altitude field, the 18th, turns into "?".
            auto fields = split(record, '\t');
            fields[17] = "?";
            record.clear();
            for (std::size_t f = 0; f < fields.size(); ++f)
                record += (f ? "\t" : "") + fields[f];
        }
        text += line(record);
    }

    std::vector<Segment> out;
    if (m_faults.hangupAfter >= 0) {
        // The line dies in the middle of the next record, which never gets its end.
        if (sent < count) {
            const std::string &next = m_records[static_cast<std::size_t>(sent)];
            const std::string half = next.substr(0, next.size() / 2);
            if (log)
                log("<| " + half);
            text += half;
        }
        if (log)
            log("! hangup");
        // No O line is sent in a hangup. It is replaced by an empty segment marked true.
        out.push_back({std::move(text), m_faults.verdictDelayMs});
        out.push_back({{}, 0, true});
        return out;
    }
    text += line("O");
    out.push_back({std::move(text), m_faults.verdictDelayMs});
    return out;
}

std::string Instrument::makeRecord(int number, std::time_t when, const std::string &formula) const
{
    // Each record is seeded by its number, so record n is the same whether built by the
    // constructor or by ms.
    Random random(m_seed * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(number));
    // Each down reading is a fraction of its up reading, so g, r and ir fall in 0.04–0.09,
    // 0.02–0.07 and 0.30–0.55. Reordering the draws changes every record for a seed.
    const double upG = random.between(18000, 22000), dnG = upG * random.between(0.04, 0.09);
    const double upR = random.between(20000, 25000), dnR = upR * random.between(0.02, 0.07);
    const double upIr = random.between(15000, 19000), dnIr = upIr * random.between(0.30, 0.55);
    const double g = dnG / upG, r = dnR / upR, ir = dnIr / upIr;
    const std::tm t = brokenDown(when);

    // For ir 0.40 and r 0.05, the index is 0.35 / 0.45 * 100 = 77.78. With g 0.05, the colour
    // figure is 0.40 / 0.05 * 10 = 80.00.
    const std::string fields[] = {
        std::to_string(number),
        std::to_string(number),
        dateText(t),
        timeText(t),
        format("%.1f", upG),
        format("%.1f", dnG),
        format("%.1f", upR),
        format("%.1f", dnR),
        format("%.1f", upIr),
        format("%.1f", dnIr),
        format("%.4f", g),
        format("%.4f", r),
        format("%.4f", ir),
        format("%.5f", random.between(35.6, 35.8)),
        "N",
        format("%.5f", random.between(139.6, 139.8)),
        "E",
        format("%.1f", random.between(20, 80)),
        format("%.1f", random.between(10, 70)),
        format("%.2f", (ir - r) / (ir + r) * 100),
        format("%.2f", ir / g * 10),
        formula,
        std::to_string(10),
        "0",
    };
    std::string record;
    for (const auto &field : fields)
        record += (record.empty() ? "" : "\t") + field;
    return record;
}

} // namespace sim
