#include "launcherlogo.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

// data/launcherlogo.ppm, what drawLogo makes at 96 dots per inch: a binary portable pixmap, its
// header and then the rows of red, green and blue bytes. Plain pixels, not a PNG, whose decoding
// was some 2 % of the work of every start.
const unsigned char kStoredLogo[] = {
#include "launcherlogo.inc"
};
const QSize kStoredLogoSize(150, 55);
constexpr char kStoredLogoHeader[] = "P6\n150 55\n255\n";

} // namespace

QPixmap drawLogo(const QSize &size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    const qreal h = size.height();
    QPainterPath leaf;
    leaf.moveTo(0.12 * h, 0.88 * h);
    leaf.cubicTo(0.05 * h, 0.35 * h, 0.45 * h, 0.08 * h, 0.92 * h, 0.10 * h);
    leaf.cubicTo(0.95 * h, 0.60 * h, 0.60 * h, 0.95 * h, 0.12 * h, 0.88 * h);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(46, 139, 87));
    p.drawPath(leaf);
    p.setPen(QPen(Qt::white, qMax<qreal>(1.0, h / 30.0)));
    p.drawLine(QPointF(0.15 * h, 0.85 * h), QPointF(0.85 * h, 0.17 * h));

    const QString name = QStringLiteral("Tevra3");
    const QRectF room(1.05 * h, 0, size.width() - 1.1 * h, h);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setItalic(true);
    // Text width grows with the pixel size, so one measurement tells the largest size that fits;
    // trying size after size made every start measure the font a dozen times.
    const int largest = qRound(0.55 * h);
    font.setPixelSize(largest);
    const qreal width = QFontMetricsF(font).horizontalAdvance(name);
    if (width > room.width())
        font.setPixelSize(qMax(7, static_cast<int>(largest * room.width() / width)));
    p.setFont(font);
    p.setPen(QColor(0, 90, 50));
    p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, name);
    return pixmap;
}

QPixmap launcherLogo(const QSize &size)
{
    constexpr qsizetype headerSize = sizeof kStoredLogoHeader - 1;
    const QByteArrayView stored(kStoredLogo, sizeof kStoredLogo);
    if (size == kStoredLogoSize && stored.startsWith(QByteArrayView(kStoredLogoHeader)) &&
        stored.size() == headerSize + 3 * size.width() * size.height()) {
        const QImage pixels(kStoredLogo + headerSize, size.width(), size.height(), 3 * size.width(),
                            QImage::Format_RGB888);
        return QPixmap::fromImage(pixels);
    }
    return drawLogo(size);
}
