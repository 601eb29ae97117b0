#pragma once

#include "core/filedialog.h"

// The file dialog of a command-line run: the file was named on the command line, so every
// dialog "chooses" it at once.
class PathDialog final : public FileDialog
{
  public:
    explicit PathDialog(QString path) : m_path(std::move(path)) {}

  protected:
    std::optional<QString> choose(bool save) override
    {
        Q_UNUSED(save);
        return m_path;
    }

  private:
    QString m_path;
};
