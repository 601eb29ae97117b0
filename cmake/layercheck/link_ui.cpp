// Must not compile: the link layer including a header of the windows.
#include "ui/frm_set.h"

int layerCheckLinkUi()
{
    return 0;
}
