/*
 * Turns the properties of a FileDialog (a "description|pattern|" filter, a 1-based filter index, a
 * file name and flags) into a QFileDialog, and hands back the chosen path with native separators.
 * parseFilter splits the filter into pairs, qtPatterns rewrites each pattern list into Qt's
 * blank-separated form, and qtNameFilter builds the text Qt shows for each pair. prepare applies
 * all of this to the dialog, and choose then runs it until the user accepts a real file name or
 * cancels. Both consult DialogFolders: prepare for the starting folder, choose to record the
 * folder used. DialogFolders keeps the last folder per kind of file in memory and, when given a
 * store, in an INI group that it reads once at construction.
 */
#include "qtfiledialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace {
// One filter entry whose patterns have already been through qtPatterns, so comparing two entries'
// patterns compares what Qt will match.
struct FilterPair
{
    QString description;
    QString patterns; // blank-separated, as Qt wants them
};

// Callers pass only the name part of a path, so a wildcard in a folder name is not seen.
bool hasWildcard(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?');
}

// Example: "*.CFG; *.*" gives "*.CFG *". A pattern part holding only blanks or semicolons gives
// "*", so such a filter shows every file.
QString qtPatterns(const QString &item)
{
    QStringList patterns;
    for (const QString &pattern : item.split(u';', Qt::SkipEmptyParts)) {
        const QString trimmed = pattern.trimmed();
        if (!trimmed.isEmpty())
            patterns.append(trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
    }
    return patterns.isEmpty() ? QStringLiteral("*") : patterns.join(u' ');
}

// Items are taken two at a time, and an item left without a partner is dropped. "A|*.a|B|*.b|"
// splits into five items and gives two pairs; the empty text after the last bar is ignored. A pair
// with both parts empty is skipped, but a description with an empty pattern still becomes a "*"
// filter.
QList<FilterPair> parseFilter(const QString &filter)
{
    QList<FilterPair> pairs;
    const QStringList items = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].isEmpty() && items[i + 1].isEmpty())
            continue;
        pairs.append({items[i], qtPatterns(items[i + 1])});
    }
    return pairs;
}

// The description keeps its words; its own "(...)" is replaced by the patterns really used.
QString qtNameFilter(const FilterPair &pair)
{
    // Removes only a last group with no parentheses inside it, together with the blanks around it.
    // "Settings (*.CFG)" with patterns "*.cfg" becomes "Settings (*.cfg)".
    static const QRegularExpression trailingGroup(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    QString description = pair.description;
    description.remove(trailingGroup);
    description = description.trimmed();
    // A description that was only a group, or blank, leaves the patterns alone as the name filter,
    // e.g. "*.cfg".
    if (description.isEmpty())
        return pair.patterns;
    return QStringLiteral("%1 (%2)").arg(description, pair.patterns);
}
// The one extension a filter's patterns name ("*.csv" gives "csv"); none for every-file filters,
// several patterns or wildcards in the extension.
QString singleExtension(const QString &patterns)
{
    // Anchored on the whole text. "*.csv" yields "csv", while "*", "*.csv *.txt", "*.c?v" and
    // "*.tar.gz" all yield an empty string, which leaves the default suffix unset.
    static const QRegularExpression one(QStringLiteral("\\A\\*\\.([^*?.\\s]+)\\z"));
    const QRegularExpressionMatch match = one.match(patterns);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Each key in this INI group is a kind of file, and its value is the last folder used for that
// kind.
const QString kFoldersGroup = QStringLiteral("FileDialogFolders");
} // namespace

// Cleaning the program folder once lets startIn compare it against a cleaned path despite trailing
// or doubled separators. The stored folders are read only here, at construction.
DialogFolders::DialogFolders(const QString &programFolder, const QString &startFolder,
                             const QString &store)
    : m_programFolder(QDir::cleanPath(programFolder)), m_startFolder(startFolder), m_store(store)
{
    if (m_store.isEmpty())
        return;
    QSettings settings(m_store, QSettings::IniFormat);
    settings.beginGroup(kFoldersGroup);
    for (const QString &key : settings.childKeys())
        m_last.insert(key, settings.value(key).toString());
}

QString DialogFolders::kindOf(const QString &fileName)
{
    const QString suffix = QFileInfo(QDir::fromNativeSeparators(fileName)).suffix().toLower();
    return suffix.isEmpty() || hasWildcard(suffix) ? QStringLiteral("any") : suffix;
}

// Only a folder equal to the program folder is redirected, and any other is returned as it came.
// The fallbacks, in order, are the last folder of the kind if it is still a directory, then the
// start folder if it is one, then the program folder itself.
QString DialogFolders::startIn(const QString &folder, const QString &kind) const
{
    if (QDir::cleanPath(folder) != m_programFolder)
        return folder;
    const QString last = m_last.value(kind);
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return !m_startFolder.isEmpty() && QFileInfo(m_startFolder).isDir() ? m_startFolder : folder;
}

// An unchanged folder writes nothing, so repeated choices of the same place leave the settings
// file alone. With no store, the change lasts for this run only.
void DialogFolders::remember(const QString &kind, const QString &folder)
{
    if (m_last.value(kind) == folder)
        return;
    m_last.insert(kind, folder);
    if (m_store.isEmpty())
        return;
    // Losing this only costs the user a click next time; a failed write is not worth a message.
    QSettings settings(m_store, QSettings::IniFormat);
    settings.beginGroup(kFoldersGroup);
    settings.setValue(kind, folder);
}

QtFileDialog::QtFileDialog(QWidget *parent, std::shared_ptr<DialogFolders> folders)
    : m_parent(parent), m_folders(std::move(folders))
{}

// The same conversion that prepare applies, without prepare's handling of a wildcard file name.
QStringList QtFileDialog::nameFilters(const QString &filter)
{
    QStringList filters;
    for (const FilterPair &pair : parseFilter(filter))
        filters.append(qtNameFilter(pair));
    return filters;
}

void QtFileDialog::prepare(QFileDialog &dialog, bool save) const
{
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile accepts a name that does not exist yet, in the open dialog as well as the save
    // dialog.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(flags() & OverwritePrompt));
    // Cleared first so that an open dialog, or a save dialog without filters, adds no suffix.
    dialog.setDefaultSuffix(QString());

    QList<FilterPair> pairs = parseFilter(filter());
    // The property counts from 1, as Windows does. An index outside 1..pairs gives the first pair.
    int selected = filterIndex() >= 1 && filterIndex() <= pairs.size() ? filterIndex() - 1 : 0;

    const QFileInfo name(QDir::fromNativeSeparators(fileName()));
    const bool wildcard = hasWildcard(name.fileName());
    // A wildcard name becomes the selected filter. With the filter "*.*|*.cfg" pairs and index 1,
    // the name "*.cfg" does not match the selected "*", so the search picks pair 1; when several
    // pairs match, the last one wins. A name like "*.txt" that no pair has is appended as a pair
    // without a description, and that pair is selected.
    if (wildcard) {
        const QString patterns = qtPatterns(name.fileName());
        if (selected >= pairs.size() || pairs[selected].patterns != patterns) {
            selected = int(pairs.size());
            for (int i = 0; i < pairs.size(); ++i) {
                if (pairs[i].patterns == patterns)
                    selected = i;
            }
            if (selected == pairs.size())
                pairs.append({QString(), patterns});
        }
    }
    QStringList filters;
    for (const FilterPair &pair : pairs)
        filters.append(qtNameFilter(pair));
    // selected is either an index of an existing pair or of the appended one, so filters[selected]
    // is in range whenever filters is not empty.
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters[selected]);
    }
    if (save && !filters.isEmpty()) {
        // The suffix follows the filter the user picks, as on Windows.
        QHash<QString, QString> suffixes;
        // The table is keyed by name-filter text because filterSelected reports that text. Two
        // pairs that produce the same text share the later pair's suffix.
        for (qsizetype i = 0; i < pairs.size(); ++i)
            suffixes.insert(filters[i], singleExtension(pairs[i].patterns));
        dialog.setDefaultSuffix(suffixes.value(filters[selected]));
        // The lambda carries its own copy of the table and is connected on the dialog itself, so
        // it does not outlive the dialog.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog, suffixes](const QString &chosen) {
                             dialog.setDefaultSuffix(suffixes.value(chosen));
                         });
    }

    // Without a file name, the dialog keeps Qt's own starting folder and selects no file.
    if (fileName().isEmpty())
        return;
    QString folder = name.absolutePath();
    if (m_folders)
        folder = m_folders->startIn(folder, DialogFolders::kindOf(fileName()));
    dialog.setDirectory(folder);
    // A wildcard name already serves as the filter; only a real name is preselected.
    if (!wildcard)
        dialog.selectFile(name.fileName());
}

std::optional<QString> QtFileDialog::choose(bool save)
{
    // The QPointer reads as null once its window is destroyed, and the active window is used then.
    QWidget *parent = m_parent ? m_parent.data() : QApplication::activeWindow();
    QFileDialog dialog(parent);
    prepare(dialog, save);
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        // An empty selection opens the dialog again instead of returning nothing.
        if (files.isEmpty())
            continue;
        const QFileInfo chosen(files.first());
        // A wildcard typed as the name is a filter, not a file: the user is asked again.
        if (hasWildcard(chosen.fileName()) || chosen.fileName().isEmpty())
            continue;
        QString path = chosen.absoluteFilePath();
        // The system's own dialog may hand the name back as typed.
        if (save && !chosen.fileName().contains(u'.') && !dialog.defaultSuffix().isEmpty())
            path += u'.' + dialog.defaultSuffix();
        // Remembered under the kind of the proposed name, not the chosen one, so the same
        // operation starts here next time.
        if (m_folders)
            m_folders->remember(DialogFolders::kindOf(fileName()), chosen.absolutePath());
        return QDir::toNativeSeparators(path);
    }
}

std::unique_ptr<FileDialog> makeQtFileDialog(QWidget *parent,
                                             std::shared_ptr<DialogFolders> folders)
{
    return std::make_unique<QtFileDialog>(parent, std::move(folders));
}
