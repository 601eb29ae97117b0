#pragma once

#include <QString>

#include <functional>
#include <memory>

// The download's progress display: a bar that shows the share of value in max. It exists only
// while a download runs. Values the bar cannot show (a max not above 0, a value outside 0..max)
// are ignored, so the transfer never stops for them.
class DownloadProgress
{
  public:
    virtual ~DownloadProgress() = default;
    virtual void setMax(int max) = 0;
    virtual void setValue(int value) = 0;
    // Each line received, counted or not: what a display without a count can still show.
    virtual void lineReceived() {}
};

// Creates and shows a progress display with the given caption; null where nothing shows one.
using ProgressFactory = std::function<std::unique_ptr<DownloadProgress>(const QString &caption)>;
