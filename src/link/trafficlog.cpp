/*
 * Turns serial traffic into time-stamped text lines. Bytes sent and received are collected per
 * direction in a Partial until a CR, or CR LF, ends the line. The other direction, a change of
 * port or an event also forces the collected bytes out. add stamps each line and writes it to the
 * logging category, the trace file and, while someone listens, a bounded list that also emits
 * lineAdded. updateRecording keeps m_recording in step with the listeners and the trace.
 */
#include "trafficlog.h"

#include "files/cp932.h"
#include "files/outputfile.h"
#include "linecounters.h"

#include <QFile>

// The QtWarningMsg default leaves debug output off until the logging rules switch it on.
Q_LOGGING_CATEGORY(lcSerialTraffic, "tevra3.serial", QtWarningMsg)

namespace {

// Indexed by byte value 0x00 to 0x1F, 32 names: for example 0x0D gives "CR".
constexpr const char *kControlNames[] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};

void appendByte(QString &out, unsigned char byte)
{
    // Two upper-case hex digits: 0x3C gives "<0x3C>" and 0x05 gives "<0x05>".
    out += QLatin1String("<0x") + QString::number(byte, 16).toUpper().rightJustified(2, u'0') +
           QLatin1Char('>');
}

bool isPrivateUse(QChar c)
{
    // The Unicode private use area, where the user-defined pairs decode.
    return c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF;
}

} // namespace

TrafficLog &TrafficLog::instance()
{
    static TrafficLog log;
    return log;
}

TrafficLog::TrafficLog() : m_now([] { return QTime::currentTime(); }) {}

TrafficLog::~TrafficLog() = default;

QString TrafficLog::formatBytes(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size() + 8);
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x20) {
            out += QLatin1Char('<') + QLatin1String(kControlNames[byte]) + QLatin1Char('>');
            ++i;
            continue;
        }
        if (byte == 0x7F) {
            out += QLatin1String("<DEL>");
            ++i;
            continue;
        }
        // A literal "<" would look like the start of a byte name, so it shows as "<0x3C>".
        if (byte == '<') {
            appendByte(out, byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out += QLatin1Char(static_cast<char>(byte));
            ++i;
            continue;
        }
        const Cp932::Char ch = Cp932::decodeOne(bytes.sliced(i));
        // 0x80, 0xA0 and 0xFD..0xFF decode to characters of their own that only stand for the
        // byte; so do a lead byte alone and the user-defined pairs: none is text to read.
        const bool text =
            ch.length > 0 && ch.character.unicode() != 0x80 && !isPrivateUse(ch.character);
        if (!text) {
            // A length of 0 is taken as one byte, so the loop always advances; a two-byte
            // user-defined pair gives two <0xNN>.
            const qsizetype n = ch.length > 0 ? ch.length : 1;
            for (qsizetype k = 0; k < n; ++k)
                appendByte(out, static_cast<unsigned char>(bytes[i + k]));
            i += n;
            continue;
        }
        out += ch.character;
        i += ch.length;
    }
    return out;
}

void TrafficLog::sent(const QString &port, QByteArrayView bytes)
{
    // The other direction's half line goes out first, so the entries keep the order seen on the
    // line.
    flush(m_in, '<');
    take(m_out, port, bytes, '>');
}

void TrafficLog::received(const QString &port, QByteArrayView bytes)
{
    flush(m_out, '>');
    take(m_in, port, bytes, '<');
}

void TrafficLog::take(Partial &into, const QString &port, QByteArrayView bytes, char arrow)
{
    // A new port ends the pending line under the old port's name.
    if (into.port != port)
        flush(into, arrow);
    into.port = port;
    const QTime now = m_now();
    for (const char byte : bytes) {
        // After a CR, an LF joins the line and ends it, and any other byte ends the CR line first:
        // "A\rB" gives "A<CR>" with "B" left pending, while "A\r\n" gives "A<CR><LF>".
        if (into.endedByCr) {
            if (byte == '\n') {
                into.bytes += byte;
                into.time = now;
                flush(into, arrow);
                continue;
            }
            flush(into, arrow);
        }
        into.bytes += byte;
        into.time = now;
        // Set for every byte, so only the last byte collected decides.
        into.endedByCr = byte == '\r';
    }
}

void TrafficLog::flush(Partial &partial, char arrow)
{
    // An empty Partial adds nothing, but its CR state is still reset.
    if (!partial.bytes.isEmpty())
        add(partial.time, partial.port,
            QString(QLatin1Char(arrow)) + QLatin1Char(' ') + formatBytes(partial.bytes));
    partial.bytes.clear();
    partial.endedByCr = false;
}

void TrafficLog::flushBoth()
{
    flush(m_in, '<');
    flush(m_out, '>');
}

void TrafficLog::opened(const QString &port, const QString &settings, const QString &device)
{
    flushBoth();
    add(m_now(), port, QStringLiteral("open %1 %2").arg(settings, device));
}

void TrafficLog::openFailed(const QString &port, int number, const QString &device)
{
    flushBoth();
    add(m_now(), port, QStringLiteral("open failed %1 %2").arg(number).arg(device));
}

void TrafficLog::closed(const QString &port)
{
    flushBoth();
    add(m_now(), port, QStringLiteral("close"));
}

void TrafficLog::lineError(const QString &port, int number)
{
    flushBoth();
    QString what = QStringLiteral("line error %1").arg(number);
    // A number without a text is logged by number alone.
    if (const char *text = lineErrorText(number))
        what += QLatin1Char(' ') + QLatin1String(text);
    add(m_now(), port, what);
}

void TrafficLog::add(const QTime &time, const QString &port, const QString &what)
{
    const QString line = time.toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char(' ') + port +
                         QLatin1Char(' ') + what;
    qCDebug(lcSerialTraffic).noquote() << line;
    // After one failed write the trace is written no more, and stopTrace reports false.
    if (m_trace && !m_traceFailed) {
        const QByteArray bytes = line.toUtf8() + '\n';
        if (m_trace->write(bytes) != bytes.size() || !m_trace->flush())
            m_traceFailed = true;
    }
    if (m_listeners > 0) {
        m_lines.append(line);
        // Keeps only the newest kKeptLines: at 10001 lines the oldest one is dropped.
        if (m_lines.size() > kKeptLines)
            m_lines.remove(0, m_lines.size() - kKeptLines);
        emit lineAdded(line);
    }
}

void TrafficLog::listen()
{
    ++m_listeners;
    updateRecording();
}

void TrafficLog::stopListening()
{
    // Extra calls cannot drive the count below zero.
    if (m_listeners > 0)
        --m_listeners;
    updateRecording();
}

bool TrafficLog::startTrace(const QString &path)
{
    // An open trace is closed first, and its result is discarded.
    stopTrace();
    m_traceError.clear();
    if (checkOutputPath(path) != 0) {
        m_traceError = QStringLiteral("not a file that can be written");
        return false;
    }
    auto file = std::make_unique<QFile>(path);
    // Truncate empties a file that already exists.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_traceError = file->errorString();
        return false;
    }
    m_trace = std::move(file);
    m_traceFailed = false;
    updateRecording();
    return true;
}

bool TrafficLog::stopTrace()
{
    if (!m_trace)
        return true;
    // Writes the half lines into the trace before it closes.
    flushBoth();
    bool ok = !m_traceFailed && m_trace->flush();
    m_trace->close();
    ok = ok && m_trace->error() == QFileDevice::NoError;
    // Keeps the first error message and does not overwrite it.
    if (!ok && m_traceError.isEmpty())
        m_traceError = m_trace->errorString();
    m_trace.reset();
    updateRecording();
    return ok;
}

void TrafficLog::updateRecording()
{
    m_recording = m_listeners > 0 || m_trace != nullptr;
    // Nobody reports to a log that is off: a line begun now must not come out, stale, once it is
    // on again.
    if (!wanted()) {
        m_in = Partial();
        m_out = Partial();
    }
}
