#pragma once

#include <QObject>
#include <QString>

// The serial control as the operations use it. Setters return 0 on success or the number of the
// error (see the serial error numbers in qtserialcontrol.h), which openPort reports.
class SerialControl : public QObject
{
    Q_OBJECT

  public:
    using QObject::QObject;
    ~SerialControl() override = default;

    virtual int setCommPort(int port) = 0;
    virtual int setSettings(const QString &settings) = 0;
    virtual int setInputLen(int length) = 0;
    virtual int setDTREnable(bool on) = 0;
    virtual int setRTSEnable(bool on) = 0;
    virtual int setRThreshold(int count) = 0;
    virtual int setSThreshold(int count) = 0;
    virtual int setPortOpen(bool open) = 0;
    virtual bool portOpen() const = 0;

    // Received characters waiting, including any the layer has already pulled in.
    virtual int inBufferCount() = 0;
    // InBufferCount = 0: discards every waiting character, buffered ones included.
    virtual void clearInBuffer() = 0;
    // Queues text for sending unchanged (the callers add the CR).
    virtual void output(const QString &text) = 0;
    // Removes and returns the next waiting character (InputLen 1), or "" when none waits.
    virtual QString input() = 0;
    // The code of the event or line error that raised commEventRaised.
    virtual int commEvent() const = 0;
    // After a failed open: what the number alone does not say (which process holds the port),
    // or nothing.
    virtual QString openFailureDetail() const { return QString(); }

  signals:
    // Raised on the user-interface thread while events are processed.
    void commEventRaised();
};
