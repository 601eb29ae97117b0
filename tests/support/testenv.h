#pragma once

#include "core/appstate.h"
#include "core/environment.h"
#include "fakeclock.h"
#include "scriptedprompts.h"

#include <QTemporaryDir>

#include <memory>

// A fresh run of the program's state in a temporary program folder, with virtual time, scripted
// message boxes and a scripted file dialog. Serial tests set env.makeSerial themselves.
struct TestEnv
{
    TestEnv();

    QString path(const QString &name) const { return state.programFile(name); }
    // Writes bytes (already code page 932) to a file in the program folder.
    void writeFile(const QString &name, const QByteArray &bytes) const;
    QByteArray readFile(const QString &name) const;

    QTemporaryDir dir;
    FakeClock clock;
    ScriptedPrompts prompts;
    FileDialogScript files;
    AppState state;
    Environment env;
};
