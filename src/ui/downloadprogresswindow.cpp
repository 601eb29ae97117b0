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
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("Bar1"));
    m_bar->setGeometry(0, 0, twips(*this, 4695), twips(*this, 375));
    m_bar->setTextVisible(false);
    m_bar->setRange(0, 100);
    // The load: an empty bar.
    m_bar->setValue(0);
}

void DownloadProgressWindow::setMax(int max)
{
    if (max <= m_bar->minimum())
        return;
    const int value = m_bar->value();
    m_bar->setMaximum(max);
    // QProgressBar empties itself when the value falls outside the range; a full bar says more.
    if (value > max)
        m_bar->setValue(max);
}

void DownloadProgressWindow::setValue(int value)
{
    if (value >= m_bar->minimum() && value <= m_bar->maximum())
        m_bar->setValue(value);
}

int DownloadProgressWindow::Max() const
{
    return m_bar->maximum();
}

int DownloadProgressWindow::Value() const
{
    return m_bar->value();
}

std::unique_ptr<DownloadProgress> makeProgressWindow(const QString &caption)
{
    auto window = std::make_unique<DownloadProgressWindow>();
    window->setWindowTitle(caption);
    window->show();
    return window;
}
