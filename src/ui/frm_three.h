#pragma once

#include "ui/valuedialog.h"

// The value-entry dialog for the three channel values of a coefficient, an offset or a gain.
class Frm_three : public ValueDialog
{
    Q_OBJECT

  public:
    explicit Frm_three(AppState &state, QWidget *parent = nullptr);
};
