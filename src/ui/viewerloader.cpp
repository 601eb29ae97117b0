// The viewer's entry in the program: its module, loaded on first use.
#include "ui/viewerentry.h"

#include "core/loadedapi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

struct ViewerApi
{
    OpenViewerFunction open = nullptr;
};

LoadedApi<ViewerApi> load()
{
    LoadedApi<ViewerApi> loaded;
    // Only the program's own folders are looked in, never the working folder or the library
    // path: installed, the module stands in the program's private library folder; in a build
    // folder, beside the program.
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString name = QStringLiteral(TEVRA_VIEWER_MODULE);
    QStringList tried;
    for (const QString &folder : {QStringLiteral(TEVRA_VIEWER_MODULE_DIR), QStringLiteral(".")}) {
        const QString path = QDir::cleanPath(programDir.filePath(folder + u'/' + name));
        if (!QFileInfo::exists(path)) {
            tried << path;
            continue;
        }
        QLibrary library(path);
        tevraResolveFunction(library, TEVRA_VIEWER_ENTRY_NAME, loaded.api.open, loaded.error);
        return loaded;
    }
    loaded.error = QStringLiteral("%1 がありません。").arg(tried.join(u"、"));
    return loaded;
}

} // namespace

OpenViewerFunction viewerEntry(QString *why)
{
    static const LoadedApi<ViewerApi> loaded = load();
    const ViewerApi *api = loaded.functions(why);
    return api ? api->open : nullptr;
}
