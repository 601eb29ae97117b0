#include "muparserapi.h"

const MuParserApi *loadMuParser(QString *error)
{
    // The library the headers belong to, by the name it is loaded by at run time.
    static const LoadedApi<MuParserApi> loaded =
        TEVRA_LOAD_API(MuParserApi, TEVRA_MUPARSER_LIBRARY, TEVRA_MUPARSER_FUNCTIONS);
    return loaded.functions(error);
}
