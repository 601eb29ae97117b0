#pragma once

#include "ui/valuedialog.h"

// The value-entry dialog for the three channel values of a coefficient, an offset or a gain.
class ThreeValueDialog : public ValueDialog
{
    Q_OBJECT

  public:
    explicit ThreeValueDialog(QWidget *parent = nullptr);
};
