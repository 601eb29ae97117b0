#pragma once

#include "files/textfile.h"
#include "testenv.h"
#include "ui/frm_set.h"
#include "ui/windows.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <optional>

// Forwards to the test's clock and notes what the status label shows at every fixed pause and
// every run of events: the moments a text stays on screen. "sleep 500: Ready", "events: ...".
class StatusPauses final : public Clock
{
  public:
    explicit StatusPauses(FakeClock &inner) : m_inner(inner) {}

    QDateTime now() const override { return m_inner.now(); }
    qint64 monotonicMs() const override { return m_inner.monotonicMs(); }
    void sleep(int ms) override
    {
        note(QStringLiteral("sleep %1").arg(ms));
        m_inner.sleep(ms);
    }
    void doEvents() override
    {
        note(QStringLiteral("events"));
        m_inner.doEvents();
    }
    void waitForEvents(int maxMs) override
    {
        note(QStringLiteral("wait"));
        m_inner.waitForEvents(maxMs);
    }

    std::function<QString()> label;
    QStringList log;

  private:
    void note(const QString &what)
    {
        log << what + QStringLiteral(": ") + (label ? label() : QString());
    }

    FakeClock &m_inner;
};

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
        t.state.CfgPath = t.path(QStringLiteral("Tevra.cfg"));
        // The launcher's load reads the serial-line settings only while PTN is empty.
        t.state.comm.PTN = QStringLiteral("1");
        clock.label = [this] { return w.settings() ? w.settings()->Label11->text() : QString(); };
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
    QString status() const { return s->Label11->text(); }

    // Runs the deletions that closing a dialog (WA_DeleteOnClose) has queued.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    TestEnv t;
    StatusPauses clock{t.clock};
    Environment env{clock, t.prompts, t.env.makeFileDialog, nullptr};
    Windows w{env, t.state};
    Frm_set *s = nullptr;
};
