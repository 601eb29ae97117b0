#pragma once

#include <QDateTime>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class Windows;

// The interval in whole minutes that a series may run with: the text rounded half to even, and
// only 1 to 32767. Anything else (not a number, 0 or less, beyond 16 bits) gives nothing.
std::optional<qint16> intervalMinutes(const QString &text);

// The interval measurement window: repeats a measurement every few minutes and logs the series.
class IntervalWindow : public QWidget
{
    Q_OBJECT

  public:
    explicit IntervalWindow(Windows &windows, QWidget *parent = nullptr);
    ~IntervalWindow() override;

    void load();

    QLabel *timeCaption = nullptr;
    QLabel *stateLabel = nullptr;
    QLabel *intervalCaption = nullptr;
    QLineEdit *intervalBox = nullptr;
    QPlainTextEdit *logBox = nullptr;
    QLabel *nextCaption = nullptr;
    QLabel *nextLabel = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *stopButton = nullptr;
    QPushButton *closeButton = nullptr;

  protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void startClicked();
    void stopClicked();
    void poll();
    void runSeries();
    void appendLog(const QString &line);
    void showNext();
    bool gone() const { return m_closed || !isVisible(); }

    Windows &m_windows;
    bool m_stop = true;
    qint16 m_interval = 0;
    // Advanced by every start. Stop and start can both be clicked while a measurement waits for
    // the instrument, and the stop flag is false again by the time the series looks at it: the
    // series notices it has been replaced by its number instead. The new one is scheduled from
    // the moment of the click that started it, however long the old measurement still ran.
    quint32 m_series = 0;
    QDateTime m_startedAt;
    bool m_pollingStarted = false;
    bool m_closed = false;
    // One series: the wall-clock date and time of the next measurement, and the count so far.
    QDateTime m_scheduled;
    qint32 m_count = 0;
};
