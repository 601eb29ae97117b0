#include "archive/archive.h"
#include "fakeserial.h"
#include "testenv.h"
#include "ui/commsettingsdialog.h"
#include "ui/downloadprogresswindow.h"
#include "ui/intervalwindow.h"
#include "ui/launcherlogo.h"
#include "ui/launcherwindow.h"
#include "ui/look.h"
#include "ui/settingswindow.h"
#include "ui/windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString kOpenError = QStringLiteral("設定ファイル　オープンエラー. ");
const QString kQuit = QStringLiteral("プログラムを終了しますか？");

QByteArray settingsFile(const char *port)
{
    return QByteArray("; settings\r\nPTN = ") + port +
           "\r\nDTV = 9600\r\nPCK = N\r\nDBL = 8\r\nSBL = 1\r\nFLO = 0\r\n";
}

// Answers every save dialog from a list (a path, or nothing for Cancel; Cancel once the list is
// used up) and notes what the launcher's status label showed while the dialog was open.
class SaveDialog final : public FileDialog
{
  public:
    SaveDialog(QStringList &seen, std::function<QString()> label, QStringList &answers)
        : m_seen(seen), m_label(std::move(label)), m_answers(answers)
    {}

  protected:
    std::optional<QString> choose(bool) override
    {
        m_seen << m_label();
        if (m_answers.isEmpty())
            return std::nullopt;
        return m_answers.takeFirst();
    }

  private:
    QStringList &m_seen;
    std::function<QString()> m_label;
    QStringList &m_answers;
};

struct Fixture
{
    TestEnv t;
    Windows windows{t.env, t.state};

    LauncherWindow *launcher() const { return windows.launcher(); }
    QPushButton *button(const char *name) const
    {
        return launcher()->findChild<QPushButton *>(QLatin1String(name));
    }
    void click(const char *name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    QString label() const { return launcher() ? launcher()->statusLabel->text() : QString(); }
    // Save dialogs take their answers from saveAs and record the status label they were
    // opened under in underDialog.
    QStringList underDialog;
    QStringList saveAs;
    void scriptSaveDialogs()
    {
        t.env.makeFileDialog = [this]() -> std::unique_ptr<FileDialog> {
            return std::make_unique<SaveDialog>(
                underDialog, [this] { return label(); }, saveAs);
        };
    }
    // The settings window gets a scripted instrument, which accepts every command at once.
    FakeSerial *serial = nullptr;
    std::function<void(FakeSerial &)> instrument;
    void scriptInstrument()
    {
        t.env.makeProgress = makeProgressWindow;
        t.env.makeSerial = [this]() -> std::unique_ptr<SerialControl> {
            auto fake = std::make_unique<FakeSerial>(t.clock);
            fake->defaultReply = FakeSerial::Default::Accept;
            if (instrument)
                instrument(*fake);
            serial = fake.get();
            return fake;
        };
    }
    void flushDeletions() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Runs the event loop as the program does, with body queued as its first event. True when the
// program ended by itself before the watchdog did.
bool programEnds(const std::function<void()> &body)
{
    bool watchdog = false;
    // The timers live no longer than this call: a watchdog left armed would fire in a later
    // test and write to this frame after it is gone.
    QObject scope;
    QTimer::singleShot(0, &scope, body);
    QTimer::singleShot(1000, &scope, [&] {
        watchdog = true;
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    return !watchdog;
}

} // namespace

class TstLauncherWindow : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(true); }

    // The stored logo stands in for the drawn one only where it is the very same picture; at any
    // other size (another screen resolution) the logo is drawn.
    void storedLogoIsTheDrawnOne()
    {
        // The picture was stored from the drawing with this face.
        if (!QFontDatabase::styles(QStringLiteral("DejaVu Sans"))
                 .contains(QStringLiteral("Bold Oblique")))
            QSKIP("DejaVu Sans Bold Oblique is not installed");
        for (const QSize size : {QSize(150, 55), QSize(188, 69)}) {
            const QImage shown = launcherLogo(size).toImage().convertToFormat(QImage::Format_RGB32);
            const QImage drawn = drawLogo(size).toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(shown.size(), size);
            QVERIFY2(shown == drawn,
                     qPrintable(QStringLiteral("%1 × %2").arg(size.width()).arg(size.height())));
        }
    }

    // A font of more than one family, or of a family that is not installed, has Qt sort every
    // installed font as fallbacks before the first character is drawn; the design font names one
    // installed family, the first of its list that the computer has.
    void designFontNamesOneInstalledFamily()
    {
        const QStringList installed = QFontDatabase::families();
        if (!installed.contains(QStringLiteral("IPAPGothic")) ||
            installed.contains(QStringLiteral("MS PGothic")))
            QSKIP("needs IPAPGothic and no MS PGothic");
        const QFont font = designFont(QStringLiteral("ＭＳ Ｐゴシック"), 9);
        QCOMPARE(font.families(), QStringList{QStringLiteral("IPAPGothic")});
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("IPAPGothic"));
    }

    void showsTheDesignedWindow()
    {
        Fixture f;
        f.t.writeFile("Tevra.cfg", settingsFile("1"));
        f.windows.start();
        LauncherWindow *w = f.launcher();
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Ｔevra3"));
        QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QCOMPARE(w->statusLabel->text(), QStringLiteral("Ready : "));
        QCOMPARE(w->statusLabel->palette().color(QPalette::Window), QColor(192, 192, 255));
        const QList<std::pair<const char *, QString>> captions{
            {"Command1", QStringLiteral("データダウンロード")},
            {"Command2", QStringLiteral("計測器設定")},
            {"Command3", QStringLiteral("通信設定")},
            {"Command4", QStringLiteral("終了")}};
        for (const auto &[name, caption] : captions) {
            QPushButton *b = f.button(name);
            QVERIFY2(b, name);
            QCOMPARE(b->text(), caption);
            QVERIFY(w->rect().contains(b->geometry()));
        }
        QVERIFY(w->rect().contains(w->statusLabel->geometry()));
        QVERIFY(w->findChild<QLabel *>(QStringLiteral("Image1")));
    }

    void loadReadsThePortSettingsOnlyWhileTheyAreUnknown()
    {
        Fixture f;
        f.t.writeFile("Tevra.cfg", settingsFile("3"));
        f.windows.start();
        const CommSettings &comm = f.t.state.comm;
        QCOMPARE(comm.PTN, QStringLiteral("3"));
        QCOMPARE(comm.DTV, QStringLiteral("9600"));
        QCOMPARE(f.t.state.cfgPath, f.t.path("Tevra.cfg"));
        QCOMPARE(f.t.state.formulaNames[0], QStringLiteral("a. NIR／R"));
        QCOMPARE(f.t.state.formulaNames[6], QStringLiteral("g. GNDVI＝（NIR－G）／（NIR＋G）×100"));
        QVERIFY(f.t.state.formulaNames[7].isEmpty() && f.t.state.formulaNames[8].isEmpty());

        // Back from the settings window after another environment file was loaded there, with
        // the settings file changed meanwhile: the path is reset, the port is not read again.
        f.t.state.cfgPath = f.t.path("other.cfg");
        f.t.writeFile("Tevra.cfg", settingsFile("5"));
        f.windows.discardLauncher();
        f.windows.showLauncher();
        QCOMPARE(comm.PTN, QStringLiteral("3"));
        QCOMPARE(f.t.state.cfgPath, f.t.path("Tevra.cfg"));
    }

    void missingSettingsFileIsReportedAtEveryLoadUntilThePortIsKnown()
    {
        Fixture f;
        f.t.prompts.expectMessage(kOpenError + QStringLiteral("53"));
        f.windows.start();
        QVERIFY(f.t.prompts.allAnswered());
        QVERIFY(f.launcher() && f.launcher()->isVisible());
        QVERIFY(f.t.state.comm.PTN.isEmpty());

        f.t.prompts.expectMessage(kOpenError + QStringLiteral("53"));
        f.windows.discardLauncher();
        f.windows.showLauncher();
        QVERIFY(f.t.prompts.allAnswered());

        f.t.writeFile("Tevra.cfg", settingsFile("2"));
        f.windows.discardLauncher();
        f.windows.showLauncher();
        QCOMPARE(f.t.state.comm.PTN, QStringLiteral("2"));
    }

    void quitAsksFirst_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK ends the program") << true;
        QTest::newRow("Cancel changes nothing") << false;
    }
    void quitAsksFirst()
    {
        QFETCH(bool, ok);
        Fixture f;
        f.t.writeFile("Tevra.cfg", settingsFile("1"));
        f.windows.start();
        f.windows.ensureSettings(); // loaded and hidden, as after a one-shot download
        f.windows.openComDialog();
        f.t.prompts.expectConfirm(kQuit, ok);
        f.click("Command4");
        QVERIFY(f.t.prompts.allAnswered());
        if (ok) {
            QVERIFY(!f.launcher() && !f.windows.settings() && !f.windows.comDialog());
        } else {
            QVERIFY(f.launcher() && f.launcher()->isVisible());
            QCOMPARE(f.label(), QStringLiteral("Ready : "));
            QVERIFY(f.windows.comDialog()->isVisible());
        }
    }

    void settingsButtonGivesWayToTheSettingsWindow()
    {
        Fixture f;
        f.t.writeFile("Tevra.cfg", settingsFile("1"));
        f.windows.start();
        SettingsWindow *hidden = &f.windows.ensureSettings();
        bool settingsShown = false;
        const bool ended = programEnds([&] {
            f.click("Command2");
            settingsShown = f.windows.settings() == hidden && hidden->isVisible();
        });
        QVERIFY(!ended);
        QVERIFY(settingsShown);
        f.flushDeletions();
        QVERIFY(!f.launcher());
    }

    void closingTheLauncherLeavesNoHiddenWindowRunning()
    {
        Fixture f;
        f.t.writeFile("Tevra.cfg", settingsFile("1"));
        f.windows.start();
        f.windows.ensureSettings();
        QVERIFY(!f.windows.settings()->isVisible());
        QVERIFY(programEnds([&] { f.launcher()->close(); }));
        QVERIFY(f.t.prompts.shown.isEmpty());
    }

    void communicationButtonOpensTheDialogBesideTheLauncher()
    {
        Fixture f;
        f.t.writeFile("Tevra.cfg", settingsFile("1"));
        f.windows.start();
        f.click("Command3");
        QVERIFY(f.windows.comDialog() && f.windows.comDialog()->isVisible());
        QVERIFY(!f.windows.comDialog()->isModal());
        QVERIFY(f.launcher()->isVisible());
    }

    void intervalButtonOpensTheIntervalWindow()
    {
        Fixture f;
        f.t.writeFile("Tevra.cfg", settingsFile("1"));
        f.windows.start();
        f.click("intervalButton");
        QVERIFY(f.windows.intervalWindow() && f.windows.intervalWindow()->isVisible());
        f.flushDeletions();
        QVERIFY(!f.launcher());
    }

    void oneShotDownloadFetchesTheRecordsIntoACsvFile()
    {
        Fixture f;
        f.t.writeFile("Tevra.cfg", settingsFile("1"));
        f.scriptSaveDialogs();
        f.saveAs << f.t.path("out.csv");
        // The progress window shows although the settings window stays hidden.
        auto progressShown = std::make_shared<bool>(false);
        f.instrument = [progressShown](FakeSerial &serial) {
            serial.onCommand("gd", FakeSerial::answer("gd", "") +
                                       "HEAD\r\nDATA  2\r\nNo.\tID\r\n1\tA\r\n2\tB\r\nO\r\n");
            serial.onCall = [progressShown] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->objectName() == QLatin1String("Frm_DL") && w->isVisible() &&
                        w->windowTitle() == QStringLiteral("計測データ受信中..."))
                        *progressShown = true;
            };
        };
        f.scriptInstrument();
        f.windows.start();
        QString first;
        f.t.clock.onNextEvents([&] { first = f.label(); });
        f.click("Command1");

        QCOMPARE(first, QStringLiteral("計測データ受信中..."));
        QCOMPARE(f.underDialog, QStringList{QStringLiteral("ＣＳＶ形式でファイルに保存...")});
        QCOMPARE(f.label(), QStringLiteral("Ready"));
        QCOMPARE(f.t.readFile("DL.dat"),
                 QByteArray("HEAD\r\nDATA  2\r\nNo.\tID\r\n1\tA\r\n2\tB\r\n"));
        QVERIFY(!f.t.readFile("out.csv").isEmpty());
        QVERIFY(f.serial->outputs.contains(QStringLiteral("gd\r")));
        QVERIFY(!f.serial->portOpen());
        QVERIFY(!f.t.state.dataAcquired);
        QVERIFY(f.t.prompts.shown.isEmpty());
        QVERIFY(!f.windows.settings()->isVisible());
        QVERIFY(*progressShown);
        // Nothing on the way switched the settings window to its open pattern: shown now, it
        // offers only what a closed port allows.
        QList<int> enabled;
        for (int i = 0; i < 14; ++i)
            if (f.windows.settings()
                    ->findChild<QPushButton *>(QStringLiteral("Command1(%1)").arg(i))
                    ->isEnabled())
                enabled << i;
        QCOMPARE(enabled, (QList<int>{0, 4, 5, 13}));

        // The second run uses the same, already loaded settings window.
        SettingsWindow *loaded = f.windows.settings();
        f.click("Command1");
        QCOMPARE(f.windows.settings(), loaded);
        QCOMPARE(f.underDialog.size(), 2);
    }

    // The settings window that would show why a download failed is hidden: the failure is told
    // in a box, and no save is offered, since DL.dat still holds the previous download (or part
    // of this one) and a CSV of it would pass for today's records.
    void failedDownloadOffersNoSave_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("error answer") << 0 << QStringList{"測定器設定の受信 通信エラー"};
        QTest::newRow("port that does not open")
            << 1 << QStringList{"Error : <COM1> 8010", "測定器設定の受信 通信タイムアウト"};
        QTest::newRow("silent instrument") << 2 << QStringList{"測定器設定の受信 通信タイムアウト"};
    }
    void failedDownloadOffersNoSave()
    {
        QFETCH(int, fault);
        QFETCH(QStringList, messages);
        Fixture f;
        f.t.writeFile("Tevra.cfg", settingsFile("1"));
        f.t.writeFile("DL.dat", "yesterday\r\n");
        f.scriptSaveDialogs();
        f.saveAs << f.t.path("out.csv");
        f.instrument = [fault](FakeSerial &serial) {
            if (fault == 1)
                serial.setterErrors.insert(QStringLiteral("PortOpen"), 8010);
            if (fault == 2)
                serial.onCommand("gd", FakeSerial::answer("gd", ""));
            else
                serial.onCommand("gd", FakeSerial::answer("gd", "") + "HEAD\r\nDATA  2\r\n1\t?");
        };
        f.scriptInstrument();
        f.windows.start();
        for (const QString &text : messages)
            f.t.prompts.expectMessage(text);
        QStringList labelAtBox;
        f.t.prompts.whileOpen = [&] { labelAtBox << f.label(); };
        f.click("Command1");

        QVERIFY(f.t.prompts.allAnswered());
        QCOMPARE(labelAtBox.size(), messages.size());
        QCOMPARE(f.underDialog.size(), 0);
        QVERIFY(!QFile::exists(f.t.path("out.csv")));
        QCOMPARE(f.label(), QStringLiteral("Ready"));
        QVERIFY(!f.t.state.dataAcquired);
    }

    // The one-shot download is archived as well, under the instrument its preamble names. An
    // archive that cannot take it is told in a box of its own, after which the save follows as
    // for any successful download.
    void oneShotDownloadIsArchived_data()
    {
        QTest::addColumn<bool>("broken");
        QTest::newRow("archived") << false;
        QTest::newRow("archive broken") << true;
    }
    void oneShotDownloadIsArchived()
    {
        QFETCH(bool, broken);
        Fixture f;
        f.t.writeFile("Tevra.cfg", settingsFile("1"));
        if (broken)
            f.t.writeFile("archive.gpkg", QByteArray(4096, 'x'));
        f.scriptSaveDialogs();
        f.saveAs << f.t.path("out.csv");
        f.instrument = [](FakeSerial &serial) {
            serial.onCommand("gd", FakeSerial::answer("gd", "") +
                                       "SN=A1\r\nDATA  2\r\nNo.\tID\r\n1\tA\r\n2\tB\r\nO\r\n");
        };
        f.scriptInstrument();
        f.t.prompts.allowAnyMessage();
        f.windows.start();
        f.click("Command1");

        QCOMPARE(f.t.readFile("DL.dat"),
                 QByteArray("SN=A1\r\nDATA  2\r\nNo.\tID\r\n1\tA\r\n2\tB\r\n"));
        QVERIFY(!f.t.readFile("out.csv").isEmpty());
        QCOMPARE(f.label(), QStringLiteral("Ready"));
        if (broken) {
            QCOMPARE(f.t.prompts.shown.size(), 1);
            QVERIFY2(f.t.prompts.shown[0].text.contains(f.t.path("archive.gpkg")),
                     qPrintable(f.t.prompts.shown[0].text));
            QCOMPARE(f.t.readFile("archive.gpkg"), QByteArray(4096, 'x'));
            return;
        }
        QVERIFY(f.t.prompts.shown.isEmpty());
        Archive archive;
        QVERIFY(archive.open(f.t.path("archive.gpkg"), false).succeeded());
        std::vector<ArchivedDownload> list;
        QVERIFY(archive.downloads(list).succeeded());
        QCOMPARE(list.size(), std::size_t(1));
        QCOMPARE(list[0].instrument, QStringLiteral("A1"));
        QCOMPARE(list[0].port, QStringLiteral("COM1"));
        QCOMPARE(list[0].added, 2);
    }

    // 「ダウンロードを蓄積する」 off: downloads go to DL.dat alone, and the choice stays for the
    // next settings window.
    void archivingCanBeTurnedOff()
    {
        Fixture f;
        f.t.writeFile("Tevra.cfg", settingsFile("1"));
        f.scriptSaveDialogs();
        f.saveAs << f.t.path("out.csv");
        f.instrument = [](FakeSerial &serial) {
            serial.onCommand("gd",
                             FakeSerial::answer("gd", "") + "DATA  1\r\nNo.\tID\r\n1\tA\r\nO\r\n");
        };
        f.scriptInstrument();
        f.windows.start();
        QAction *entry =
            f.windows.ensureSettings().findChild<QAction *>(QStringLiteral("archive_downloads"));
        QCOMPARE(entry->text(), QStringLiteral("ダウンロードを蓄積する"));
        QVERIFY(entry->isCheckable() && entry->isChecked() && entry->isEnabled());
        entry->setChecked(false);
        f.click("Command1");
        QCOMPARE(f.t.readFile("DL.dat"), QByteArray("DATA  1\r\nNo.\tID\r\n1\tA\r\n"));
        QVERIFY(!QFile::exists(f.t.path("archive.gpkg")));

        f.windows.discardSettings();
        f.flushDeletions();
        QVERIFY(!f.windows.ensureSettings()
                     .findChild<QAction *>(QStringLiteral("archive_downloads"))
                     ->isChecked());
    }

    // A DL.dat that cannot be written is told by the download's own box, once, and no save
    // follows either.
    void unwritableDownloadFileIsToldOnce()
    {
        Fixture f;
        f.t.writeFile("Tevra.cfg", settingsFile("1"));
        QVERIFY(QDir(f.t.state.programFolder()).mkdir(QStringLiteral("DL.dat")));
        f.scriptSaveDialogs();
        f.instrument = [](FakeSerial &serial) {
            serial.onCommand("gd", FakeSerial::answer("gd", "") + "DATA  0\r\nc\r\n");
        };
        f.scriptInstrument();
        f.windows.start();
        f.t.prompts.expectMessage(QStringLiteral("データファイル書き込みエラー. 75"));
        f.click("Command1");

        QVERIFY(f.t.prompts.allAnswered());
        QCOMPARE(f.underDialog.size(), 0);
        QCOMPARE(f.label(), QStringLiteral("Ready"));
    }

    // Inside the download's waits the launcher stays clickable; nothing may start a second
    // download or take away the windows the running one uses.
    void buttonsThatWouldDisturbARunningDownloadAreRefused()
    {
        Fixture f;
        f.t.writeFile("Tevra.cfg", settingsFile("1"));
        f.scriptSaveDialogs();
        f.instrument = [](FakeSerial &serial) {
            serial.onCommand("gd", FakeSerial::answer("gd", "") + "O\r\n");
        };
        f.scriptInstrument();
        f.windows.start();
        f.t.clock.onNextEvents([&] {
            f.click("Command1");
            f.click("Command2");
            f.click("Command4"); // no question: a prompt here would fail the test
            f.click("intervalButton");
            f.launcher()->close();
        });
        f.click("Command1");
        QCOMPARE(f.underDialog.size(), 1);
        QVERIFY(f.launcher() && f.launcher()->isVisible());
        QVERIFY(!f.windows.settings()->isVisible());
        QVERIFY(!f.windows.intervalWindow());
        QCOMPARE(f.label(), QStringLiteral("Ready"));

        // Once it has ended, the same buttons work again.
        f.click("Command2");
        QVERIFY(f.windows.settings()->isVisible());
    }
};

QTEST_MAIN(TstLauncherWindow)
#include "tst_launcherwindow.moc"
