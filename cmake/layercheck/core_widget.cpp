// Must not compile: a file of the core layer reaching for a widget header, which is not on that
// layer's include path.
#include <QWidget>

int layerCheckCoreWidget()
{
    return sizeof(QWidget);
}
