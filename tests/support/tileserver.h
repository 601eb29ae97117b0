/*
 * Serves map tiles over local HTTP inside the test process. The server's newConnection signal
 * hands each socket to serve(), which buffers the request until its header ends, answers once and
 * disconnects. Colours come from the function the test passes in, and the PNG for each colour is
 * encoded once and then cached. userAgents grows by one for every request, and paths only for
 * well-formed tile requests, so a test can check what was fetched and how the client named itself.
 * listen() must succeed before urlTemplate() holds a usable port.
 */
#pragma once

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A tiny XYZ tile server on 127.0.0.1 in the test's own process: each GET /z/x/y.png is answered
// with a 256-pixel PNG of one colour, cacheable for a day, and its path and User-Agent are kept.
class TileServer
{
  public:
    using Colour = std::function<QColor(int z, int x, int y)>;

    explicit TileServer(Colour colour) : m_colour(std::move(colour))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // Drains every pending socket, since one signal may stand for several connections.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    void close() { m_server.close(); }
    QString urlTemplate() const
    {
        return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(m_server.serverPort());
    }

    QStringList paths;
    QStringList userAgents;

  private:
    void serve(QTcpSocket *socket)
    {
        // Each socket deletes itself after the disconnect that follows its single reply.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray &buffer = m_buffers[socket];
            buffer += socket->readAll();
            // A request may arrive in pieces. Nothing is answered until the blank line that ends
            // the header is in the buffer.
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QString head = QString::fromLatin1(buffer.left(end));
            // The socket's buffer is dropped once its head is taken, so the hash keeps nothing for
            // a socket about to close.
            m_buffers.remove(socket);
            static const QRegularExpression request(
                QStringLiteral("^GET /(\\d+)/(\\d+)/(\\d+)\\.png HTTP"));
            static const QRegularExpression agent(QStringLiteral("(?im)^User-Agent: *(.*)$"));
            const auto match = request.match(head);
            const auto agentMatch = agent.match(head);
            userAgents.append(agentMatch.hasMatch() ? agentMatch.captured(1).trimmed() : QString());
            QByteArray body;
            // Anything but GET /z/x/y.png gets a 404 with an empty body, yet its User-Agent is
            // still recorded.
            QByteArray status = "404 Not Found";
            if (match.hasMatch()) {
                paths.append(QStringLiteral("%1/%2/%3")
                                 .arg(match.captured(1), match.captured(2), match.captured(3)));
                body = png(m_colour(match.captured(1).toInt(), match.captured(2).toInt(),
                                    match.captured(3).toInt()));
                status = "200 OK";
            }
            // The C locale keeps the day and month names in English, as HTTP dates require.
            const QByteArray date = QLocale::c()
                                        .toString(QDateTime::currentDateTimeUtc(),
                                                  QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                                        .toLatin1();
            socket->write("HTTP/1.1 " + status + "\r\nDate: " + date +
                          "\r\nLast-Modified: " + date +
                          "\r\nContent-Type: image/png\r\nCache-Control: max-age=86400\r\n"
                          "Content-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    }

    QByteArray png(const QColor &colour)
    {
        // The cache is keyed by the ARGB value. An empty entry means the PNG is not encoded yet.
        QByteArray &bytes = m_pngs[colour.rgba()];
        if (bytes.isEmpty()) {
            QImage image(256, 256, QImage::Format_RGB32);
            image.fill(colour);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        return bytes;
    }

    Colour m_colour;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QRgb, QByteArray> m_pngs;
};
