// The map's tile URL template, as viewer.ini, TEVRA3_MAP_TILES or the user gives it: the one text
// of the map's inputs that our code reads (a GeoTIFF background goes to GDAL by its path). A
// template taken as usable must give, for every tile, an http(s) address on the template's own
// host, with no placeholder left; and tiles next to each other (and the same tile one zoom down)
// must ask the server for different things, else every tile shows the same image.
//
// Input: the template, UTF-8.

#include "asanoptions.h"
#include "fuzzsupport.h"

#include "ui/maptiles.h"

#include <QUrl>

namespace {

// What reaches the server: the host, the path and the query; neither the fragment nor the user
// name tells tiles apart there.
QString asked(const QUrl &url)
{
    return url.host() + u'|' + url.path(QUrl::FullyEncoded) + u'?' + url.query(QUrl::FullyEncoded);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString urlTemplate = QString::fromUtf8(fuzz::bytesOf(data, size));
    const QString host = QUrl(urlTemplate).host();
    const QString attribution = MapTiles::attributionOf(urlTemplate);
    FUZZ_CHECK(attribution == host || attribution == QStringLiteral("地理院タイル"));
    if (!MapTiles::isTemplate(urlTemplate))
        return 0;
    FUZZ_CHECK(!host.isEmpty());
    const int last = (1 << 18) - 1;
    const MapTiles::Key keys[] = {{0, 0, 0}, {5, 3, 7},     {5, 4, 7},    {5, 3, 8},
                                  {6, 3, 7}, {18, last, 0}, {18, 0, last}};
    QStringList seen;
    for (const MapTiles::Key &key : keys) {
        const QString text = MapTiles::tileUrl(urlTemplate, key);
        for (const char *placeholder : {"{z}", "{x}", "{y}"})
            FUZZ_CHECK(!text.contains(QLatin1String(placeholder)));
        const QUrl url(text);
        FUZZ_CHECK(url.isValid());
        const QString scheme = url.scheme().toLower();
        FUZZ_CHECK(scheme == u"http" || scheme == u"https");
        FUZZ_CHECK(url.host() == host);
        const QString request = asked(url);
        FUZZ_CHECK(!seen.contains(request));
        seen << request;
    }
    return 0;
}
