#pragma once

#include "core/filedialog.h"
#include "core/prompts.h"

#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

// Message boxes answered from a script. A prompt that was not expected, or whose text differs,
// fails the running test; the prompt is then answered with OK/Cancel as "cancel" to end things.
class ScriptedPrompts final : public Prompts
{
  public:
    struct Shown
    {
        bool confirm;
        QString text;
    };

    void expectMessage(const QString &text);
    void expectConfirm(const QString &text, bool ok);
    // Accept any number of OK-only messages without failing (for tests that only count them).
    void allowAnyMessage(bool allow = true) { m_anyMessage = allow; }

    void message(const QString &text) override;
    bool confirm(const QString &text) override;

    QList<Shown> shown;
    bool allAnswered() const { return m_script.empty(); }

    // Runs while a box is "open", to check what the screen shows behind it.
    std::function<void()> whileOpen;

  private:
    struct Expected
    {
        bool confirm;
        QString text;
        bool ok;
    };
    std::deque<Expected> m_script;
    bool m_anyMessage = false;
};

// The file dialog answered from a script: each Show* takes the next answer, a path or nothing for
// Cancel, and records the properties it was shown with.
struct FileDialogScript
{
    struct Call
    {
        bool save;
        bool cancelError;
        int flags;
        QString filter;
        int filterIndex;
        QString fileName;
    };
    std::deque<std::optional<QString>> answers;
    QList<Call> calls;
};

class ScriptedFileDialog final : public FileDialog
{
  public:
    explicit ScriptedFileDialog(FileDialogScript &script) : m_script(script) {}

  protected:
    std::optional<QString> choose(bool save) override;

  private:
    FileDialogScript &m_script;
};
