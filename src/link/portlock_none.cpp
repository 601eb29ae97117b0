#include "portlockholder.h"

// The other Unix systems have no /proc/locks to read; the refusal then names no holder.

qint64 flockHolderPid(PortHandle)
{
    return 0;
}
