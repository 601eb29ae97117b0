#pragma once

#include "link/serialcontrol.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

class FakeClock;

// A scripted serial control for the logic tests, in the virtual time of a FakeClock. Characters
// arrive at set moments (they become readable inside doEvents()/waitForEvents(), the way real
// ones arrive while an operation polls); everything sent and every setter call is recorded; an
// instrument script answers commands.
//
//   FakeSerial serial(t.clock);
//   serial.openNow();
//   serial.onCommand("ms", FakeSerial::answer("ms"));        // echo, CR LF, "O", CR LF
//   serial.onCommand("gc", FakeSerial::answer("gc", "") + "SN=1\r\nO\r\n", 200);
//   serial.defaultReply = FakeSerial::Default::Accept;       // any other command is accepted
//
// Named faults: silence (no script, Default::Silent), a wrong echo (answer("mx")), a rejection
// (answer(cmd, "?") or rejectWords), a line error (eventAt), the device going away (goneAt).
class FakeSerial final : public SerialControl
{
    Q_OBJECT

  public:
    enum class Default { Silent, Accept };

    explicit FakeSerial(FakeClock &clock, QObject *parent = nullptr);

    int setCommPort(int port) override;
    int setSettings(const QString &settings) override;
    int setInputLen(int length) override;
    int setDTREnable(bool on) override;
    int setRTSEnable(bool on) override;
    int setRThreshold(int count) override;
    int setSThreshold(int count) override;
    int setPortOpen(bool open) override;
    bool portOpen() const override { return m_open; }

    int inBufferCount() override;
    void clearInBuffer() override;
    void output(const QString &text) override;
    QString input() override;
    int commEvent() const override { return m_event; }

    // ---- the script ----

    // The echo of a command as the instrument sends it, CR LF, then the verdict and CR LF (no
    // verdict when it is empty).
    static QString answer(const QString &echo, const QString &verdict = QStringLiteral("O"));

    // The next time command (without its CR) is sent, text arrives afterMs later. Several
    // replies to the same command are used in turn.
    void onCommand(const QString &command, const QString &text, qint64 afterMs = 0);
    // For commands without a scripted reply.
    Default defaultReply = Default::Silent;
    qint64 defaultDelayMs = 0;
    // Under Default::Accept, commands starting with one of these words are rejected with "?".
    QStringList rejectWords;

    // A control for code that wants to own one (SettingsWindow takes env.makeSerial's result):
    // every call goes to this instance, which the test keeps and scripts.
    //   t.env.makeSerial = [&] { return serial.proxy(); };
    std::unique_ptr<SerialControl> proxy();

    void openNow() { m_open = true; }
    void feed(const QString &text);
    void feedAt(qint64 msFromNow, const QString &text);
    // Raises commEventRaised with code inside the event processing at that moment.
    void eventAt(qint64 msFromNow, int code);
    // The device goes away: the port reports closed; what has arrived stays readable.
    void goneAt(qint64 msFromNow);

    // A setter named as in the log ("CommPort", "Settings", ...) fails with error.
    QMap<QString, int> setterErrors;

    // ---- what happened ----

    // Setter calls as "Name=value", "clear" for each discard, "out:" and the text for each send.
    QStringList log;
    // Runs at every call the code under test makes (a test samples its status label there).
    std::function<void()> onCall;
    // Each text handed to output(), in order.
    QStringList outputs;
    int commPort = 0;
    QString settings;
    int inputsTaken = 0;

  private:
    int setter(const QString &name, const QString &value);
    void called()
    {
        if (onCall)
            onCall();
    }
    void scheduleReply(const QString &command);

    FakeClock &m_clock;
    bool m_open = false;
    int m_event = 0;
    std::deque<QString> m_in;
    QMap<QString, QList<QPair<QString, qint64>>> m_replies;
};
