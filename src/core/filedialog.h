#pragma once

#include <QString>

#include <optional>

// The common file dialog as the operations use it: set CancelError, Flags, Filter, FilterIndex
// and FileName in that order, call showOpen or showSave, then read FileName. A cancel is the
// "error" that ends the calling operation at once: Show* returns false and the caller returns.
class FileDialog
{
  public:
    virtual ~FileDialog() = default;

    void setCancelError(bool on) { m_cancelError = on; }
    void setFlags(int flags) { m_flags = flags; }
    void setFilter(const QString &filter) { m_filter = filter; }
    void setFilterIndex(int index) { m_filterIndex = index; }
    void setFileName(const QString &name) { m_fileName = name; }

    bool cancelError() const { return m_cancelError; }
    int flags() const { return m_flags; }
    const QString &filter() const { return m_filter; }
    int filterIndex() const { return m_filterIndex; }
    const QString &fileName() const { return m_fileName; }

    // Flag bits of the properties as the operations set them.
    static constexpr int HideReadOnly = 4;
    static constexpr int OverwritePrompt = 2;

    bool showOpen() { return show(false); }
    bool showSave() { return show(true); }

  protected:
    // Returns the chosen path, or nothing when the user cancelled. With nothing to show a dialog
    // on, every choice is a cancel.
    virtual std::optional<QString> choose(bool save)
    {
        Q_UNUSED(save);
        return std::nullopt;
    }

  private:
    bool show(bool save)
    {
        const auto chosen = choose(save);
        if (!chosen) {
            if (m_cancelError)
                return false;
            m_fileName.clear();
            return true;
        }
        m_fileName = *chosen;
        return true;
    }

    bool m_cancelError = false;
    int m_flags = 0;
    QString m_filter;
    int m_filterIndex = 0;
    QString m_fileName;
};
