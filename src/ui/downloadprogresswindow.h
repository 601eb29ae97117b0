#pragma once

#include "core/progress.h"

#include <QWidget>

class QProgressBar;

// The download's progress window: one bar that fills the window. The bar takes Max and Value the
// way the download sets them; a value the bar cannot show (a Max not above 0, a Value outside
// 0..Max) is refused and the bar keeps what it had, so the transfer itself never stops for it.
class DownloadProgressWindow : public QWidget, public DownloadProgress
{
    Q_OBJECT

  public:
    explicit DownloadProgressWindow(QWidget *parent = nullptr);

    void setMax(int max) override;
    void setValue(int value) override;
    int Max() const;
    int Value() const;

    QProgressBar *m_bar = nullptr;
};

// A progress window with the caption, shown without blocking.
std::unique_ptr<DownloadProgress> makeProgressWindow(const QString &caption);
