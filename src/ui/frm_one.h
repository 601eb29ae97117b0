#pragma once

#include "ui/valuedialog.h"

// The value-entry dialog for one value: date, time, a limit, a count, the unit number.
class Frm_one : public ValueDialog
{
    Q_OBJECT

  public:
    explicit Frm_one(AppState &state, QWidget *parent = nullptr);
};
