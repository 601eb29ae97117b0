// Must not link: a program of the core layer alone calling the link layer. The header is found
// (all layers share one include root); the symbol is in no library the core layer links.
#include "link/clocktext.h"

int main()
{
    return readDate(QStringLiteral("2013/04/01")) ? 0 : 1;
}
