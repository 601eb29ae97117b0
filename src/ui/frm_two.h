#pragma once

#include "ui/valuedialog.h"

// The value-entry dialog for two values: the position, the continuous mode.
class Frm_two : public ValueDialog
{
    Q_OBJECT

  public:
    explicit Frm_two(AppState &state, QWidget *parent = nullptr);
};
