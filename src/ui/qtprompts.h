#pragma once

#include "core/prompts.h"

// The real message boxes, over QMessageBox.
class QtPrompts final : public Prompts
{
  public:
    void message(const QString &text) override;
    bool confirm(const QString &text) override;
};
