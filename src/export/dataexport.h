#pragma once

#include "core/outcome.h"

#include <QString>

class AppState;
class FileDialog;
class StatusLine;
struct Environment;

// exportFile of the settings window: asks for the output file, converts DL.dat into it and reports
// on the status line. The conversions themselves live apart (streams in, stream out).
class DataExport
{
  public:
    DataExport(Environment &env, AppState &state, StatusLine &status, FileDialog &dialog);

    // "csv" (exactly) writes CSV, anything else fixed-width text. Ends with dataAcquired false,
    // however it ends, so every export needs a fresh download. A cancelled dialog is Stopped;
    // a file failure (shown in its box) is FileFailed with the last box's text and number.
    Outcome exportFile(const QString &typ);

  private:
    struct Format;

    Outcome writeExport(const Format &format, const QString &outPath);
    Outcome reportFailure(int number);

    Environment &m_env;
    AppState &m_state;
    StatusLine &m_status;
    FileDialog &m_dialog;
};
