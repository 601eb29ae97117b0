#pragma once

// An InstrumentLink over the scripted serial control and virtual time of the tests, for one
// input: the instrument's bytes arrive as the serial control hands them out, one character per
// read, decoded from code page 932.

#include "fuzzsupport.h"

#include "fakeclock.h"
#include "fakeserial.h"

#include "core/appstate.h"
#include "core/environment.h"
#include "core/statusline.h"
#include "files/cp932.h"
#include "files/textfile.h"
#include "link/instrumentlink.h"

namespace fuzz {

struct LinkRig
{
    explicit LinkRig(const QString &programFolder) : state(programFolder) { serial.openNow(); }

    // The instrument answers command with bytes, then the line goes quiet and the port reports
    // closed (a device that went away): every wait ends as soon as the bytes are taken, instead
    // of after its time-out in virtual time, and what arrived stays readable.
    void answer(const QString &command, const QByteArray &bytes)
    {
        serial.onCommand(command, Cp932::decode(bytes));
        serial.goneAt(1);
    }

    FakeClock clock;
    CountingPrompts prompts;
    AppState state;
    Environment env{clock, prompts, nullptr, nullptr};
    StatusLine status{clock};
    FakeSerial serial{clock};
    int dspSetCalls = 0;
    InstrumentLink link{env, state, status, serial,
                        PanelAccess{[this] { ++dspSetCalls; }, nullptr, nullptr, nullptr}};
};

} // namespace fuzz
