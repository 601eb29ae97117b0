#pragma once

#include "files/textfile.h"
#include "statustraceclock.h"
#include "testenv.h"
#include "ui/settingswindow.h"
#include "ui/windows.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <optional>

// A settings window over a fresh test environment, loaded from a "Tevra.cfg" the test gives
// (as UTF-8 text; written in code page 932 with CR LF), or from no file at all.
struct SettingsFixture
{
    explicit SettingsFixture(const std::optional<QString> &cfg = QStringLiteral("SN = 0001\n"))
    {
        if (cfg)
            writeCfg(QStringLiteral("Tevra.cfg"), *cfg);
        else
            t.prompts.expectMessage(QStringLiteral("設定ファイル　オープンエラー. 53"));
        t.state.cfgPath = t.path(QStringLiteral("Tevra.cfg"));
        // The launcher's load reads the serial-line settings only while PTN is empty.
        t.state.comm.PTN = QStringLiteral("1");
        clock.screen = [this] {
            return w.settings() ? w.settings()->statusLabel->text() : QString();
        };
        s = &w.ensureSettings();
    }

    void writeCfg(const QString &name, const QString &utf8Lines) const
    {
        QString text = utf8Lines;
        text.replace(u'\n', QStringLiteral("\r\n"));
        t.writeFile(name, Cp932::encode(text));
    }

    template <class T = QWidget> T *find(const QString &name) const
    {
        T *found = s->findChild<T *>(name);
        if (!found)
            qWarning("no control named %s", qPrintable(name));
        return found;
    }
    QPushButton *button(int index) const
    {
        return find<QPushButton>(QStringLiteral("Command1(%1)").arg(index));
    }
    QAction *action(const QString &name) const { return find<QAction>(name); }
    QLineEdit *box(const QString &name) const { return find<QLineEdit>(name); }
    QString status() const { return s->statusLabel->text(); }

    // Runs the deletions that closing a dialog (WA_DeleteOnClose) has queued.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    TestEnv t;
    StatusTraceClock clock{t.clock};
    Environment env{clock, t.prompts, t.env.makeFileDialog, nullptr};
    Windows w{env, t.state};
    SettingsWindow *s = nullptr;
};
