#include "launcherwindow.h"

#include "core/appstate.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/lineguard.h"
#include "core/prompts.h"
#include "files/commfile.h"
#include "ui/settingswindow.h"
#include "ui/windows.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

LauncherWindow::LauncherWindow(Windows &windows, QWidget *parent)
    : LauncherPanel(parent), m_windows(windows)
{
    connect(downloadButton, &QPushButton::clicked, this, &LauncherWindow::oneShotDownload);
    connect(settingsButton, &QPushButton::clicked, this, &LauncherWindow::openSettings);
    connect(commButton, &QPushButton::clicked, this, &LauncherWindow::openComDialog);
    connect(quitButton, &QPushButton::clicked, this, &LauncherWindow::quitProgram);
    connect(intervalButton, &QPushButton::clicked, this, &LauncherWindow::openIntervalWindow);
    // Looking at the records touches neither the line nor the launcher, so it needs no guard.
    connect(viewerButton, &QPushButton::clicked, this, [this] { m_windows.openViewer(); });
}

LauncherWindow::~LauncherWindow() = default;

void LauncherWindow::load()
{
    AppState &state = m_windows.state();
    state.fillFormulaNames();
    // Every return to the launcher forgets an environment file chosen in the settings window.
    state.cfgPath = state.programFile(QStringLiteral("Tevra.cfg"));
    if (!state.comm.PTN.isEmpty())
        return;
    readCommFile(state.comm, m_windows.env().prompts, state.cfgPath,
                 QStringLiteral("設定ファイル　オープンエラー. "));
}

// Waits inside the download process window events, so every launcher button stays clickable
// while it runs. Whatever would start a second line operation, or discard the launcher or the
// settings window that the running download still uses, is refused until it ends.
void LauncherWindow::oneShotDownload()
{
    AppState &state = m_windows.state();
    LineGuard guard(state.lineBusy);
    if (!guard.acquired())
        return;
    Windows &windows = m_windows;
    Clock &clock = windows.env().clock;
    QPointer<LauncherWindow> self(this);

    statusLabel->setText(QStringLiteral("計測データ受信中..."));
    clock.doEvents();
    QPointer<SettingsWindow> settings(&windows.ensureSettings());
    if (settings)
        settings->openPort();
    Outcome downloaded;
    if (settings)
        downloaded = settings->download();
    if (settings)
        settings->closePort();
    if (!self || !settings)
        return;
    // The settings window, whose status label tells of a failed download, stays hidden here; the
    // user hears of it in a box instead. A failed download offers no save: DL.dat then holds the
    // previous download, or part of this one, and a CSV of it would pass for today's records.
    if (!downloaded.succeeded()) {
        // A file failure has shown its own box already.
        if (downloaded.kind != Outcome::Kind::FileFailed && !downloaded.text.isEmpty())
            windows.env().prompts.message(downloaded.text);
        clock.doEvents();
        if (self)
            statusLabel->setText(QStringLiteral("Ready"));
        return;
    }

    statusLabel->setText(QStringLiteral("ＣＳＶ形式でファイルに保存..."));
    clock.doEvents();
    if (settings)
        settings->exportFile(QStringLiteral("csv"));
    clock.doEvents();
    if (self)
        statusLabel->setText(QStringLiteral("Ready"));
}

void LauncherWindow::openSettings()
{
    if (m_windows.state().lineBusy)
        return;
    // The launcher may be gone once the settings window has loaded: touch nothing of it after.
    Windows &windows = m_windows;
    windows.discardLauncher();
    windows.showSettings();
}

void LauncherWindow::openComDialog()
{
    m_windows.openComDialog();
}

void LauncherWindow::openIntervalWindow()
{
    if (m_windows.state().lineBusy)
        return;
    m_windows.openIntervalWindow();
}

void LauncherWindow::quitProgram()
{
    if (m_windows.state().lineBusy)
        return;
    Windows &windows = m_windows;
    if (windows.env().prompts.confirm(QStringLiteral("プログラムを終了しますか？")))
        windows.quit();
}

void LauncherWindow::closeEvent(QCloseEvent *event)
{
    if (m_windows.state().lineBusy) {
        event->ignore();
        return;
    }
    event->accept();
}
