#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>

class QFile;

// The serial line's traffic, for field support: "tevra3.serial", off by default, switched on with
// QT_LOGGING_RULES="tevra3.serial.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcSerialTraffic)

// The traffic of the serial line as lines of text, for the 「通信ログ」 window, the logging
// category and a trace file (--trace). One entry a line:
//
//   HH:mm:ss.zzz PORT > BYTES        bytes written to the port
//   HH:mm:ss.zzz PORT < BYTES        bytes read from the port
//   HH:mm:ss.zzz PORT open SETTINGS DEVICE
//   HH:mm:ss.zzz PORT open failed NUMBER DEVICE
//   HH:mm:ss.zzz PORT close
//   HH:mm:ss.zzz PORT line error NUMBER TEXT
//
// e.g. "12:34:56.789 COM1 > gd<CR>" and "12:34:56.812 COM1 < DATA  2<CR><LF>". The time is the
// computer's local time of the entry's last byte. PORT is the port as the settings name it
// (COM and its number), whatever device it leads to.
//
// BYTES are the bytes exactly, never interpreted: text that code page 932 defines shows as text
// (Japanese and half-width katakana included); a control character shows as its ASCII name in
// angle brackets (<CR>, <LF>, <ESC>, <NUL>, <DEL>, …); any other byte (one the code page does not
// define, a lead byte without its partner, a pair in the user-defined area) and "<" itself show
// as <0xNN>, so whatever stands in angle brackets is always a byte the line carried.
//
// Each direction is split into lines after a CR; a CR followed by LF ends one line with both.
// A line not ended yet is written as it stands when the port closes or the other direction (or
// an open, close or line error) comes next, so the order of the entries is the order on the line
// and a half line still shows.
class TrafficLog final : public QObject
{
    Q_OBJECT

  public:
    static constexpr int kKeptLines = 10000;

    // The process's one log, which QtSerialControl reports to.
    static TrafficLog &instance();

    TrafficLog();
    ~TrafficLog() override;

    // The one check on the hot path: false when nobody listens, no trace is written and the
    // category is off, so a caller formats and allocates nothing.
    bool wanted() const { return m_recording || lcSerialTraffic().isDebugEnabled(); }

    void sent(const QString &port, QByteArrayView bytes);
    void received(const QString &port, QByteArrayView bytes);
    void opened(const QString &port, const QString &settings, const QString &device);
    void openFailed(const QString &port, int number, const QString &device);
    // Writes what is left of both directions' lines first.
    void closed(const QString &port);
    void lineError(const QString &port, int number);

    // A listener (the window) holds the log on: while at least one does, lines are kept and
    // lineAdded is emitted.
    void listen();
    void stopListening();
    // The last kKeptLines lines since the first listener came, oldest first.
    QStringList lines() const { return m_lines; }

    // Writes every entry to path as it comes, UTF-8, one line ended by LF each, until
    // stopTrace(). Written straight, not replaced at the end: a run that hangs and is killed
    // still leaves what it said. False, with traceError() set, when the file cannot be created.
    bool startTrace(const QString &path);
    // False when a write to the trace failed at any point.
    bool stopTrace();
    QString traceError() const { return m_traceError; }

    // The time stamps come from here (tests give fixed times).
    void setTimeSource(std::function<QTime()> now) { m_now = std::move(now); }

    // The bytes as the log shows them (see above).
    static QString formatBytes(QByteArrayView bytes);

  signals:
    void lineAdded(const QString &line);

  private:
    struct Partial
    {
        QString port;
        QByteArray bytes;
        bool endedByCr = false;
        QTime time;
    };
    void take(Partial &into, const QString &port, QByteArrayView bytes, char arrow);
    void flush(Partial &partial, char arrow);
    void flushBoth();
    void add(const QTime &time, const QString &port, const QString &what);
    void updateRecording();

    Partial m_out;
    Partial m_in;
    QStringList m_lines;
    int m_listeners = 0;
    std::unique_ptr<QFile> m_trace;
    bool m_traceFailed = false;
    QString m_traceError;
    bool m_recording = false;
    std::function<QTime()> m_now;
};
