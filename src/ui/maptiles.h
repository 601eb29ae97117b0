#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

// XYZ map tiles in Web Mercator, fetched from a URL template with {z}, {x} and {y} and kept in a
// size-limited disk cache, so a laptop in the field shows the tiles it has seen before even
// without a network. Only the tiles that a paint asks for are fetched, a few at a time, the ones
// asked for last first; tiles no longer in view are dropped from the queue. Tiles are decoded
// when they arrive, never while painting.
class MapTiles : public QObject
{
    Q_OBJECT

  public:
    struct Key
    {
        int z;
        int x;
        int y;
        quint64 packed() const
        {
            return (quint64(z) << 58) | (quint64(unsigned(x)) << 29) | quint64(unsigned(y));
        }
    };

    // cacheFolder: where the disk cache lives; empty for the per-user cache folder.
    explicit MapTiles(const QString &cacheFolder = {}, QObject *parent = nullptr);
    ~MapTiles() override;

    // The templates of the 地理院タイル, 標準地図 and 写真.
    static QString gsiStandard();
    static QString gsiPhoto();
    // A template is usable when it is an http(s) URL with {z}, {x} and {y}.
    static bool isTemplate(const QString &urlTemplate);
    // The address of one tile: the template with {z}, {x} and {y} replaced.
    static QString tileUrl(const QString &urlTemplate, Key key);
    // What the map shows in its corner: 「地理院タイル」 for those, else the template's host.
    static QString attributionOf(const QString &urlTemplate);
    static QString userAgent();
    static QString defaultCacheFolder();
    static constexpr qint64 kCacheBytes = 200LL * 1024 * 1024;

    void setTemplate(const QString &urlTemplate);
    QString urlTemplate() const { return m_template; }

    // The decoded tile, or nullptr; when it is neither here nor failed of late, it is queued.
    const QImage *tile(Key key);
    // A tile already decoded, without fetching (to stand in for a missing one at another zoom).
    const QImage *decoded(Key key) const { return m_images.object(key.packed()); }
    // Call before and after the tiles of one paint are asked for: the queue keeps only those.
    void beginView();
    void endView();

    // No tile is on its way, and some tile of the last view failed (no network and no cache).
    bool offline() const;
    int pending() const { return int(m_running.size() + m_queue.size()); }

  signals:
    void tileArrived();

  private:
    void startNext();
    void request(Key key, bool cacheOnly);
    void finished(QNetworkReply *reply, Key key, bool cacheOnly);

    QString m_template;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkDiskCache *m_cache = nullptr;
    QCache<quint64, QImage> m_images;
    QHash<quint64, QNetworkReply *> m_running;
    std::deque<Key> m_queue;
    QSet<quint64> m_wanted;
    // Tiles that could not be had, with the time of the try, so a paint does not ask again at
    // once; a laptop that finds a network again gets them after a while.
    QHash<quint64, qint64> m_failed;
    bool m_viewFailed = false;
};
