#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class Windows;

// 「通信ログ」: the serial line's traffic of this run as the traffic log writes it, from the moment
// the window was first opened, for a user to read or to save and mail to support. It listens as
// long as it exists: closing only hides it, so opened again it still has what came in between.
// Sent lines, received lines and the port's events are told apart by colour as well as by their
// marks (">", "<").
class TrafficLogWindow final : public QWidget
{
    Q_OBJECT

  public:
    explicit TrafficLogWindow(Windows &windows, QWidget *parent = nullptr);
    ~TrafficLogWindow() override;

    QPlainTextEdit *view() const { return m_view; }
    // Asks for a file and writes the lines shown, UTF-8, each ended by LF.
    void save();

  private:
    void addLine(const QString &line);

    Windows &m_windows;
    QPlainTextEdit *m_view = nullptr;
    QPushButton *m_save = nullptr;
};
