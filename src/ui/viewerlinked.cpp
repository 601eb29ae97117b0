// The viewer's entry where the viewer is linked in (tests and benchmarks); the program has the
// module's loader instead.
#include "ui/viewerentry.h"
#include "ui/viewerwindow.h"

OpenViewerFunction viewerEntry(QString *)
{
    return &openViewerWindow;
}
