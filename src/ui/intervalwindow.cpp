#include "intervalwindow.h"

#include "core/appstate.h"
#include "core/blanks.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/lineguard.h"
#include "ui/look.h"
#include "ui/settingswindow.h"
#include "ui/windows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <cmath>

namespace {

constexpr int kPassMs = 10;

QString designFamily()
{
    return QStringLiteral("ＭＳ Ｐゴシック");
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, QRect place,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    label->setAlignment(align);
    return label;
}

void makeBlue(QLabel *label)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, rgb(0, 0, 255));
    label->setPalette(pal);
}

// Half to the even neighbour, as the interval has always been read: 2.5 is 2 and 3.5 is 4.
double roundHalfEven(double value)
{
    const double down = std::floor(value);
    const double rest = value - down;
    if (rest > 0.5)
        return down + 1;
    if (rest < 0.5)
        return down;
    return std::fmod(down, 2.0) == 0.0 ? down : down + 1;
}

QDateTime wholeMinute(const QDateTime &moment)
{
    QDateTime whole = moment;
    whole.setTime(QTime(moment.time().hour(), moment.time().minute()));
    return whole;
}

// One measurement: the port is opened, the instrument measures, the port is closed, and no
// outcome is looked at (the operations report their own failures). False when another operation
// holds the line: the measurement is then still due and is made once the line is free.
bool measureOnce(Windows &windows)
{
    LineGuard guard(windows.state().lineBusy);
    if (!guard.acquired())
        return false;
    QPointer<SettingsWindow> settings(&windows.ensureSettings());
    if (settings)
        settings->openPort();
    if (settings)
        settings->startMeasurement();
    if (settings)
        settings->closePort();
    return true;
}

} // namespace

std::optional<qint16> intervalMinutes(const QString &text)
{
    const QString trimmed = trimBlanks(text);
    bool ok = false;
    double value = QLocale::system().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    const double minutes = roundHalfEven(value);
    if (minutes < 1 || minutes > 32767)
        return std::nullopt;
    return static_cast<qint16>(minutes);
}

IntervalWindow::IntervalWindow(Windows &windows, QWidget *parent)
    : QWidget(parent), m_windows(windows)
{
    setObjectName(QStringLiteral("Frm_meas"));
    setWindowTitle(QStringLiteral("計測"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(twipsSize(4680, 5430));
    setFont(designFont(designFamily(), 9));

    timeCaption =
        makeLabel(this, "Label2", QStringLiteral("計測時刻"), twipsRect(360, 120, 855, 255));
    stateLabel = makeLabel(this, "lbl_c", QStringLiteral("-"), twipsRect(1440, 120, 1695, 255),
                           Qt::AlignHCenter | Qt::AlignTop);
    stateLabel->setFont(designFont(designFamily(), 9, true));
    makeBlue(stateLabel);
    intervalCaption = makeLabel(this, "Label1", QStringLiteral("計測周期［分］"),
                                twipsRect(3480, 240, 1095, 255), Qt::AlignHCenter | Qt::AlignTop);

    intervalBox = new QLineEdit(QStringLiteral("10"), this);
    intervalBox->setObjectName(QStringLiteral("txt_interval"));
    intervalBox->setGeometry(twipsRect(3480, 480, 1095, 270));
    intervalBox->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    intervalBox->setFont(designFont(designFamily(), 9.75));

    logBox = new QPlainTextEdit(this);
    logBox->setObjectName(QStringLiteral("txt_h"));
    logBox->setGeometry(twipsRect(240, 480, 2895, 4815));
    logBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logBox->setLineWrapMode(QPlainTextEdit::NoWrap);

    nextCaption = makeLabel(this, "Label3", QStringLiteral("次回計測時刻"),
                            twipsRect(3360, 1200, 1335, 255), Qt::AlignHCenter | Qt::AlignTop);
    nextLabel = makeLabel(this, "lbl_nx", QStringLiteral("00:00"), twipsRect(3600, 1560, 855, 255),
                          Qt::AlignHCenter | Qt::AlignTop);
    makeBlue(nextLabel);

    startButton =
        makeButton(this, "Command1", QStringLiteral("計測開始"), twipsRect(3360, 3840, 1215, 375));
    stopButton =
        makeButton(this, "Command2", QStringLiteral("計測停止"), twipsRect(3360, 4320, 1215, 375));
    closeButton =
        makeButton(this, "Command3", QStringLiteral("閉じる"), twipsRect(3360, 4920, 1215, 375));

    connect(startButton, &QPushButton::clicked, this, &IntervalWindow::startClicked);
    connect(stopButton, &QPushButton::clicked, this, &IntervalWindow::stopClicked);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
}

IntervalWindow::~IntervalWindow() = default;

void IntervalWindow::load()
{
    m_stop = true;
    stateLabel->setText(QStringLiteral("計測停止"));
}

// A series only starts with an interval it can keep: a text that does not give 1 to 32767
// minutes is selected for correction and the window stays stopped.
void IntervalWindow::startClicked()
{
    const std::optional<qint16> interval = intervalMinutes(intervalBox->text());
    if (!interval) {
        m_stop = true;
        stateLabel->setText(QStringLiteral("計測停止"));
        startButton->setEnabled(true);
        intervalBox->setFocus();
        intervalBox->selectAll();
        return;
    }
    m_startedAt = m_windows.env().clock.now();
    ++m_series;
    m_stop = false;
    stateLabel->setText(QStringLiteral("計測中"));
    m_interval = *interval;
    startButton->setEnabled(false);
    m_windows.env().clock.doEvents();
}

void IntervalWindow::stopClicked()
{
    QPointer<IntervalWindow> self(this);
    m_stop = true;
    stateLabel->setText(QStringLiteral("計測停止"));
    m_windows.env().clock.doEvents();
    if (self)
        startButton->setEnabled(true);
}

// Shown or activated for the first time: the polling starts, once for the life of the window.
// It runs from the event loop rather than from inside show(), which must return to its caller.
bool IntervalWindow::event(QEvent *event)
{
    if (!m_pollingStarted &&
        (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)) {
        m_pollingStarted = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = QPointer<IntervalWindow>(this)] {
                if (self)
                    self->poll();
            },
            Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

// Closing by "閉じる" or by the title bar brings the launcher back, so the program never goes on
// without a visible window. A measurement under way completes but is not logged.
void IntervalWindow::closeEvent(QCloseEvent *event)
{
    m_closed = true;
    m_stop = true;
    Windows &windows = m_windows;
    windows.showLauncher();
    event->accept();
}

// Every wait processes window events, so this window may be closed and deleted inside any of
// them: after each wait nothing of it is touched unless it is still there.
void IntervalWindow::poll()
{
    QPointer<IntervalWindow> self(this);
    Clock &clock = m_windows.env().clock;
    while (self && !self->gone()) {
        if (!m_stop) {
            runSeries();
            continue;
        }
        clock.waitForEvents(kPassMs);
    }
}

void IntervalWindow::runSeries()
{
    QPointer<IntervalWindow> self(this);
    Windows &windows = m_windows;
    Clock &clock = windows.env().clock;
    const quint32 series = m_series;

    logBox->clear();
    m_count = 0;
    m_scheduled = wholeMinute(m_startedAt.addSecs(60 * qint64(m_interval)));
    showNext();
    for (;;) {
        if (clock.now() >= m_scheduled) {
            const bool measured = measureOnce(windows);
            if (!self || self->gone())
                return;
            if (measured) {
                ++m_count;
                // The first line of a series has always shown zero-padded hours, the later ones
                // the short form of the time of day.
                const QString when = m_count == 1 ? m_scheduled.toString(QStringLiteral("hh:mm")) +
                                                        QStringLiteral(":00")
                                                  : m_scheduled.toString(QStringLiteral("H:mm:ss"));
                appendLog(QString::number(m_count) + QStringLiteral(" : ") + when);
                m_scheduled = m_scheduled.addSecs(60 * qint64(m_interval));
                showNext();
            }
        }
        clock.waitForEvents(kPassMs);
        if (!self || self->gone() || m_stop || m_series != series)
            return;
    }
}

void IntervalWindow::appendLog(const QString &line)
{
    logBox->moveCursor(QTextCursor::End);
    logBox->insertPlainText(line + QStringLiteral("\r\n"));
    logBox->ensureCursorVisible();
}

void IntervalWindow::showNext()
{
    nextLabel->setText(m_scheduled.toString(QStringLiteral("hh:mm")));
}
