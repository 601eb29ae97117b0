#include "maptiles.h"

#include <QDateTime>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace {
// Requests at a time: enough to fill a view quickly, few enough to be kind to the server.
constexpr int kRunning = 4;
// A failed tile is asked for again after this long, for a laptop that finds a network again.
constexpr qint64 kRetryMs = 60'000;
constexpr int kTransferTimeoutMs = 15'000;
// Decoded tiles kept in memory, in KiB (a 256-pixel tile is 256 KiB).
constexpr qsizetype kDecodedKiB = 96 * 1024;
} // namespace

MapTiles::MapTiles(const QString &cacheFolder, QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)),
      m_cache(new QNetworkDiskCache(this))
{
    m_cache->setCacheDirectory(cacheFolder.isEmpty() ? defaultCacheFolder() : cacheFolder);
    m_cache->setMaximumCacheSize(kCacheBytes);
    m_network->setCache(m_cache);
    m_images.setMaxCost(kDecodedKiB);
}

MapTiles::~MapTiles()
{
    // Replies left running would call back into a half-destroyed object.
    for (QNetworkReply *reply : std::as_const(m_running)) {
        reply->disconnect(this);
        reply->abort();
    }
}

QString MapTiles::gsiStandard()
{
    return QStringLiteral("https://cyberjapandata.gsi.go.jp/xyz/std/{z}/{x}/{y}.png");
}

QString MapTiles::gsiPhoto()
{
    return QStringLiteral("https://cyberjapandata.gsi.go.jp/xyz/seamlessphoto/{z}/{x}/{y}.jpg");
}

bool MapTiles::isTemplate(const QString &urlTemplate)
{
    const QUrl url(urlTemplate);
    const QString scheme = url.scheme().toLower();
    // The placeholders must be in what the server is asked for: in the fragment or the user name
    // they would give every tile the same image. A template that is no URL at all (a port that
    // is not a number) would fail every tile, and the map would only say it is offline.
    const QString asked = url.path(QUrl::FullyDecoded) + u'?' + url.query(QUrl::FullyDecoded);
    auto placed = [&](QStringView placeholder) {
        return urlTemplate.contains(placeholder) && asked.contains(placeholder);
    };
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty() &&
           placed(u"{z}") && placed(u"{x}") && placed(u"{y}");
}

QString MapTiles::attributionOf(const QString &urlTemplate)
{
    const QString host = QUrl(urlTemplate).host();
    if (host.compare(u"cyberjapandata.gsi.go.jp", Qt::CaseInsensitive) == 0)
        return QStringLiteral("地理院タイル");
    return host;
}

QString MapTiles::userAgent()
{
    return QStringLiteral("Tevra3/" TEVRA_VERSION);
}

QString MapTiles::defaultCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/tiles");
}

void MapTiles::setTemplate(const QString &urlTemplate)
{
    if (urlTemplate == m_template)
        return;
    m_template = urlTemplate;
    m_images.clear();
    m_failed.clear();
    m_queue.clear();
    m_wanted.clear();
    // Tiles of the old template arriving late would be filed under the new one.
    for (QNetworkReply *reply : std::as_const(m_running)) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_running.clear();
}

const QImage *MapTiles::tile(Key key)
{
    const quint64 packed = key.packed();
    m_wanted.insert(packed);
    if (const QImage *image = m_images.object(packed))
        return image;
    if (m_running.contains(packed))
        return nullptr;
    const auto failed = m_failed.constFind(packed);
    if (failed != m_failed.cend() && QDateTime::currentMSecsSinceEpoch() - *failed < kRetryMs)
        return nullptr;
    if (std::none_of(m_queue.begin(), m_queue.end(),
                     [packed](const Key &k) { return k.packed() == packed; }))
        m_queue.push_back(key);
    return nullptr;
}

void MapTiles::beginView()
{
    m_wanted.clear();
}

void MapTiles::endView()
{
    // What the view no longer shows is not fetched; what runs already is let finish, for the
    // cache.
    std::erase_if(m_queue, [this](const Key &k) { return !m_wanted.contains(k.packed()); });
    startNext();
}

bool MapTiles::offline() const
{
    if (!m_running.isEmpty() || !m_queue.empty())
        return false;
    return std::any_of(m_wanted.begin(), m_wanted.end(),
                       [this](quint64 packed) { return m_failed.contains(packed); });
}

void MapTiles::startNext()
{
    while (m_running.size() < kRunning && !m_queue.empty()) {
        const Key key = m_queue.front();
        m_queue.pop_front();
        request(key, false);
    }
}

QString MapTiles::tileUrl(const QString &urlTemplate, Key key)
{
    QString url = urlTemplate;
    url.replace(QStringLiteral("{z}"), QString::number(key.z))
        .replace(QStringLiteral("{x}"), QString::number(key.x))
        .replace(QStringLiteral("{y}"), QString::number(key.y));
    return url;
}

void MapTiles::request(Key key, bool cacheOnly)
{
    QNetworkRequest request{QUrl(tileUrl(m_template, key))};
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    // A tile seen before comes from the disk; without a network, even one past its date.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         cacheOnly ? QNetworkRequest::AlwaysCache : QNetworkRequest::PreferCache);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    m_running.insert(key.packed(), reply);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, key, cacheOnly] { finished(reply, key, cacheOnly); });
}

void MapTiles::finished(QNetworkReply *reply, Key key, bool cacheOnly)
{
    reply->deleteLater();
    const quint64 packed = key.packed();
    m_running.remove(packed);
    if (reply->error() == QNetworkReply::NoError) {
        QImage image = QImage::fromData(reply->readAll());
        if (!image.isNull()) {
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
            const qsizetype kib = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
            m_images.insert(packed, new QImage(std::move(image)), kib);
            m_failed.remove(packed);
            startNext();
            emit tileArrived();
            return;
        }
    } else if (!cacheOnly && reply->error() != QNetworkReply::OperationCanceledError) {
        request(key, true);
        return;
    }
    m_failed.insert(packed, QDateTime::currentMSecsSinceEpoch());
    startNext();
    // Repainted, so the map can say it has no background.
    emit tileArrived();
}
