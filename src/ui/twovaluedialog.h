#pragma once

#include "ui/valuedialog.h"

// The value-entry dialog for two values: the position, the continuous mode.
class TwoValueDialog : public ValueDialog
{
    Q_OBJECT

  public:
    explicit TwoValueDialog(QWidget *parent = nullptr);
};
