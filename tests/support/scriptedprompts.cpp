/*
 * Answers message boxes and file dialogs from queues that a test fills beforehand, and records
 * every prompt shown. A prompt that does not match the front of its queue fails the running test.
 */
#include "scriptedprompts.h"

#include <QTest>

void ScriptedPrompts::expectMessage(const QString &text)
{
    m_script.push_back({false, text, true});
}

void ScriptedPrompts::expectConfirm(const QString &text, bool ok)
{
    m_script.push_back({true, text, ok});
}

void ScriptedPrompts::message(const QString &text)
{
    shown.append({false, text});
    // whileOpen runs before the match check, so it sees the screen even for a box that then fails
    // the test.
    if (whileOpen)
        whileOpen();
    // Only the front of the queue is compared, so expectations are met in the order they were
    // added. A mismatch leaves the entry in place, and allAnswered() stays false.
    if (!m_script.empty() && !m_script.front().confirm && m_script.front().text == text) {
        m_script.pop_front();
        return;
    }
    if (m_anyMessage)
        return;
    QTest::qFail(qPrintable(QStringLiteral("unexpected message box: \"%1\"").arg(text)), __FILE__,
                 __LINE__);
}

bool ScriptedPrompts::confirm(const QString &text)
{
    shown.append({true, text});
    if (whileOpen)
        whileOpen();
    if (!m_script.empty() && m_script.front().confirm && m_script.front().text == text) {
        const bool ok = m_script.front().ok;
        m_script.pop_front();
        return ok;
    }
    QTest::qFail(qPrintable(QStringLiteral("unexpected question: \"%1\"").arg(text)), __FILE__,
                 __LINE__);
    return false;
}

std::optional<QString> ScriptedFileDialog::choose(bool save)
{
    // The call is recorded before an answer is looked for, so calls also lists a dialog that had
    // no answer.
    m_script.calls.append({save, cancelError(), flags(), filter(), filterIndex(), fileName()});
    if (m_script.answers.empty()) {
        QTest::qFail("unexpected file dialog", __FILE__, __LINE__);
        return std::nullopt;
    }
    auto answer = m_script.answers.front();
    m_script.answers.pop_front();
    return answer;
}
