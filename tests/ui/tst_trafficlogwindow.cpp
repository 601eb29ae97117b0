// 「通信ログ」 as a user meets it: opened from the settings window's menu, showing the traffic as
// it comes with sent and received lines apart, and saved as a text file for support.

#include "link/trafficlog.h"
#include "testenv.h"
#include "ui/settingswindow.h"
#include "ui/trafficlogwindow.h"
#include "ui/windows.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

namespace {

QStringList shownLines(QPlainTextEdit *view)
{
    QStringList lines;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

QColor colourOfLine(QPlainTextEdit *view, int line)
{
    const QTextBlock block = view->document()->findBlockByNumber(line);
    return block.begin().fragment().charFormat().foreground().color();
}

// A short conversation at a fixed time: a command, its answer with Japanese text and a byte
// that code page 932 does not define, and a half line that only the close ends.
void converse()
{
    TrafficLog &log = TrafficLog::instance();
    const QString port = QStringLiteral("COM1");
    log.opened(port, QStringLiteral("9600,N,8,1"), QStringLiteral("/dev/ttyS0"));
    log.sent(port, "gd\r");
    log.received(port, "gd\r\n1\t\x91\xaa\x92\xe8\x85\r\n2\t");
    log.lineError(port, 1004);
    log.closed(port);
}

} // namespace

class TstTrafficLogWindow : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        TrafficLog::instance().setTimeSource([] { return QTime(9, 5, 3, 7); });
    }

    void openShowAndSave()
    {
        TestEnv t;
        QFile settingsFile(QStringLiteral(TEVRA_TEST_DATA "/../data/Tevra.cfg"));
        QVERIFY(settingsFile.open(QIODevice::ReadOnly));
        t.writeFile(QStringLiteral("Tevra.cfg"), settingsFile.readAll());
        Windows windows{t.env, t.state};
        windows.start();
        SettingsWindow &settings = windows.ensureSettings();
        QAction *entry = settings.findChild<QAction *>(QStringLiteral("traffic_log"));
        QVERIFY(entry);
        QCOMPARE(entry->text(), QStringLiteral("通信ログ"));
        // In the menu 「表示」 beside 「データ表示」.
        const QList<QAction *> viewMenu =
            settings.findChild<QMenu *>(QStringLiteral("view"))->actions();
        QVERIFY(viewMenu.contains(entry));
        QVERIFY(viewMenu.contains(settings.findChild<QAction *>(QStringLiteral("data_view"))));
        entry->trigger();
        TrafficLogWindow *window = windows.trafficLog();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->objectName(), QStringLiteral("TrafficLogWindow"));
        QCOMPARE(window->windowTitle(), QStringLiteral("通信ログ"));

        converse();
        QPlainTextEdit *view = window->findChild<QPlainTextEdit *>(QStringLiteral("traffic"));
        QVERIFY(view);
        const QStringList expected{
            "09:05:03.007 COM1 open 9600,N,8,1 /dev/ttyS0",
            "09:05:03.007 COM1 > gd<CR>",
            "09:05:03.007 COM1 < gd<CR><LF>",
            "09:05:03.007 COM1 < 1<HT>測定<0x85><CR><LF>",
            "09:05:03.007 COM1 < 2<HT>",
            "09:05:03.007 COM1 line error 1004 Framing error detected",
            "09:05:03.007 COM1 close",
        };
        QCOMPARE(shownLines(view), expected);
        QVERIFY(colourOfLine(view, 1) != colourOfLine(view, 2));
        QCOMPARE(colourOfLine(view, 2), colourOfLine(view, 3));
        QVERIFY(colourOfLine(view, 0) != colourOfLine(view, 1));
        QVERIFY(colourOfLine(view, 0) != colourOfLine(view, 2));

        // Closed, it still listens; opened again it has what came meanwhile.
        window->close();
        TrafficLog::instance().closed(QStringLiteral("COM2"));
        entry->trigger();
        QCOMPARE(windows.trafficLog(), window);
        QCOMPARE(shownLines(view).last(), QStringLiteral("09:05:03.007 COM2 close"));

        const QString path = t.path(QStringLiteral("support.txt"));
        t.files.answers.push_back(path);
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
        QCOMPARE(t.files.calls.size(), 1);
        QVERIFY(t.files.calls[0].save);
        QCOMPARE(t.readFile(QStringLiteral("support.txt")),
                 QByteArray("09:05:03.007 COM1 open 9600,N,8,1 /dev/ttyS0\n"
                            "09:05:03.007 COM1 > gd<CR>\n"
                            "09:05:03.007 COM1 < gd<CR><LF>\n"
                            "09:05:03.007 COM1 < 1<HT>\xe6\xb8\xac\xe5\xae\x9a<0x85><CR><LF>\n"
                            "09:05:03.007 COM1 < 2<HT>\n"
                            "09:05:03.007 COM1 line error 1004 Framing error detected\n"
                            "09:05:03.007 COM1 close\n"
                            "09:05:03.007 COM2 close\n"));

        // A file that cannot be written is said so; cancelling writes nothing.
        t.prompts.allowAnyMessage();
        t.files.answers.push_back(t.dir.path());
        window->save();
        QCOMPARE(t.prompts.shown.size(), 1);
        QVERIFY(t.prompts.shown[0].text.startsWith(QStringLiteral("ファイルを書き出せません")));
        t.files.answers.push_back(std::nullopt);
        window->save();
        QCOMPARE(t.prompts.shown.size(), 1);

        // Gone, it no longer holds the log on.
        windows.quit();
        QTRY_VERIFY(!windows.trafficLog());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!TrafficLog::instance().wanted());
    }
};

QTEST_MAIN(TstTrafficLogWindow)
#include "tst_trafficlogwindow.moc"
