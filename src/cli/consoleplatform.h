#pragma once

// What Console asks of the system, one implementation file per system (console_unix.cpp,
// console_win.cpp), so that console.cpp stays portable. Console::keepStandardStreamsOpen is
// defined there too.

// Whether standard error is a terminal, where the transient line can be redrawn in place.
// Always false on Windows, where no terminal test is made.
bool standardErrorIsTerminal();
