#include "instrumentlink.h"

#include "clocktext.h"
#include "conditionline.h"
#include "linecounters.h"
#include "qtserialcontrol.h"
#include "serialcontrol.h"

#include "core/appstate.h"
#include "core/blanks.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/progress.h"
#include "core/prompts.h"
#include "core/statusline.h"
#include "files/downloadgrammar.h"
#include "files/fileerror.h"
#include "files/textfile.h"

#include <QFile>
#include <QLocale>

#include <array>
#include <cmath>
#include <optional>

namespace {

constexpr int kEchoWaitMs = 30 * 1000;
constexpr int kAckWaitMs = 30 * 1000;
constexpr int kReadOutWaitMs = 60 * 1000;
// The download gives up after this long without a character: a full instrument at 9,600 baud
// streams for well over an hour, so the limit is on silence, not on the whole transfer.
constexpr qint64 kDownloadSilenceMs = 8 * 60 * 1000;
constexpr int kMaxReadOutLines = 26;
constexpr qint64 kEventSliceMs = 10;
// Nothing the instrument sends may grow a line without bound; the file layer cuts lines there too.
constexpr qsizetype kMaxLineChars = TextFileReader::kMaxLineChars;
// The classic "device I/O error": DL.dat opened but a write to it failed (a full disk, a device
// gone); failed opens take their numbers from FileError.
constexpr int kWriteFailed = 57;

const QString kReady = QStringLiteral("Ready");
const QString kPortReady = QStringLiteral("　Ready　");
const QString kDownloading = QStringLiteral("計測データ受信中...");
const QString kReadOutTimeout = QStringLiteral("測定器設定の受信 通信タイムアウト");
const QString kReadOutError = QStringLiteral("測定器設定の受信 通信エラー");
const QString kDownloadStopped = QStringLiteral("計測データ受信 中断");

// A read returns one character; should a layer ever hand out CR and LF together, it is still the
// end of the line.
bool isLineEnd(const QString &piece)
{
    return piece == QLatin1String("\r") || piece == QLatin1String("\r\n");
}

// A conversion to a 16-bit integer that rounds half to even and refuses what is not a number
// (error 13) or does not fit (error 6), as the port number and the bar maximum need.
std::optional<int> toInt16(const QString &text, int *error = nullptr)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(trimBlanks(text), &ok);
    if (!ok || !std::isfinite(value)) {
        if (error)
            *error = SerialError::TypeMismatch;
        return std::nullopt;
    }
    const double rounded = std::nearbyint(value);
    if (rounded < -32768 || rounded > 32767) {
        if (error)
            *error = SerialError::Overflow;
        return std::nullopt;
    }
    return static_cast<int>(rounded);
}

QString joinValues(std::initializer_list<QString> values)
{
    return QStringList(values).join(QLatin1Char(','));
}

} // namespace

InstrumentLink::InstrumentLink(Environment &env, AppState &state, StatusLine &status,
                               SerialControl &comm, PanelAccess panel)
    : m_env(env), m_state(state), m_status(status), m_comm(comm), m_panel(std::move(panel))
{
    m_onComm = QObject::connect(&m_comm, &SerialControl::commEventRaised, &m_comm,
                                [this] { onCommEvent(); });
}

InstrumentLink::~InstrumentLink()
{
    QObject::disconnect(m_onComm);
}

void InstrumentLink::setStatus(const QString &text)
{
    m_status.show(text);
}

bool InstrumentLink::nextPoll(const Deadline &deadline, int &polls, int pauseMs)
{
    m_env.clock.doEvents();
    m_env.clock.sleep(pauseMs);
    if (deadline.expired())
        return false;
    // The counter is tested before it is counted up, so the first dot follows the 22nd poll and
    // every further one 21 polls later.
    if (polls > 20) {
        m_status.appendDot();
        polls = 0;
    }
    ++polls;
    return true;
}

void InstrumentLink::traceFailure(const QString &text)
{
    if (traceSink)
        traceSink(text);
}

// ---- Port ----

Outcome InstrumentLink::openPort()
{
    setStatus(QStringLiteral("　通信ポートオープン　"));
    m_env.clock.doEvents();
    m_status.pause(500);

    // Every step runs even after one failed; the last failure is the one reported.
    int failure = 0;
    auto note = [&failure](int error) {
        if (error)
            failure = error;
    };
    const CommSettings &comm = m_state.comm;
    int conversion = 0;
    if (const std::optional<int> port = toInt16(comm.PTN, &conversion))
        note(m_comm.setCommPort(*port));
    else
        note(conversion);
    note(m_comm.setSettings(joinValues({comm.DTV, comm.PCK, comm.DBL, comm.SBL})));
    note(m_comm.setInputLen(1));
    note(m_comm.setDTREnable(true));
    note(m_comm.setRTSEnable(true));
    note(m_comm.setRThreshold(1));
    note(m_comm.setSThreshold(1));
    note(m_comm.setPortOpen(true));

    if (failure) {
        // The designed text first; what the control knows beyond the number (which process
        // holds the port) on a line of its own below it.
        QString text = QStringLiteral("Error : <COM") + comm.PTN + QStringLiteral("> ") +
                       QString::number(failure);
        if (const QString detail = m_comm.openFailureDetail(); !detail.isEmpty())
            text += QLatin1Char('\n') + detail;
        m_env.prompts.message(text);
        return Outcome::failure(Outcome::Kind::PortFailed, text, failure);
    }
    setStatus(kPortReady);
    return Outcome::success();
}

Outcome InstrumentLink::closePort()
{
    setStatus(QStringLiteral("　通信ポートクローズ　"));
    m_env.clock.doEvents();
    m_status.pause(500);
    if (m_comm.portOpen())
        m_comm.setPortOpen(false);
    setStatus(kPortReady);
    return Outcome::success();
}

void InstrumentLink::onCommEvent()
{
    const char *text = lineErrorText(m_comm.commEvent());
    if (!text)
        return;
    setStatus(QStringLiteral("Com") + m_state.comm.PTN + QStringLiteral(" : ") +
              QLatin1String(text));
    m_env.clock.doEvents();
    m_status.pause(2000);
}

// ---- Transaction ----

void InstrumentLink::send(const QString &command)
{
    if (stopped())
        return;
    m_comm.clearInBuffer();
    m_comm.output(command + QLatin1Char('\r'));
}

Outcome InstrumentLink::checkEcho(const QString &ecmd)
{
    const Deadline deadline(m_env.clock, kEchoWaitMs);
    QString echo;
    while (!stopped()) {
        if (m_comm.inBufferCount() > 0) {
            const QString piece = m_comm.input();
            if (isLineEnd(piece)) {
                if (echo == ecmd)
                    return Outcome::success();
                const QString text = QStringLiteral("Echo ?") + echo;
                traceFailure(text);
                return Outcome::failure(Outcome::Kind::WrongEcho, text);
            }
            echo += piece;
        } else if (!m_comm.portOpen()) {
            return Outcome::failure(Outcome::Kind::TimedOut, QString());
        }
        m_env.clock.doEvents();
        m_env.clock.sleep(10);
        if (deadline.expired())
            return Outcome::failure(Outcome::Kind::TimedOut, QString());
    }
    return Outcome::failure(Outcome::Kind::Stopped, QString());
}

int InstrumentLink::waitForAck()
{
    const Deadline deadline(m_env.clock, kAckWaitMs);
    int polls = 0;
    while (!stopped()) {
        if (m_comm.inBufferCount() > 0) {
            const QString piece = m_comm.input();
            if (piece == QLatin1String("?"))
                return 2;
            if (piece == QLatin1String("O"))
                return 0;
        } else if (!m_comm.portOpen()) {
            return 1;
        }
        if (!nextPoll(deadline, polls, 50))
            return 1;
    }
    return 1;
}

int InstrumentLink::transact(const QString &command)
{
    send(command);
    checkEcho(command);
    return waitForAck();
}

namespace {
Outcome::Kind verdictKind(int code)
{
    return code == 2 ? Outcome::Kind::Rejected : Outcome::Kind::TimedOut;
}
} // namespace

Outcome InstrumentLink::reportFailure(int code, const QString &text)
{
    if (stopped())
        return Outcome::failure(Outcome::Kind::Stopped, text);
    m_env.prompts.message(text);
    traceFailure(text);
    return Outcome::failure(verdictKind(code), text);
}

Outcome InstrumentLink::simpleCommand(const QString &word, const QString &name)
{
    setStatus(name);
    const int code = transact(word);
    Outcome outcome;
    if (code == 0)
        setStatus(name + QStringLiteral("...完了"));
    else
        outcome = reportFailure(code, name + (code == 1 ? QStringLiteral(" 通信タイムアウト")
                                                        : QStringLiteral(" 通信エラー")));
    m_status.pause(500);
    setStatus(kReady);
    return outcome;
}

Outcome InstrumentLink::startMeasurement()
{
    return simpleCommand(QStringLiteral("ms"), QStringLiteral("計測スタート"));
}

Outcome InstrumentLink::clearData()
{
    return simpleCommand(QStringLiteral("cc"), QStringLiteral("データクリア"));
}

Outcome InstrumentLink::measureOffset()
{
    return simpleCommand(QStringLiteral("of"), QStringLiteral("オフセット測定"));
}

Outcome InstrumentLink::resetSettings()
{
    return simpleCommand(QStringLiteral("ac"), QStringLiteral("設定初期化"));
}

// ---- Read-out ----

Outcome InstrumentLink::readSettings()
{
    setStatus(QStringLiteral("測定器設定の受信"));
    send(QStringLiteral("gc"));
    checkEcho(QStringLiteral("gc"));
    const int code = receiveSettings();
    Outcome outcome;
    if (code == 0) {
        if (m_panel.showRecord)
            m_panel.showRecord();
        setStatus(QStringLiteral("測定器設定の受信...完了"));
    } else {
        // No box: the design leaves a failed read-out to the trace and the record as it came.
        outcome = Outcome::failure(stopped() ? Outcome::Kind::Stopped : verdictKind(code),
                                   code == 1 ? kReadOutTimeout : kReadOutError);
        traceFailure(outcome.text);
    }
    m_env.clock.doEvents();
    m_status.pause(60);
    setStatus(kReady);
    return outcome;
}

int InstrumentLink::receiveSettings()
{
    const Deadline deadline(m_env.clock, kReadOutWaitMs);
    QString line;
    int lines = 0;
    int polls = 0;
    while (!stopped()) {
        if (m_comm.inBufferCount() > 0) {
            const QString piece = m_comm.input();
            if (isLineEnd(piece)) {
                if (line == QLatin1String("O"))
                    return 0;
                parseConditionLine(m_state.cond, line);
                ++lines;
                line.clear();
            } else {
                if (piece == QLatin1String("?") || lines > kMaxReadOutLines)
                    return 2;
                if (!piece.isEmpty() && piece.at(0).unicode() >= 16 && line.size() < kMaxLineChars)
                    line += piece;
            }
        } else if (!m_comm.portOpen()) {
            return 1;
        }
        if (!nextPoll(deadline, polls, 5))
            return 1;
    }
    return 1;
}

// ---- Write ----

Outcome InstrumentLink::writeSettings()
{
    const QString base = QStringLiteral("測定器設定の送信");
    setStatus(base);
    if (m_panel.takeRecord)
        m_panel.takeRecord();
    setStatus(base + QStringLiteral(".."));

    // The eight commands in sending order, with the dots shown before each (0: none).
    struct Step
    {
        const char *word;
        std::array<QString Condition::*, 3> fields;
        std::array<int, 2> dots;
    };
    static constexpr Step steps[] = {
        {"du", {&Condition::DU1, &Condition::DU2, &Condition::DU3}, {0, 0}},
        {"dd", {&Condition::DD1, &Condition::DD2, &Condition::DD3}, {0, 0}},
        {"wt", {&Condition::WT1, &Condition::WT2, &Condition::WT3}, {4, 0}},
        {"cm", {&Condition::CM1, &Condition::CM2, nullptr}, {5, 0}},
        {"ll", {&Condition::LL, nullptr, nullptr}, {7, 8}},
        {"la", {&Condition::LA, nullptr, nullptr}, {9, 0}},
        {"lb", {&Condition::LB, nullptr, nullptr}, {10, 0}},
        {"ca", {&Condition::CA, nullptr, nullptr}, {0, 0}},
    };

    QStringList failures;
    int lastCode = 0;
    for (const Step &step : steps) {
        for (const int dots : step.dots) {
            if (dots == 0)
                continue;
            m_env.clock.doEvents();
            setStatus(base + QString(dots, QLatin1Char('.')));
        }
        // Built at its turn: a value dialog closed during an earlier wait has changed the record.
        QStringList values;
        for (QString Condition::*field : step.fields)
            if (field)
                values << m_state.cond.*field;
        const QString command =
            QLatin1String(step.word) + QLatin1Char(' ') + values.join(QLatin1Char(','));
        if (const int code = transact(command); code != 0) {
            lastCode = code;
            const QString failure = QStringLiteral("設定送信エラー:") + command;
            traceFailure(failure);
            failures << failure;
        }
    }

    Outcome outcome;
    if (failures.isEmpty()) {
        setStatus(base + QStringLiteral("............完了"));
    } else if (stopped()) {
        outcome = Outcome::failure(Outcome::Kind::Stopped, failures.join(QLatin1Char('\n')));
    } else {
        // The user must learn which settings the instrument did not take; a "完了" would hide it.
        outcome = Outcome::failure(verdictKind(lastCode), failures.join(QLatin1Char('\n')));
        m_env.prompts.message(outcome.text);
    }
    m_env.clock.doEvents();
    m_status.pause(500);
    setStatus(kReady);
    return outcome;
}

// ---- Clock ----

// A value that does not read as a date or time is not sent; it counts as a rejected command.
Outcome InstrumentLink::sendClockCommand(const QString &command, bool readable)
{
    const int code = readable ? transact(command) : 2;
    if (code == 0)
        return Outcome::success();
    return reportFailure(code, code == 1 ? QStringLiteral("測定器時刻合わせ 通信タイムアウト")
                                         : QStringLiteral("測定器時刻合わせ 通信エラー"));
}

Outcome InstrumentLink::setClock()
{
    setStatus(QStringLiteral("測定器時刻合わせ"));

    if (!m_panel.dateBoxText || m_panel.dateBoxText().isEmpty())
        m_state.cond.SD = shortDateText(m_env.clock.now().date());
    const std::optional<QDate> date = readDate(m_state.cond.SD);
    const Outcome dateOutcome = sendClockCommand(
        QStringLiteral("sd ") + (date ? date->toString(QStringLiteral("yyyy,MM,dd")) : QString()),
        date.has_value());

    // Taken only now: the date transaction may have lasted a minute.
    if (!m_panel.timeBoxText || m_panel.timeBoxText().isEmpty())
        m_state.cond.ST = timeOfDayText(m_env.clock.now().time());
    const std::optional<QTime> time = readTime(m_state.cond.ST);
    const Outcome timeOutcome = sendClockCommand(
        QStringLiteral("st ") + (time ? time->toString(QStringLiteral("HH,mm,ss")) : QString()),
        time.has_value());
    if (timeOutcome.succeeded())
        setStatus(QStringLiteral("測定器時刻合わせ...完了"));

    m_status.pause(500);
    setStatus(kReady);
    // The last failure is the one the user saw last.
    return timeOutcome.succeeded() ? dateOutcome : timeOutcome;
}

// ---- Download ----

Outcome InstrumentLink::download()
{
    m_downloadCount = {};
    m_state.dataAcquired = true;

    if (m_env.makeProgress)
        m_progress = m_env.makeProgress(kDownloading);
    setStatus(kDownloading);

    QString failure;
    Outcome::Kind failureKind = Outcome::Kind::TimedOut;
    int failureNumber = 0;
    auto fileFailure = [&](int number) {
        failure = QStringLiteral("データファイル書き込みエラー. ") + QString::number(number);
        failureKind = Outcome::Kind::FileFailed;
        failureNumber = number;
    };

    // Once "gd" is sent the instrument streams its whole log, whether or not anything takes it,
    // and the next command would compete with that traffic. So nothing is sent unless the port is
    // open and DL.dat can take the lines. Nor is DL.dat emptied then: on a closed port nothing
    // can arrive, and the last good download must survive. The file is opened for appending,
    // which creates it if need be and keeps its content until the instrument's first line.
    const QString path = m_state.downloadFile();
    QFile file(path);
    std::optional<TextFileWriter> writer;
    if (!m_comm.portOpen())
        failure = kReadOutTimeout;
    else if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        fileFailure(FileError::forFailedOpen(path, true));

    if (failure.isEmpty()) {
        send(QStringLiteral("gd"));
        checkEcho(QStringLiteral("gd"));
        // A port that went away during the echo wait brings nothing more either; a stop then
        // keeps the last download, as nothing of this one has come yet.
        if (stopped())
            failure = kDownloadStopped;
        else if (!m_comm.portOpen() && m_comm.inBufferCount() == 0)
            failure = kReadOutTimeout;
        else
            writer.emplace(file);
    }
    if (writer) {
        // The last download is replaced only once the instrument has answered with a line: an
        // instrument that is switched off or answers "?" must not cost the user the records
        // already on disk.
        auto replaceFile = [&] {
            if (file.resize(0))
                return true;
            fileFailure(kWriteFailed);
            return false;
        };
        receiveDownload(*writer, failure, replaceFile, fileFailure);
    }

    Outcome outcome;
    if (!failure.isEmpty()) {
        // A failed download must not read as a finished one: its text stays, then "Ready".
        m_state.dataAcquired = false;
        if (failure == kDownloadStopped)
            failureKind = Outcome::Kind::Stopped;
        else if (failure == kReadOutError)
            failureKind = Outcome::Kind::Rejected;
        outcome = Outcome::failure(failureKind, failure, failureNumber);
        setStatus(failure);
        // Only a file failure has a box of its own; the others are left to the caller (the
        // settings window shows the status text, the launcher's one-shot download a box).
        if (failureKind == Outcome::Kind::FileFailed)
            m_env.prompts.message(failure);
        m_status.pause(5000);
    }

    writer.reset();
    file.close();
    m_progress.reset();
    if (failure.isEmpty() && m_downloadCount.endedShort) {
        // The instrument ended early: the user must be able to read how many records came, so
        // this text stays longer than the designed flash of the complete one.
        setStatus(QStringLiteral("計測データ受信...完了 %1 / %2 件")
                      .arg(m_downloadCount.received)
                      .arg(m_downloadCount.announced));
        m_status.pause(2000);
    } else {
        if (failure.isEmpty())
            setStatus(QStringLiteral("計測データ受信...完了"));
        m_status.pause(100);
    }
    setStatus(kReady);
    return outcome;
}

void InstrumentLink::receiveDownload(TextFileWriter &writer, QString &failure,
                                     const std::function<bool()> &replaceFile,
                                     const std::function<void(int)> &fileFailure)
{
    QString countText = QStringLiteral("0");
    double count = 0;
    // Events run at every line end and whenever the loop waits; while a long line streams in,
    // at least every kEventSliceMs. Once per character would cost more than the line delivers.
    qint64 lastEvents = m_env.clock.monotonicMs();
    qint64 lastHeard = lastEvents;
    auto letEventsRun = [&] {
        m_env.clock.doEvents();
        lastEvents = m_env.clock.monotonicMs();
    };
    QString line;
    bool records = false;
    bool replaced = false;
    bool endedByInstrument = false;
    int counter = 0;

    while (failure.isEmpty()) {
        if (stopped()) {
            failure = kDownloadStopped;
            break;
        }
        if (m_comm.inBufferCount() > 0) {
            const QString piece = m_comm.input();
            if (isLineEnd(piece)) {
                if (!line.isEmpty() && !replaced) {
                    if (!replaceFile())
                        break;
                    replaced = true;
                    m_downloadCount.replaced = true;
                }
                if (line == QLatin1String("O")) {
                    endedByInstrument = true;
                    break;
                }
                if (!line.isEmpty()) {
                    // Each line goes to the file whole as it completes, so a download that ends
                    // early, however, leaves every complete line and no part of one.
                    writer.writeLine(line);
                    if (!writer.flush()) {
                        fileFailure(kWriteFailed);
                        break;
                    }
                    if (m_progress)
                        m_progress->lineReceived();
                }
                if (DownloadGrammar::isCountLine(line)) {
                    countText = DownloadGrammar::countText(line);
                    count = DownloadGrammar::countValue(countText);
                    setStatus(kDownloading + QStringLiteral("0 / ") + countText);
                    if (const std::optional<int> max = toInt16(countText); max && m_progress)
                        m_progress->setMax(*max);
                    records = true;
                    counter = 0;
                } else if (records) {
                    if (m_progress)
                        m_progress->setValue(counter);
                    setStatus(kDownloading + QString::number(counter) + QStringLiteral(" / ") +
                              countText);
                    ++counter;
                }
                letEventsRun();
                line.clear();
            } else if (piece == QLatin1String("\n")) {
                // never part of a line
            } else if (piece == QLatin1String("?")) {
                failure = kReadOutError;
                break;
            } else if (line.size() < kMaxLineChars) {
                line += piece;
            }
            lastHeard = m_env.clock.monotonicMs();
            if (lastHeard - lastEvents >= kEventSliceMs)
                letEventsRun();
        } else {
            const qint64 silentMs = m_env.clock.monotonicMs() - lastHeard;
            if (silentMs >= kDownloadSilenceMs || !m_comm.portOpen()) {
                failure = kReadOutTimeout;
                break;
            }
            // Nothing waits: sleep in the event loop until a character, an event or the limit.
            m_env.clock.waitForEvents(
                static_cast<int>(qMax<qint64>(1, kDownloadSilenceMs - silentMs)));
            lastEvents = m_env.clock.monotonicMs();
        }
        if (count < 0 || counter > count)
            break;
    }
    if (records) {
        DownloadCount &c = m_downloadCount;
        c.counted = true;
        c.announced = count >= 0 && count < 1e15 ? static_cast<qint64>(count) : 0;
        c.received = qMax(0, counter - 1);
        c.endedShort = failure.isEmpty() && endedByInstrument && c.received < c.announced;
    }
    m_downloadCount.endSeen = endedByInstrument;
}

Outcome InstrumentLink::confirmDownloadEnd()
{
    if (m_downloadCount.endSeen)
        return Outcome::success();
    const QString more = QStringLiteral("件数の行より多くの記録があります");
    const qint64 start = m_env.clock.monotonicMs();
    QString line;
    while (!stopped()) {
        if (m_comm.inBufferCount() > 0) {
            const QString piece = m_comm.input();
            if (piece == QLatin1String("?"))
                return Outcome::failure(Outcome::Kind::Rejected, more);
            if (isLineEnd(piece)) {
                if (line == QLatin1String("O")) {
                    m_downloadCount.endSeen = true;
                    return Outcome::success();
                }
                if (!line.isEmpty())
                    return Outcome::failure(Outcome::Kind::Rejected, more);
            } else if (piece != QLatin1String("\n") && line.size() < kMaxLineChars) {
                line += piece;
            }
            continue;
        }
        const qint64 waited = m_env.clock.monotonicMs() - start;
        if (waited >= kAckWaitMs || !m_comm.portOpen())
            return Outcome::failure(Outcome::Kind::TimedOut,
                                    QStringLiteral("受信の終わりの \"O\" が来ません"));
        m_env.clock.waitForEvents(static_cast<int>(kAckWaitMs - waited));
    }
    return Outcome::failure(Outcome::Kind::Stopped, kDownloadStopped);
}
