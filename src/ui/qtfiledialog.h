#pragma once

#include "core/filedialog.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QFileDialog;

// Where the file dialogs of an installed copy start. Its program folder is a hidden per-user
// folder, where a user who saved a CSV file would never find it again in the file manager. So a
// dialog that the operation opens in the program folder starts in the folder last used for its
// kind of file instead ("*.csv", "*.cfg": the operation's pattern, or the extension of the name
// it proposes), and in the start folder (the documents folder) for a kind not used yet.
class DialogFolders
{
  public:
    // store: the settings file that keeps the folders across runs; empty keeps them for this run.
    DialogFolders(const QString &programFolder, const QString &startFolder, const QString &store);

    // The folder a dialog for kind starts in when the operation asks for folder.
    QString startIn(const QString &folder, const QString &kind) const;
    void remember(const QString &kind, const QString &folder);

    // The kind of file of a FileName property.
    static QString kindOf(const QString &fileName);

  private:
    QString m_programFolder;
    QString m_startFolder;
    QString m_store;
    QHash<QString, QString> m_last;
};

// FileDialog over QFileDialog.
//
// Filter: the "description|pattern|" pairs become Qt name filters built from the pattern items;
// Qt would otherwise take the pattern from the parentheses of the description, "(*.CFG)", which
// on a case-sensitive file system misses "tevra.cfg". "*.*" means every file, as on Windows.
// FileName: a folder and a wildcard ("<folder>/*.cfg") opens the dialog in that folder with the
// wildcard as its filter; a wildcard is never handed back as the chosen file.
// Flags: with OverwritePrompt the save dialog asks before replacing a file; without it, it does
// not. A name typed without an extension in a save dialog gets the one of the chosen filter when
// that filter names exactly one ("field1" becomes "field1.csv"); every-file filters add none.
class QtFileDialog final : public FileDialog
{
  public:
    // parent: the window the dialog is modal to; without one the active window is used.
    // folders: where dialogs that the operations open in the program folder really start
    // (an installed copy); without it they start where the operations say.
    explicit QtFileDialog(QWidget *parent = nullptr,
                          std::shared_ptr<DialogFolders> folders = nullptr);

    // Puts the properties into a Qt dialog (apart from showing it, so it can be checked).
    void prepare(QFileDialog &dialog, bool save) const;

    // The Qt name filters of a "description|pattern|" filter text, in order.
    static QStringList nameFilters(const QString &filter);

  protected:
    std::optional<QString> choose(bool save) override;

  private:
    QPointer<QWidget> m_parent;
    std::shared_ptr<DialogFolders> m_folders;
};

std::unique_ptr<FileDialog> makeQtFileDialog(QWidget *parent = nullptr,
                                             std::shared_ptr<DialogFolders> folders = nullptr);
