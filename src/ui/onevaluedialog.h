#pragma once

#include "ui/valuedialog.h"

// The value-entry dialog for one value: date, time, a limit, a count, the unit number.
class OneValueDialog : public ValueDialog
{
    Q_OBJECT

  public:
    explicit OneValueDialog(QWidget *parent = nullptr);
};
