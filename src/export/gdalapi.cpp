#include "gdalapi.h"

#include <QLibrary>

namespace {

struct Loaded
{
    GdalApi api;
    bool ok = false;
    QString error;
};

Loaded load()
{
    Loaded loaded;
    // The library GDAL's headers were built against, by its versioned name, so that a GDAL of
    // another interface is never picked up.
    QLibrary library(QStringLiteral(TEVRA_GDAL_LIBRARY));
    if (!library.load()) {
        loaded.error = library.errorString();
        return loaded;
    }
#define TEVRA_GDAL_RESOLVE(name)                                                                   \
    loaded.api.name = reinterpret_cast<decltype(loaded.api.name)>(library.resolve(#name));         \
    if (!loaded.api.name) {                                                                        \
        loaded.error = library.errorString();                                                      \
        return loaded;                                                                             \
    }
    TEVRA_GDAL_FUNCTIONS(TEVRA_GDAL_RESOLVE)
#undef TEVRA_GDAL_RESOLVE
    loaded.api.GDALAllRegister();
    loaded.ok = true;
    return loaded;
}

} // namespace

const GdalApi *loadGdal(QString *error)
{
    static const Loaded loaded = load();
    if (!loaded.ok && error)
        *error = loaded.error;
    return loaded.ok ? &loaded.api : nullptr;
}
