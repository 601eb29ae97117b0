/*
 * Shows the shared traffic log in a read-only, unwrapped, fixed-font view, coloured by entry kind,
 * and saves it as a text file. The constructor first replays the lines TrafficLog already holds,
 * then connects lineAdded and calls listen. The destructor calls stopListening, so the log is
 * listened to only while a window exists. save asks for a path through the environment's file
 * dialog, writes the non-empty lines as UTF-8, and reports any failure through prompts.
 */
#include "trafficlogwindow.h"

#include "core/appstate.h"
#include "core/environment.h"
#include "core/filedialog.h"
#include "core/prompts.h"
#include "export/recordfile.h"
#include "files/fileerror.h"
#include "files/outputfile.h"
#include "link/trafficlog.h"
#include "windows.h"

#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

// The entry after its time and port: "> …", "< …" or an event word.
QColor colourOf(const QString &line)
{
    // section(' ', 2) drops the first two space-separated fields and keeps the rest, so "a b > X"
    // gives "> X".
    const QString what = line.section(u' ', 2);
    if (what.startsWith(QLatin1String("> ")))
        return QColor(0, 0, 160);
    if (what.startsWith(QLatin1String("< ")))
        return QColor(0, 0, 0);
    if (what.startsWith(QLatin1String("line error")) ||
        what.startsWith(QLatin1String("open failed")))
        return QColor(176, 0, 0);
    // Any other event word is shown in grey.
    return QColor(96, 96, 96);
}

} // namespace

TrafficLogWindow::TrafficLogWindow(Windows &windows, QWidget *parent)
    : QWidget(parent, Qt::Window), m_windows(windows)
{
    setObjectName(QStringLiteral("TrafficLogWindow"));
    setWindowTitle(QStringLiteral("通信ログ"));
    resize(720, 420);

    m_view = new QPlainTextEdit(this);
    m_view->setObjectName(QStringLiteral("traffic"));
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The view drops its oldest blocks once it holds as many lines as the log keeps.
    m_view->setMaximumBlockCount(TrafficLog::kKeptLines);
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    m_save = new QPushButton(QStringLiteral("保存..."), this);
    m_save->setObjectName(QStringLiteral("save"));
    connect(m_save, &QPushButton::clicked, this, &TrafficLogWindow::save);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addLayout(buttons);

    TrafficLog &log = TrafficLog::instance();
    // The kept lines are replayed before lineAdded is connected, so each existing line is added
    // once and new lines arrive through the signal.
    for (const QString &line : log.lines())
        addLine(line);
    connect(&log, &TrafficLog::lineAdded, this, &TrafficLogWindow::addLine);
    log.listen();
}

TrafficLogWindow::~TrafficLogWindow()
{
    TrafficLog::instance().stopListening();
}

void TrafficLogWindow::addLine(const QString &line)
{
    QScrollBar *bar = m_view->verticalScrollBar();
    // This is measured before the insert, because inserting raises the scroll bar's maximum.
    const bool atEnd = bar->value() == bar->maximum();
    QTextCharFormat format;
    format.setForeground(colourOf(line));
    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    // A new document already holds one empty block, so the first line goes into that block and
    // does not leave a blank line above it.
    if (!m_view->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line, format);
    // Following the traffic, unless the user scrolled back to read.
    if (atEnd)
        bar->setValue(bar->maximum());
}

void TrafficLogWindow::save()
{
    std::unique_ptr<FileDialog> dialog = m_windows.env().makeFileDialog();
    // When the environment gives no file dialog, save does nothing.
    if (!dialog)
        return;
    dialog->setCancelError(true);
    dialog->setFlags(FileDialog::OverwritePrompt | FileDialog::HideReadOnly);
    dialog->setFilter(QStringLiteral("テキストファイル (*.txt)|*.txt|すべてのファイル (*.*)|*.*|"));
    dialog->setFilterIndex(1);
    dialog->setFileName(m_windows.state().programFile(QStringLiteral("trafficlog.txt")));
    // A cancel or an empty name ends the save silently.
    if (!dialog->showSave() || dialog->fileName().isEmpty())
        return;
    const QString path = dialog->fileName();

    QByteArray text;
    // Empty blocks are skipped, and every other line ends with '\n'.
    for (QTextBlock block = m_view->document()->begin(); block.isValid(); block = block.next())
        if (!block.text().isEmpty())
            text += block.text().toUtf8() + '\n';
    OutputFile file(path);
    // The steps short-circuit: the file must open, take every byte and commit, and the first step
    // that fails leaves ok false.
    const bool ok =
        file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
    if (!ok) {
        // When the file reports no error number, PathFileAccess is used, so the message always
        // carries a code.
        const int number = file.errorNumber() ? file.errorNumber() : FileError::PathFileAccess;
        m_windows.env().prompts.message(QStringLiteral("ファイルを書き出せません: %1 (%2)\n%3")
                                            .arg(describeFileError(number))
                                            .arg(number)
                                            .arg(QDir::toNativeSeparators(path)));
    }
}
