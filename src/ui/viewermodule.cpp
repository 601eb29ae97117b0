// The entry of the viewer's module, found by name when the program loads it.
#include "ui/viewerentry.h"
#include "ui/viewerwindow.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT QWidget *tevra3OpenViewer(Windows &windows, QWidget *existing,
                                                   const QString &path)
{
    return openViewerWindow(windows, existing, path);
}
