#include "qtfiledialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
struct FilterPair
{
    QString description;
    QString patterns; // blank-separated, as Qt wants them
};

bool hasWildcard(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?');
}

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
    static const QRegularExpression trailingGroup(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    QString description = pair.description;
    description.remove(trailingGroup);
    description = description.trimmed();
    if (description.isEmpty())
        return pair.patterns;
    return QStringLiteral("%1 (%2)").arg(description, pair.patterns);
}
} // namespace

QtFileDialog::QtFileDialog(QWidget *parent) : m_parent(parent) {}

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
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(flags() & OverwritePrompt));
    dialog.setDefaultSuffix(QString());

    QList<FilterPair> pairs = parseFilter(filter());
    int selected = filterIndex() >= 1 && filterIndex() <= pairs.size() ? filterIndex() - 1 : 0;

    const QFileInfo name(QDir::fromNativeSeparators(fileName()));
    const bool wildcard = hasWildcard(name.fileName());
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
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters[selected]);
    }

    if (fileName().isEmpty())
        return;
    dialog.setDirectory(name.absolutePath());
    if (!wildcard)
        dialog.selectFile(name.fileName());
}

std::optional<QString> QtFileDialog::choose(bool save)
{
    QWidget *parent = m_parent ? m_parent.data() : QApplication::activeWindow();
    QFileDialog dialog(parent);
    prepare(dialog, save);
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty())
            continue;
        const QFileInfo chosen(files.first());
        // A wildcard typed as the name is a filter, not a file: the user is asked again.
        if (hasWildcard(chosen.fileName()) || chosen.fileName().isEmpty())
            continue;
        return QDir::toNativeSeparators(chosen.absoluteFilePath());
    }
}

std::unique_ptr<CDialog1> makeQtFileDialog(QWidget *parent)
{
    return std::make_unique<QtFileDialog>(parent);
}
