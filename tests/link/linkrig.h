#pragma once

#include "fakeserial.h"
#include "screenstatus.h"
#include "testenv.h"

#include "link/instrumentlink.h"

// An InstrumentLink wired to a scripted serial control (open), a status line that notes what
// reaches the screen, a recording progress display, and a panel whose date and time boxes the
// test sets.
struct LinkRig
{
    LinkRig()
    {
        serial.openNow();
        status.show(QStringLiteral("Ready"));
        status.shown.clear();
        t.state.comm.PTN = QStringLiteral("1");
        link.traceSink = [this](const QString &text) { traced << text; };
    }

    // Virtual milliseconds since the rig was made.
    qint64 elapsed() const { return t.clock.monotonicMs(); }

    TestEnv t;
    ScreenStatus status{t.clock};
    RecordingProgress::State progress;
    Environment env{status.clock(), status.prompts(t.prompts), t.env.makeFileDialog, nullptr,
                    RecordingProgress::factory(progress)};
    FakeSerial serial{t.clock};
    QStringList traced;
    int dspSetCalls = 0;
    int dspGetCalls = 0;
    QString labelAtDspSet;
    QString labelAtDspGet;
    QString dateBox;
    QString timeBox;
    InstrumentLink link{env, t.state, status, serial,
                        PanelAccess{[this] {
                                        labelAtDspSet = status.text();
                                        ++dspSetCalls;
                                    },
                                    [this] {
                                        labelAtDspGet = status.text();
                                        ++dspGetCalls;
                                    },
                                    [this] { return dateBox; }, [this] { return timeBox; }}};
};

inline QString dots(int n)
{
    return QString(n, QLatin1Char('.'));
}
