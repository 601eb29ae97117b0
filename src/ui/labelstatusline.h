#pragma once

#include "core/statusline.h"

#include <QPointer>

class QLabel;

// A status line shown in a label. The label belongs to its window; once the window is gone the
// texts go nowhere, so an operation that outlives its window still ends cleanly.
class LabelStatusLine final : public StatusLine
{
  public:
    LabelStatusLine(QLabel &label, Clock &clock);

  protected:
    void display(const QString &text) override;
    void paint() override;

  private:
    QPointer<QLabel> m_label;
};
