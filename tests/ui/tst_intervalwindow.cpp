#include "fakeserial.h"
#include "testenv.h"
#include "ui/intervalwindow.h"
#include "ui/launcherwindow.h"
#include "ui/settingswindow.h"
#include "ui/windows.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

const QDate kDay(2026, 4, 1);

QDateTime at(int h, int m, int s, int ms = 0, int dayOffset = 0)
{
    return QDateTime(kDay.addDays(dayOffset), QTime(h, m, s, ms));
}

// The interval window opened from the launcher, in virtual time. Its polling runs inside
// run(): scripted actions happen at wall-clock moments, and the last one closes the window.
struct Fixture
{
    TestEnv t;
    Windows windows{t.env, t.state};
    FakeSerial *serial = nullptr;
    // How long the instrument takes to answer a command.
    qint64 replyDelayMs = 0;
    // A switched-off instrument: every command waits for its time-outs, about a minute.
    bool silent = false;

    Fixture()
    {
        t.writeFile("Tevra.cfg", "PTN = 1\r\nDTV = 9600\r\nPCK = N\r\nDBL = 8\r\nSBL = 1\r\n");
        t.env.makeSerial = [this]() -> std::unique_ptr<SerialControl> {
            auto fake = std::make_unique<FakeSerial>(t.clock);
            fake->defaultReply = silent ? FakeSerial::Default::Silent : FakeSerial::Default::Accept;
            fake->defaultDelayMs = replyDelayMs;
            serial = fake.get();
            return fake;
        };
    }

    IntervalWindow *open(const QDateTime &now)
    {
        t.clock.setNow(now);
        windows.start();
        windows.openIntervalWindow();
        return windows.intervalWindow();
    }
    IntervalWindow *w() const { return windows.intervalWindow(); }
    QPushButton *button(const char *name) const
    {
        return w()->findChild<QPushButton *>(QLatin1String(name));
    }
    void click(const char *name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    void start(const QString &interval) const
    {
        w()->intervalBox->setText(interval);
        click("Command1");
    }
    QStringList log() const { return w()->logBox->toPlainText().split(u'\n', Qt::SkipEmptyParts); }
    QString next() const { return w()->nextLabel->text(); }
    // Measurements started on the instrument so far.
    int measurements() const { return serial ? serial->outputs.count(QStringLiteral("ms\r")) : 0; }

    void when(const QDateTime &moment, std::function<void()> action)
    {
        t.clock.at(t.clock.now().msecsTo(moment), std::move(action));
    }
    // Lets the window poll until it is closed at closeAt.
    void run(const QDateTime &closeAt)
    {
        when(closeAt, [this] {
            if (w())
                click("Command3");
        });
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

class TstIntervalWindow : public QObject
{
    Q_OBJECT

  private slots:
    void intervalIsRoundedHalfToEvenAndMustFitOneTo32767_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minutes"); // 0: the window refuses to start
        QTest::newRow("whole") << "10" << 10;
        QTest::newRow("blanks around") << " 7 " << 7;
        QTest::newRow("2.5 to even 2") << "2.5" << 2;
        QTest::newRow("3.5 to even 4") << "3.5" << 4;
        QTest::newRow("1.5 to even 2") << "1.5" << 2;
        QTest::newRow("2.51 up") << "2.51" << 3;
        QTest::newRow("0.5 to even 0") << "0.5" << 0;
        QTest::newRow("0.6 up to 1") << "0.6" << 1;
        QTest::newRow("largest") << "32767.4" << 32767;
        QTest::newRow("rounds past 16 bits") << "32767.5" << 0;
        QTest::newRow("beyond 16 bits") << "40000" << 0;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-5" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("not a number") << "abc" << 0;
        QTest::newRow("full-width digits") << "１０" << 0;
        QTest::newRow("infinite") << "1e400" << 0;
    }
    void intervalIsRoundedHalfToEvenAndMustFitOneTo32767()
    {
        QFETCH(QString, text);
        QFETCH(int, minutes);
        const std::optional<qint16> got = intervalMinutes(text);
        QCOMPARE(got.value_or(0), minutes);
    }

    void showsTheDesignedWindowStopped()
    {
        Fixture f;
        IntervalWindow *w = f.open(at(9, 0, 0));
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("計測"));
        QCOMPARE(w->stateLabel->text(), QStringLiteral("計測停止"));
        QCOMPARE(w->nextLabel->text(), QStringLiteral("00:00"));
        QCOMPARE(w->intervalBox->text(), QStringLiteral("10"));
        QCOMPARE(w->intervalCaption->text(), QStringLiteral("計測周期［分］"));
        QCOMPARE(w->nextCaption->text(), QStringLiteral("次回計測時刻"));
        QCOMPARE(w->timeCaption->text(), QStringLiteral("計測時刻"));
        QCOMPARE(f.button("Command1")->text(), QStringLiteral("計測開始"));
        QCOMPARE(f.button("Command2")->text(), QStringLiteral("計測停止"));
        QCOMPARE(f.button("Command3")->text(), QStringLiteral("閉じる"));
        QVERIFY(f.button("Command1")->isEnabled());
        QVERIFY(w->logBox->toPlainText().isEmpty());
        // The launcher gave way to it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!f.windows.launcher());
    }

    void scheduleKeepsWholeMinutesFromTheStart_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QDateTime>("quietUntil"); // no measurement up to here
        QTest::addColumn<QDateTime>("checkAt");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("next");

        QTest::newRow("first interval shortened by the seconds")
            << at(9, 0, 45) << "10" << at(9, 9, 59, 990) << at(9, 30, 5)
            << QStringList{"1 : 09:10:00", "2 : 9:20:00", "3 : 9:30:00"} << "09:40";
        QTest::newRow("one minute") << at(10, 30, 20) << "1" << at(10, 30, 59, 990) << at(10, 31, 5)
                                    << QStringList{"1 : 10:31:00"} << "10:32";
        QTest::newRow("across midnight")
            << at(23, 40, 10) << "10" << at(23, 49, 59, 990) << at(0, 10, 5, 0, 1)
            << QStringList{"1 : 23:50:00", "2 : 0:00:00", "3 : 0:10:00"} << "00:20";
        // 00:05 of the next day is earlier in the day than 23:50, but not due before it comes.
        QTest::newRow("first measurement after midnight")
            << at(23, 50, 10) << "15" << at(0, 4, 59, 990, 1) << at(0, 5, 5, 0, 1)
            << QStringList{"1 : 00:05:00"} << "00:20";
    }
    void scheduleKeepsWholeMinutesFromTheStart()
    {
        QFETCH(QDateTime, start);
        QFETCH(QString, interval);
        QFETCH(QDateTime, quietUntil);
        QFETCH(QDateTime, checkAt);
        QFETCH(QStringList, log);
        QFETCH(QString, next);

        Fixture f;
        f.open(start);
        const QString first = log.first().section(u' ', 2).left(5);
        QStringList quietLog, shownLog;
        QString nextAtStart, nextAfter, state;
        bool startEnabled = true;
        int quietMeasurements = -1;
        int measurements = -1;
        f.when(start, [&] { f.start(interval); });
        f.when(start.addSecs(1), [&] {
            nextAtStart = f.next();
            state = f.w()->stateLabel->text();
            startEnabled = f.button("Command1")->isEnabled();
        });
        f.when(quietUntil, [&] {
            quietLog = f.log();
            quietMeasurements = f.measurements();
        });
        f.when(checkAt, [&] {
            shownLog = f.log();
            nextAfter = f.next();
            measurements = f.measurements();
        });
        f.run(checkAt.addMSecs(1));

        QCOMPARE(nextAtStart, first);
        QCOMPARE(state, QStringLiteral("計測中"));
        QVERIFY(!startEnabled);
        QCOMPARE(quietLog, QStringList());
        QCOMPARE(quietMeasurements, 0);
        QCOMPARE(shownLog, log);
        QCOMPARE(nextAfter, next);
        QCOMPARE(measurements, log.size());
    }

    // A measurement that outlasts the interval (here: the computer was busy for three and a half
    // minutes) leaves times behind; each is made and logged in turn, none is skipped.
    void missedTimesAreMeasuredInTurn()
    {
        Fixture f;
        f.open(at(9, 0, 0));
        QStringList shown;
        QString next;
        f.when(at(9, 0, 0), [&] { f.start("1"); });
        f.when(at(9, 1, 30), [&] {
            f.t.clock.advance(210 * 1000);
            f.t.clock.at(20 * 1000, [&] {
                shown = f.log();
                next = f.next();
            });
        });
        f.run(at(9, 5, 30));
        QCOMPARE(shown, (QStringList{"1 : 09:01:00", "2 : 9:02:00", "3 : 9:03:00", "4 : 9:04:00",
                                     "5 : 9:05:00"}));
        QCOMPARE(next, QStringLiteral("09:06"));
    }

    void stopKeepsTheLogAndStartBeginsANewSeries()
    {
        Fixture f;
        f.open(at(9, 0, 0));
        QStringList afterStop, laterStill, restarted, newSeries;
        QString stateAfterStop, nextAfterStop, nextRestarted;
        bool enabledAfterStop = false;
        f.when(at(9, 0, 0), [&] { f.start("1"); });
        f.when(at(9, 2, 30), [&] {
            f.click("Command2");
            afterStop = f.log();
            stateAfterStop = f.w()->stateLabel->text();
            nextAfterStop = f.next();
            enabledAfterStop = f.button("Command1")->isEnabled();
        });
        f.when(at(9, 5, 0), [&] { laterStill = f.log(); });
        f.when(at(9, 5, 20), [&] { f.start("2"); });
        f.when(at(9, 5, 21), [&] {
            restarted = f.log();
            nextRestarted = f.next();
        });
        f.when(at(9, 7, 5), [&] { newSeries = f.log(); });
        f.run(at(9, 7, 6));

        QCOMPARE(afterStop, (QStringList{"1 : 09:01:00", "2 : 9:02:00"}));
        QCOMPARE(stateAfterStop, QStringLiteral("計測停止"));
        QCOMPARE(nextAfterStop, QStringLiteral("09:03"));
        QVERIFY(enabledAfterStop);
        QCOMPARE(laterStill, afterStop);
        QCOMPARE(restarted, QStringList());
        QCOMPARE(nextRestarted, QStringLiteral("09:07"));
        QCOMPARE(newSeries, QStringList{"1 : 09:07:00"});
    }

    void intervalThatCannotBeKeptLeavesTheWindowStopped_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::newRow("zero") << "0";
        QTest::newRow("rounds to zero") << "0.5";
        QTest::newRow("negative") << "-1";
        QTest::newRow("not a number") << "ten";
        QTest::newRow("beyond 16 bits") << "99999";
    }
    void intervalThatCannotBeKeptLeavesTheWindowStopped()
    {
        QFETCH(QString, interval);
        Fixture f;
        IntervalWindow *w = f.open(at(9, 0, 0));
        QString state, selected, next;
        bool enabled = false;
        f.when(at(9, 0, 0), [&] { f.start(interval); });
        f.when(at(9, 3, 0), [&] {
            state = w->stateLabel->text();
            enabled = f.button("Command1")->isEnabled();
            selected = w->intervalBox->selectedText();
            next = f.next();
        });
        f.run(at(9, 3, 1));
        QCOMPARE(state, QStringLiteral("計測停止"));
        QVERIFY(enabled);
        QCOMPARE(selected, interval);
        QCOMPARE(next, QStringLiteral("00:00"));
        QCOMPARE(f.measurements(), 0);
    }

    // The stop flag is looked at between passes only: a measurement that has begun is made to
    // its end, port closing included, and logged. A start that a second stop takes back inside
    // the same measurement leaves it at that.
    void stopDuringAMeasurementLetsItFinish_data()
    {
        QTest::addColumn<bool>("restartAndStopAgain");
        QTest::newRow("stop") << false;
        QTest::newRow("stop, start, stop") << true;
    }
    void stopDuringAMeasurementLetsItFinish()
    {
        QFETCH(bool, restartAndStopAgain);
        Fixture f;
        f.replyDelayMs = 3000; // Stop is clicked while the instrument's answer is waited for
        f.open(at(9, 0, 0));
        f.when(at(9, 0, 0), [&] { f.start("1"); });
        QStringList shown;
        QString state;
        f.when(at(9, 1, 1, 500), [&] { f.click("Command2"); });
        if (restartAndStopAgain) {
            f.when(at(9, 1, 2), [&] { f.start("1"); });
            f.when(at(9, 1, 2, 500), [&] { f.click("Command2"); });
        }
        f.when(at(9, 3, 0), [&] {
            shown = f.log();
            state = f.w()->stateLabel->text();
        });
        f.run(at(9, 3, 1));
        QCOMPARE(shown, QStringList{"1 : 09:01:00"});
        QCOMPARE(state, QStringLiteral("計測停止"));
        QCOMPARE(f.measurements(), 1);
        QVERIFY(!f.serial->portOpen());
    }

    // Closed in the middle of a measurement: the measurement completes (the port is closed
    // again), nothing more is logged or measured, and the launcher is back. A new series that
    // was started inside the measurement, waiting for it to end, never begins either.
    void closeDuringAMeasurementEndsTheSeries_data()
    {
        QTest::addColumn<bool>("titleBar");
        QTest::addColumn<bool>("restartFirst");
        QTest::newRow("閉じる") << false << false;
        QTest::newRow("title bar") << true << false;
        QTest::newRow("restarted, then 閉じる") << false << true;
    }
    void closeDuringAMeasurementEndsTheSeries()
    {
        QFETCH(bool, titleBar);
        QFETCH(bool, restartFirst);
        Fixture f;
        f.replyDelayMs = 3000;
        f.open(at(9, 0, 0));
        f.when(at(9, 0, 0), [&] { f.start("1"); });
        if (restartFirst) {
            f.when(at(9, 1, 1), [&] {
                f.click("Command2");
                f.start("1");
            });
        }
        f.when(at(9, 1, 1, 500), [&] {
            if (titleBar)
                f.w()->close();
            else
                f.click("Command3");
        });
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The polling has ended: nothing drives the clock any more. The measurement under way
        // completed with its port closed, and no further one was started.
        QVERIFY(!f.windows.intervalWindow());
        QVERIFY(f.windows.launcher() && f.windows.launcher()->isVisible());
        QCOMPARE(f.measurements(), 1);
        QVERIFY(!f.serial->portOpen());
        QVERIFY(!f.t.state.lineBusy);
        QVERIFY(!f.windows.settings()->isVisible());
    }

    // A silent instrument holds the 09:01 measurement until about 09:02:02, long enough for
    // the user to stop and start again inside it, with the interval typed in between. That
    // measurement completes first; then a new series begins, its log empty and its schedule
    // counted from the start click.
    void stopAndStartDuringAMeasurementBeginANewSeries_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("firstNext"); // nextLabel as the new series begins
        QTest::addColumn<QDateTime>("checkAt");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("measurements"); // started on the instrument by checkAt

        // Counted from the end of the old measurement it would be 09:04.
        QTest::newRow("schedule from the click")
            << "2"
            << "09:03" << at(9, 4, 5) << QStringList{"1 : 09:03:00"} << "09:05" << 2;
        // 09:02:00 has passed when the old measurement ends, so it is measured straight away,
        // and 09:03:00 straight after that.
        QTest::newRow("first time already past")
            << "1"
            << "09:02" << at(9, 3, 5) << QStringList{"1 : 09:02:00"} << "09:03" << 3;
    }
    void stopAndStartDuringAMeasurementBeginANewSeries()
    {
        QFETCH(QString, interval);
        QFETCH(QString, firstNext);
        QFETCH(QDateTime, checkAt);
        QFETCH(QStringList, log);
        QFETCH(QString, next);
        QFETCH(int, measurements);

        Fixture f;
        f.silent = true;
        f.t.prompts.allowAnyMessage(); // each measurement ends in its time-out message
        f.open(at(9, 0, 0));
        f.when(at(9, 0, 0), [&] { f.start("1"); });
        f.when(at(9, 1, 10), [&] { f.click("Command2"); });
        f.when(at(9, 1, 20), [&] { f.start(interval); });

        // Near the end of the old measurement, its port still open; then a few seconds after it.
        bool portOpenLate = false;
        QString nextLate, nextAfter, state;
        QStringList logAfter, shown;
        QString nextShown;
        bool startEnabled = true;
        int shownMeasurements = -1;
        f.when(at(9, 2, 1), [&] {
            portOpenLate = f.serial->portOpen();
            nextLate = f.next();
        });
        f.when(at(9, 2, 5), [&] {
            logAfter = f.log();
            nextAfter = f.next();
            state = f.w()->stateLabel->text();
            startEnabled = f.button("Command1")->isEnabled();
        });
        f.when(checkAt, [&] {
            shown = f.log();
            nextShown = f.next();
            shownMeasurements = f.measurements();
        });
        f.run(checkAt.addMSecs(1));

        QVERIFY(portOpenLate);
        QCOMPARE(nextLate, QStringLiteral("09:01"));
        QCOMPARE(logAfter, QStringList());
        QCOMPARE(nextAfter, firstNext);
        QCOMPARE(state, QStringLiteral("計測中"));
        QVERIFY(!startEnabled);
        QCOMPARE(shown, log);
        QCOMPARE(nextShown, next);
        QCOMPARE(shownMeasurements, measurements);
    }

    void pollingStartsOnceForTheLifeOfTheWindow()
    {
        Fixture f;
        IntervalWindow *w = f.open(at(9, 0, 0));
        int nestedPolls = 0;
        f.when(at(9, 0, 0), [&] {
            // A later activation while polling must not start a second polling loop inside
            // this one; the clock would then see doEvents from two loops in one pass.
            QEvent activate(QEvent::WindowActivate);
            QCoreApplication::sendEvent(w, &activate);
            const int before = f.t.clock.doEventsCalls;
            QCoreApplication::processEvents();
            nestedPolls = f.t.clock.doEventsCalls - before;
            f.start("1");
        });
        QStringList shown;
        f.when(at(9, 1, 5), [&] { shown = f.log(); });
        f.run(at(9, 1, 6));
        QCOMPARE(nestedPolls, 0);
        QCOMPARE(shown, QStringList{"1 : 09:01:00"});
    }
};

QTEST_MAIN(TstIntervalWindow)
#include "tst_intervalwindow.moc"
