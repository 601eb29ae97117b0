#include "fakeserial.h"

#include "fakeclock.h"

#include <QPointer>

namespace {

class Proxy final : public SerialControl
{
  public:
    explicit Proxy(FakeSerial &target) : m_target(&target)
    {
        connect(&target, &SerialControl::commEventRaised, this, &SerialControl::commEventRaised);
    }

    // Once the target is destroyed, each forwarded setter returns 0, reads return empty or false,
    // and writes do nothing.
    int setCommPort(int port) override { return m_target ? m_target->setCommPort(port) : 0; }
    int setSettings(const QString &s) override { return m_target ? m_target->setSettings(s) : 0; }
    int setInputLen(int n) override { return m_target ? m_target->setInputLen(n) : 0; }
    int setDTREnable(bool on) override { return m_target ? m_target->setDTREnable(on) : 0; }
    int setRTSEnable(bool on) override { return m_target ? m_target->setRTSEnable(on) : 0; }
    int setRThreshold(int n) override { return m_target ? m_target->setRThreshold(n) : 0; }
    int setSThreshold(int n) override { return m_target ? m_target->setSThreshold(n) : 0; }
    int setPortOpen(bool open) override { return m_target ? m_target->setPortOpen(open) : 0; }
    bool portOpen() const override { return m_target && m_target->portOpen(); }
    int inBufferCount() override { return m_target ? m_target->inBufferCount() : 0; }
    void clearInBuffer() override
    {
        if (m_target)
            m_target->clearInBuffer();
    }
    void output(const QString &text) override
    {
        if (m_target)
            m_target->output(text);
    }
    QString input() override { return m_target ? m_target->input() : QString(); }
    int commEvent() const override { return m_target ? m_target->commEvent() : 0; }

  private:
    // QPointer clears itself when the FakeSerial is destroyed, which is what the null checks above
    // rely on.
    QPointer<FakeSerial> m_target;
};

} // namespace

std::unique_ptr<SerialControl> FakeSerial::proxy()
{
    return std::make_unique<Proxy>(*this);
}

FakeSerial::FakeSerial(FakeClock &clock, QObject *parent) : SerialControl(parent), m_clock(clock) {}

// Every setter goes through here. The call is logged as "Name=value" before the error is looked
// up, so failed calls appear in the log too, and a name missing from setterErrors yields 0.
int FakeSerial::setter(const QString &name, const QString &value)
{
    called();
    log << name + QLatin1Char('=') + value;
    return setterErrors.value(name, 0);
}

int FakeSerial::setCommPort(int port)
{
    const int error = setter(QStringLiteral("CommPort"), QString::number(port));
    // The recorded value changes only when the setter succeeds.
    if (!error)
        commPort = port;
    return error;
}

int FakeSerial::setSettings(const QString &text)
{
    const int error = setter(QStringLiteral("Settings"), text);
    if (!error)
        settings = text;
    return error;
}

int FakeSerial::setInputLen(int length)
{
    return setter(QStringLiteral("InputLen"), QString::number(length));
}

int FakeSerial::setDTREnable(bool on)
{
    return setter(QStringLiteral("DTREnable"), QString::number(on));
}

int FakeSerial::setRTSEnable(bool on)
{
    return setter(QStringLiteral("RTSEnable"), QString::number(on));
}

int FakeSerial::setRThreshold(int count)
{
    return setter(QStringLiteral("RThreshold"), QString::number(count));
}

int FakeSerial::setSThreshold(int count)
{
    return setter(QStringLiteral("SThreshold"), QString::number(count));
}

int FakeSerial::setPortOpen(bool open)
{
    const int error = setter(QStringLiteral("PortOpen"), QString::number(open));
    if (!error)
        m_open = open;
    return error;
}

int FakeSerial::inBufferCount()
{
    called();
    return static_cast<int>(m_in.size());
}

void FakeSerial::clearInBuffer()
{
    called();
    log << QStringLiteral("clear");
    m_in.clear();
}

void FakeSerial::output(const QString &text)
{
    called();
    log << QStringLiteral("out:") + text;
    outputs << text;
    // Text sent to a closed port is recorded but never answered.
    if (!m_open)
        return;
    QString command = text;
    // Only one trailing CR is removed, so "ms\r" matches a script entry for "ms".
    if (command.endsWith(QLatin1Char('\r')))
        command.chop(1);
    scheduleReply(command);
}

QString FakeSerial::input()
{
    called();
    if (m_in.empty())
        return QString();
    ++inputsTaken;
    QString c = std::move(m_in.front());
    m_in.pop_front();
    return c;
}

QString FakeSerial::answer(const QString &echo, const QString &verdict)
{
    QString text = echo + QStringLiteral("\r\n");
    if (!verdict.isEmpty())
        text += verdict + QStringLiteral("\r\n");
    return text;
}

void FakeSerial::onCommand(const QString &command, const QString &text, qint64 afterMs)
{
    m_replies[command].append({text, afterMs});
}

void FakeSerial::scheduleReply(const QString &command)
{
    auto it = m_replies.find(command);
    // Scripted replies are used first in, first out. Once a command's list is empty, it falls
    // through to the default reply.
    if (it != m_replies.end() && !it->isEmpty()) {
        const auto [text, afterMs] = it->takeFirst();
        feedAt(afterMs, text);
        return;
    }
    if (defaultReply == Default::Silent)
        return;
    bool rejected = false;
    // Matching is by prefix: with "g" in rejectWords, both "gc" and "go" are rejected.
    for (const QString &word : rejectWords)
        rejected = rejected || command.startsWith(word);
    // The default reply echoes the command, followed by "?" when rejected and "O" otherwise, after
    // defaultDelayMs.
    feedAt(defaultDelayMs, answer(command, rejected ? QStringLiteral("?") : QStringLiteral("O")));
}

void FakeSerial::feed(const QString &text)
{
    // One entry per character, so inBufferCount() counts characters and each input() returns
    // exactly one.
    for (const QChar c : text)
        m_in.push_back(QString(c));
}

void FakeSerial::feedAt(qint64 msFromNow, const QString &text)
{
    // Whether the port is open is checked when the text arrives, not when it is scheduled, so text
    // due after goneAt() never arrives.
    m_clock.at(msFromNow, [this, text] {
        if (m_open)
            feed(text);
    });
}

void FakeSerial::eventAt(qint64 msFromNow, int code)
{
    m_clock.at(msFromNow, [this, code] {
        m_event = code;
        emit commEventRaised();
    });
}

void FakeSerial::goneAt(qint64 msFromNow)
{
    // Only the open flag changes; m_in is left as it is, so characters already arrived stay
    // readable.
    m_clock.at(msFromNow, [this] { m_open = false; });
}
