#pragma once

#include <QString>

// Message boxes: caption "Tevra3", no icon. Tests replace this with a scripted double that fails
// on any prompt it did not expect, so no test ever blocks on a modal window.
class Prompts
{
  public:
    virtual ~Prompts() = default;
    // OK only.
    virtual void message(const QString &text) = 0;
    // OK and Cancel; true for OK.
    virtual bool confirm(const QString &text) = 0;
};
