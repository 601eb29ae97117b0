#pragma once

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
    // however it ends, so every export needs a fresh download.
    void exportFile(const QString &typ);

  private:
    struct Format;

    void writeExport(const Format &format, const QString &outPath);
    void reportFailure(int number);

    Environment &m_env;
    AppState &m_state;
    StatusLine &m_status;
    FileDialog &m_dialog;
};
