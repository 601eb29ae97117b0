#include "downloadprogresswindow.h"

#include <QProgressBar>

namespace {
// The window is designed in twips; 1440 twips make an inch.
int twips(const QWidget &w, int value)
{
    return value * w.logicalDpiX() / 1440;
}
} // namespace

DownloadProgressWindow::DownloadProgressWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Frm_DL"));
    setFixedSize(twips(*this, 4680), twips(*this, 330));
    Bar1 = new QProgressBar(this);
    Bar1->setObjectName(QStringLiteral("Bar1"));
    Bar1->setGeometry(0, 0, twips(*this, 4695), twips(*this, 375));
    Bar1->setTextVisible(false);
    Bar1->setRange(0, 100);
    // The load: an empty bar.
    Bar1->setValue(0);
}

void DownloadProgressWindow::setMax(int max)
{
    if (max <= Bar1->minimum())
        return;
    const int value = Bar1->value();
    Bar1->setMaximum(max);
    // QProgressBar empties itself when the value falls outside the range; a full bar says more.
    if (value > max)
        Bar1->setValue(max);
}

void DownloadProgressWindow::setValue(int value)
{
    if (value >= Bar1->minimum() && value <= Bar1->maximum())
        Bar1->setValue(value);
}

int DownloadProgressWindow::Max() const
{
    return Bar1->maximum();
}

int DownloadProgressWindow::Value() const
{
    return Bar1->value();
}

std::unique_ptr<DownloadProgress> makeProgressWindow(const QString &caption)
{
    auto window = std::make_unique<DownloadProgressWindow>();
    window->setWindowTitle(caption);
    window->show();
    return window;
}
