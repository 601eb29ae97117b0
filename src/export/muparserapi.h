#pragma once

#include "core/loadedapi.h"

#include <QString>

#include <muParserDLL.h>

// muparser is loaded on first use instead of being linked: only a user's own formulas need it,
// while binding its symbols, and those of the C++ library it brings along, was a part of every
// start of the program, launcher and command line alike. Its C interface, whose functions have
// plain names, is what a library loaded by name offers; it catches the parser's exceptions and
// keeps the last one's message and position for mupGetErrorMsg and mupGetErrorPos.
//
// Every muparser function the program calls.
#define TEVRA_MUPARSER_FUNCTIONS(X)                                                                \
    X(mupCreate)                                                                                   \
    X(mupDefineVar)                                                                                \
    X(mupError)                                                                                    \
    X(mupEval)                                                                                     \
    X(mupEvalMulti)                                                                                \
    X(mupGetErrorMsg)                                                                              \
    X(mupGetErrorPos)                                                                              \
    X(mupRelease)                                                                                  \
    X(mupSetExpr)

struct MuParserApi
{
    TEVRA_MUPARSER_FUNCTIONS(TEVRA_API_POINTER)
};

// The functions, or nullptr with the reason in *error when the library cannot be loaded.
const MuParserApi *loadMuParser(QString *error = nullptr);
