// Must not compile: the link layer including a header of the windows.
#include "ui/settingswindow.h"

int layerCheckLinkUi()
{
    return 0;
}
