#include "dataexport.h"

#include "core/appstate.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/filedialog.h"
#include "core/prompts.h"
#include "core/statusline.h"
#include "dlconvert.h"
#include "files/fileerror.h"
#include "files/outputfile.h"
#include "files/textfile.h"

#include <QFile>

struct DataExport::Format
{
    QString filter;
    QString pattern;
    QString converting;
    QString saved;
    bool (*convert)(QIODevice *, TextFileWriter &, const std::array<QString, 9> &);
};

namespace {
const QString kReady = QStringLiteral("Ready");
} // namespace

DataExport::DataExport(Environment &env, AppState &state, StatusLine &status, FileDialog &dialog)
    : m_env(env), m_state(state), m_status(status), m_dialog(dialog)
{}

Outcome DataExport::exportFile(const QString &typ)
{
    static const Format csv{QStringLiteral("データファイル (*.CSV)|*.csv|"),
                            QStringLiteral("*.csv"), QStringLiteral("ＣＳＶ形式でファイルに保存"),
                            QStringLiteral("ＣＳＶ形式でファイルが保存されました"), convertToCsv};
    static const Format text{
        QStringLiteral("データファイル (*.TXT)|*.txt|"), QStringLiteral("*.txt"),
        QStringLiteral("テキスト形式でファイルが保存"),
        QStringLiteral("テキスト形式でファイルが保存されました"), convertToText};
    const Format &format = typ == u"csv" ? csv : text;

    m_dialog.setCancelError(true);
    m_dialog.setFlags(FileDialog::OverwritePrompt | FileDialog::HideReadOnly);
    m_dialog.setFilter(QStringLiteral("すべてのファイル (*.*)|*.*|") + format.filter);
    m_dialog.setFilterIndex(2);
    m_dialog.setFileName(m_state.programFile(format.pattern));
    // A cancelled dialog leaves the label as it was and takes no pause.
    Outcome outcome = Outcome::failure(Outcome::Kind::Stopped, QString());
    if (m_dialog.showSave()) {
        if (!m_dialog.fileName().isEmpty())
            outcome = writeExport(format, m_dialog.fileName());
        m_env.clock.doEvents();
        m_status.pause(500);
        m_status.show(kReady);
    }
    m_state.dataAcquired = false;
    return outcome;
}

Outcome DataExport::writeExport(const Format &format, const QString &outPath)
{
    m_status.show(format.converting);
    m_env.clock.doEvents();

    // A missing DL.dat is reported but still gives an output: the legend (and, for CSV, the
    // separators) do not depend on it.
    const QString dlPath = m_state.downloadFile();
    QFile dlDat(dlPath);
    const bool haveInput = dlDat.open(QIODevice::ReadOnly);
    Outcome outcome;
    if (!haveInput)
        outcome = reportFailure(FileError::forFailedOpen(dlPath, false));

    // Written beside the target and moved into place only when complete, so a failed export never
    // replaces an earlier file by a part of one. This also makes DL.dat itself a safe choice of
    // output: it is read whole before it is replaced. Where the folder takes no new file, an
    // existing file is rewritten in place instead; never DL.dat, by whatever name (a hard link
    // too), which would be emptied before it is read.
    OutputFile out(outPath);
    out.protect(dlPath);
    if (!out.open(QIODevice::WriteOnly))
        return reportFailure(out.errorNumber());
    bool readWhole = false;
    bool written = false;
    {
        TextFileWriter writer(out);
        readWhole = format.convert(haveInput ? &dlDat : nullptr, writer, m_state.formulaNames);
        written = writer.flush();
    }
    // A download file that breaks off while being read would give an export short of records
    // that looks complete: it is reported and not kept, like a failed write.
    if (!readWhole) {
        out.close();
        return reportFailure(FileError::DeviceIo);
    }
    if (!written || !out.commit()) {
        out.close();
        return reportFailure(out.errorNumber() ? out.errorNumber() : FileError::PathFileAccess);
    }
    dlDat.close();
    m_status.show(format.saved);
    m_env.clock.doEvents();
    return outcome;
}

Outcome DataExport::reportFailure(int number)
{
    const QString text = QStringLiteral("データファイル書き込みエラー. ") + QString::number(number);
    m_env.prompts.message(text);
    return Outcome::failure(Outcome::Kind::FileFailed, text, number);
}
