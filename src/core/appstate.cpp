/*
 * Holds the program folder and resolves file names in it, with the download file falling back to
 * DL.dat there, and fills the built-in formula names.
 */
#include "appstate.h"

#include <QDir>

AppState::AppState(QString programFolder) : m_programFolder(std::move(programFolder)) {}

QString AppState::programFile(const QString &name) const
{
    // The joined path comes back with the platform's separators, backslashes on Windows.
    return QDir::toNativeSeparators(QDir(m_programFolder).filePath(name));
}

QString AppState::downloadFile() const
{
    return m_downloadFile.isEmpty() ? programFile(QStringLiteral("DL.dat")) : m_downloadFile;
}

// Slots 7 and 8 are left as they are.
void AppState::fillFormulaNames()
{
    formulaNames[0] = QStringLiteral("a. NIR／R");
    formulaNames[1] = QStringLiteral("b. NIR＾2／R");
    // No blank after "c." unlike the others: odd on purpose, the exports write it so.
    formulaNames[2] = QStringLiteral("c.［√｛（１－NIR）＾2＋R＾2｝］×100");
    formulaNames[3] = QStringLiteral("d. NIR／G");
    formulaNames[4] = QStringLiteral("e. NIR＾2／G");
    formulaNames[5] = QStringLiteral("f. NIR×100");
    formulaNames[6] = QStringLiteral("g. GNDVI＝（NIR－G）／（NIR＋G）×100");
}
