#pragma once

// The settings window's export frame, run with seams that neither wait nor ask: what the export
// benchmarks time. justBefore runs right before the export starts (a memory reading).

#include "benchseams.h"

#include "core/appstate.h"
#include "core/environment.h"
#include "export/dataexport.h"
#include "ui/labelstatusline.h"

#include <QElapsedTimer>
#include <QLabel>

#include <functional>

inline double timeExportFrame(AppState &state, const QString &typ, const QString &out,
                              const std::function<void()> &justBefore = {})
{
    NoWaitClock clock;
    PrintedPrompts prompts;
    Environment env{clock, prompts, nullptr, nullptr};
    QLabel label;
    LabelStatusLine status(label, clock);
    FixedDialog dialog;
    dialog.answer = out;
    DataExport exporter(env, state, status, dialog);
    if (justBefore)
        justBefore();
    QElapsedTimer timer;
    timer.start();
    exporter.exportFile(typ);
    return timer.nsecsElapsed() / 1e6;
}
