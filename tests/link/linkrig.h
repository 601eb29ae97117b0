#pragma once

#include "fakeserial.h"
#include "labelrecorder.h"
#include "testenv.h"

#include "link/instrumentlink.h"

#include <QLabel>

// An InstrumentLink wired to a scripted serial control (open), a status label whose texts are
// recorded, and a panel whose date and time boxes the test sets.
struct LinkRig
{
    LinkRig()
    {
        label.setText(QStringLiteral("Ready"));
        serial.openNow();
        serial.onCall = [this] { labels.sample(); };
        t.state.comm.PTN = QStringLiteral("1");
        link.traceSink = [this](const QString &text) { traced << text; };
    }

    // Virtual milliseconds since the rig was made.
    qint64 elapsed() const { return t.clock.monotonicMs(); }

    TestEnv t;
    QLabel label;
    LabelRecorder labels{label, t.clock};
    ObservedClock clock{t.clock, [this] { labels.sample(); }};
    ObservedPrompts prompts{t.prompts, [this] { labels.sample(); }};
    Environment env{clock, prompts, t.env.makeFileDialog, nullptr};
    FakeSerial serial{t.clock};
    QStringList traced;
    int dspSetCalls = 0;
    int dspGetCalls = 0;
    QString labelAtDspSet;
    QString labelAtDspGet;
    QString dateBox;
    QString timeBox;
    InstrumentLink link{env, t.state, label, serial,
                        PanelAccess{[this] {
                                        labels.sample();
                                        labelAtDspSet = label.text();
                                        ++dspSetCalls;
                                    },
                                    [this] {
                                        labels.sample();
                                        labelAtDspGet = label.text();
                                        ++dspGetCalls;
                                    },
                                    [this] { return dateBox; }, [this] { return timeBox; }}};
};

inline QString dots(int n)
{
    return QString(n, QLatin1Char('.'));
}
