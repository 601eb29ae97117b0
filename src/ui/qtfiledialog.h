#pragma once

#include "core/cdialog1.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QFileDialog;

// CDialog1 over QFileDialog.
//
// Filter: the "description|pattern|" pairs become Qt name filters built from the pattern items;
// Qt would otherwise take the pattern from the parentheses of the description, "(*.CFG)", which
// on a case-sensitive file system misses "tevra.cfg". "*.*" means every file, as on Windows.
// FileName: a folder and a wildcard ("<folder>/*.cfg") opens the dialog in that folder with the
// wildcard as its filter; a wildcard is never handed back as the chosen file.
// Flags: with OverwritePrompt the save dialog asks before replacing a file; without it, it does
// not. No default suffix is added: the name is used exactly as typed.
class QtFileDialog final : public CDialog1
{
  public:
    // parent: the window the dialog is modal to; without one the active window is used.
    explicit QtFileDialog(QWidget *parent = nullptr);

    // Puts the properties into a Qt dialog (apart from showing it, so it can be checked).
    void prepare(QFileDialog &dialog, bool save) const;

    // The Qt name filters of a "description|pattern|" filter text, in order.
    static QStringList nameFilters(const QString &filter);

  protected:
    std::optional<QString> choose(bool save) override;

  private:
    QPointer<QWidget> m_parent;
};

std::unique_ptr<CDialog1> makeQtFileDialog(QWidget *parent = nullptr);
