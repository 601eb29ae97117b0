#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include <unistd.h>

// Ends a start-up benchmark child once its first window has been exposed and painted: the expose
// is handled first, then a queued call tells the parent on stdout and leaves at once, so no
// teardown is timed.
class ExposeWatch final : public QObject
{
  public:
    using QObject::QObject;

    // Watches every window of the application being constructed; called through qAddPreRoutine,
    // so it also sees windows of a main() it does not control.
    static void install() { qApp->installEventFilter(new ExposeWatch(qApp)); }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Expose && watched->isWindowType()) {
            m_seen = true;
            QMetaObject::invokeMethod(
                this,
                [] {
                    static const char line[] = "exposed\n";
                    [[maybe_unused]] const auto written = ::write(1, line, sizeof line - 1);
                    ::_exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

  private:
    bool m_seen = false;
};
