#pragma once

#include "core/outcome.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class AppState;
class Deadline;
class DownloadProgress;
class SerialControl;
class StatusLine;
class TextFileWriter;
struct Environment;

// What the instrument operations need of the settings window besides the state and the seams.
struct PanelAccess
{
    std::function<void()> showRecord;
    std::function<void()> takeRecord;
    // The date and time boxes (Text1, Text2) as the user sees them.
    std::function<QString()> dateBoxText;
    std::function<QString()> timeBoxText;
};

// Every operation on the instrument, as the settings window offers them to its callers. The logic
// lives here, apart from the window, so it is tested against a scripted serial control.
//
// The operations do not take the line guard: the window's entry points do, so that one serial
// operation runs at a time. Each wait polls the control, lets events run and pauses through the
// clock seam; a port that is not open (a failed open, a device that went away) ends a wait at
// once with that wait's time-out outcome. Texts go to the status line, which puts each one on
// screen before a fixed pause; the download's progress goes to the environment's progress display.
class InstrumentLink
{
  public:
    InstrumentLink(Environment &env, AppState &state, StatusLine &status, SerialControl &comm,
                   PanelAccess panel);
    ~InstrumentLink();

    // Each operation shows what it shows (boxes, status texts) and returns how it ended.
    Outcome openPort();
    Outcome closePort();
    Outcome startMeasurement();
    Outcome clearData();
    Outcome measureOffset();
    Outcome resetSettings();
    Outcome readSettings();
    Outcome writeSettings();
    Outcome setClock();
    Outcome download();

    // The transaction pieces, public for the tests. A wrong echo is traced and returned, but
    // the operations go on to the verdict, which decides.
    Outcome checkEcho(const QString &ecmd);
    // 0 accepted ("O"), 1 time-out, 2 rejected ("?").
    int waitForAck();
    // 0 the "O" line came, 1 time-out, 2 a "?" or more than 26 lines.
    int receiveSettings();
    void onCommEvent();
    void traceFailure(const QString &text);

    // Where traceFailure's texts go: nowhere unless someone listens (the tests do).
    std::function<void(const QString &)> traceSink;

    // Asked at every poll (a command-line run answers from its signal flag; the windows set
    // nothing). Once it says true, every wait ends at its next poll with its time-out outcome,
    // nothing more is sent, no failure is reported, and a download ends before the next
    // character with the lines it has completed kept in the download file.
    std::function<bool()> stopRequested;
    bool stopped() const { return stopRequested && stopRequested(); }

    // What the count line of the last download announced and how many records came. A download
    // that the instrument ended with "O" before the count was reached ends normally, as the
    // instrument decides, but it is short, and says so.
    struct DownloadCount
    {
        bool counted = false; // a count line came
        qint64 announced = 0;
        int received = 0;
        bool endedShort = false;
        // The instrument's closing "O" came (before or after the announced records).
        bool endSeen = false;
        // The instrument's first line came and DL.dat was emptied for this download: what the
        // file holds now is this download's (all of it, or its complete lines).
        bool replaced = false;
    };
    DownloadCount lastDownloadCount() const { return m_downloadCount; }

    // After a download that stopped at its announced count, reads on for the instrument's
    // closing "O" (the verdict's wait): Success when it comes next, Rejected when another record
    // or "?" comes instead (the count line announced fewer records than the instrument holds),
    // TimedOut when nothing decides. Nothing read is written anywhere. What a clear of the log
    // has to know: that every record the instrument holds has been read.
    Outcome confirmDownloadEnd();

    // The progress display while a download runs, else null.
    DownloadProgress *progress() const { return m_progress.get(); }

  private:
    void setStatus(const QString &text);
    // The tail of a verdict or read-out poll: events, the pause, the deadline (false once it is
    // reached) and the progress dots.
    bool nextPoll(const Deadline &deadline, int &polls, int pauseMs);
    void send(const QString &command);
    int transact(const QString &command);
    Outcome simpleCommand(const QString &word, const QString &name);
    // A failed verdict (1 time-out, 2 rejected) as an outcome with that text, shown in a box
    // unless the run was asked to stop.
    Outcome reportFailure(int code, const QString &text);
    Outcome sendClockCommand(const QString &command, bool readable);
    // The receive loop of a download; failure is set when it ends badly.
    // replaceFile empties DL.dat at the instrument's first line; false when it could not.
    void receiveDownload(TextFileWriter &writer, QString &failure,
                         const std::function<bool()> &replaceFile,
                         const std::function<void(int)> &fileFailure);

    Environment &m_env;
    AppState &m_state;
    StatusLine &m_status;
    SerialControl &m_comm;
    PanelAccess m_panel;
    QMetaObject::Connection m_onComm;
    std::unique_ptr<DownloadProgress> m_progress;
    DownloadCount m_downloadCount;
};
