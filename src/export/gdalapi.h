/*
 * Declares the GDAL, CPL, OGR and OSR functions the program calls through a table of pointers
 * rather than through linked symbols. The list is an X macro: each use passes in a macro that is
 * applied to every name. GdalApi expands the list with TEVRA_API_POINTER, and loadGdal in
 * gdalapi.cpp passes the same list to TEVRA_LOAD_API, so the table and the load step always name
 * the same functions. loadGdal has to have returned the table once before gdal() is used; from
 * then on every caller reads that one table.
 */
#pragma once

#include "core/loadedapi.h"

#include <QString>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

// GDAL is loaded on first use instead of being linked: with the hundred-odd libraries it
// depends on, it made every start of the program slower, launcher and command line alike, while
// only the GeoPackage and Shapefile exports and the map's background image need it.
//
// Every GDAL function the program calls.
#define TEVRA_GDAL_FUNCTIONS(X)                                                                    \
    X(CPLGetErrorHandlerUserData)                                                                  \
    X(CPLPopErrorHandler)                                                                          \
    X(CPLPushErrorHandler)                                                                         \
    X(CPLPushErrorHandlerEx)                                                                       \
    X(CPLQuietErrorHandler)                                                                        \
    X(CSLDestroy)                                                                                  \
    X(CSLSetNameValue)                                                                             \
    X(GDALAllRegister)                                                                             \
    X(GDALClose)                                                                                   \
    X(GDALComputeRasterMinMax)                                                                     \
    X(GDALCreate)                                                                                  \
    X(GDALDatasetCommitTransaction)                                                                \
    X(GDALDatasetCreateLayer)                                                                      \
    X(GDALDatasetRasterIO)                                                                         \
    X(GDALDatasetStartTransaction)                                                                 \
    X(GDALGetCacheMax64)                                                                           \
    X(GDALGetDriverByName)                                                                         \
    X(GDALGetGeoTransform)                                                                         \
    X(GDALGetRasterBand)                                                                           \
    X(GDALGetRasterColorInterpretation)                                                            \
    X(GDALGetRasterColorTable)                                                                     \
    X(GDALGetRasterCount)                                                                          \
    X(GDALGetRasterDataType)                                                                       \
    X(GDALGetRasterXSize)                                                                          \
    X(GDALGetRasterYSize)                                                                          \
    X(GDALGetSpatialRef)                                                                           \
    X(GDALOpenEx)                                                                                  \
    X(GDALSetCacheMax64)                                                                           \
    X(GDALSetGeoTransform)                                                                         \
    X(GDALSetRasterColorInterpretation)                                                            \
    X(GDALSetSpatialRef)                                                                           \
    X(GDALTranslate)                                                                               \
    X(GDALTranslateOptionsFree)                                                                    \
    X(GDALTranslateOptionsNew)                                                                     \
    X(GDALWarp)                                                                                    \
    X(GDALWarpAppOptionsFree)                                                                      \
    X(GDALWarpAppOptionsNew)                                                                       \
    X(OCTDestroyCoordinateTransformation)                                                          \
    X(OCTNewCoordinateTransformation)                                                              \
    X(OCTTransformEx)                                                                              \
    X(OGR_F_Create)                                                                                \
    X(OGR_F_Destroy)                                                                               \
    X(OGR_F_SetFieldDouble)                                                                        \
    X(OGR_F_SetFieldNull)                                                                          \
    X(OGR_F_SetFieldString)                                                                        \
    X(OGR_F_SetGeometryDirectly)                                                                   \
    X(OGR_Fld_Create)                                                                              \
    X(OGR_Fld_Destroy)                                                                             \
    X(OGR_Fld_SetWidth)                                                                            \
    X(OGR_G_CreateGeometry)                                                                        \
    X(OGR_G_SetPoint_2D)                                                                           \
    X(OGR_L_CreateFeature)                                                                         \
    X(OGR_L_CreateField)                                                                           \
    X(OGR_L_GetLayerDefn)                                                                          \
    X(OSRDestroySpatialReference)                                                                  \
    X(OSRImportFromEPSG)                                                                           \
    X(OSRNewSpatialReference)                                                                      \
    X(OSRRelease)                                                                                  \
    X(OSRSetAxisMappingStrategy)                                                                   \
    X(OSRSetWellKnownGeogCS)

// Its members are named as the GDAL functions they stand for, so a call reads
// gdal().GDALClose(dataset), much like a call to the C API. Only loadGdal fills one, and it keeps
// it in a function-local static for the rest of the run. Callers only ever see it through a const
// pointer or a const reference, never as a copy they could change.
struct GdalApi
{
    // A function called through gdal() must be named in TEVRA_GDAL_FUNCTIONS. Adding a name there
    // adds both the member here and the entry to load, in one step. A library that lacks any
    // listed function makes loadGdal return nullptr to every caller, so a name listed but never
    // used still stops GDAL from loading.
    TEVRA_GDAL_FUNCTIONS(TEVRA_API_POINTER)
};

// GDAL's functions, its library loaded and its drivers registered on the first call; nullptr
// when the library cannot be loaded or lacks one of them, with the reason in *error when given.
// Loaded once for the rest of the run, never unloaded.
const GdalApi *loadGdal(QString *error = nullptr);

// Only after loadGdal has returned the functions.
inline const GdalApi &gdal()
{
    // Each call goes through loadGdal, whose function-local static is built only on the first
    // call; later calls just read it. No error text is requested here, and the pointer is
    // dereferenced unchecked. That is why loadGdal(&error) must have succeeded first, as exportOgr
    // does before constructing CapturedErrors.
    return *loadGdal();
}
