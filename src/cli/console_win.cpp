/*
 * On Windows, standard error never counts as a terminal and the streams are left as they are.
 */
#include "console.h"
#include "consoleplatform.h"

bool standardErrorIsTerminal()
{
    return false;
}

void Console::keepStandardStreamsOpen() {}
