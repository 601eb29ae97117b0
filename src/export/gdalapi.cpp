#include "gdalapi.h"

const GdalApi *loadGdal(QString *error)
{
    // The library GDAL's headers were built against, its drivers registered once.
    static const LoadedApi<GdalApi> loaded = [] {
        LoadedApi<GdalApi> result =
            TEVRA_LOAD_API(GdalApi, TEVRA_GDAL_LIBRARY, TEVRA_GDAL_FUNCTIONS);
        if (result.error.isEmpty())
            result.api.GDALAllRegister();
        return result;
    }();
    return loaded.functions(error);
}
