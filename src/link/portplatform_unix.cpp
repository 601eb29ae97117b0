#include "portplatform.h"

bool portLinksSupported()
{
    return true;
}

std::optional<int> systemPortNumber(const QString &)
{
    return std::nullopt;
}
