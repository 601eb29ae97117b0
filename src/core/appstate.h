#pragma once

#include "records.h"

#include <QString>

#include <array>

// The one shared state of a run: created once by main (afresh by each test) and handed to every
// window and operation. Nothing of it lives in a window, so it survives windows coming and going.
class AppState
{
  public:
    explicit AppState(QString programFolder);

    // "Tevra.cfg", "default.cfg", DL.dat and the port links (see findProgramFolder).
    const QString &programFolder() const { return m_programFolder; }
    QString programFile(const QString &name) const;
    // The download file: DL.dat in the program folder unless a command-line run named another.
    QString downloadFile() const;
    void setDownloadFile(const QString &path) { m_downloadFile = path; }

    std::array<QString, 9> formulaNames;
    CommSettings comm;
    Condition cond;

    QString cfgPath;
    bool dataAcquired = false;
    // The serial number GET CFG read from the instrument in this run, else empty.
    QString instrumentSerial;

    // True while an operation uses the serial line or DL.dat (see LineGuard).
    bool lineBusy = false;
    // True while an operation reads the record from the instrument or sends it there; a file load
    // must not change the record under it.
    bool recordBusy = false;

    // Fills formulaNames slots 0 to 6 (the launcher does this on every load).
    void fillFormulaNames();

  private:
    QString m_programFolder;
    QString m_downloadFile;
};
