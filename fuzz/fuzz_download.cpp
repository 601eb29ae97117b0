// The data download over the scripted serial control: the bytes that reach DL.dat
// must be those the instrument sent, with the line rules applied: lines end at CR, a LF is never
// part of one, empty lines are not written, the line "O" ends the transfer, a "?" fails it, the
// count line's number ends it after that many records, a line is cut at
// TextFileReader::kMaxLineChars characters. A character of a repeated code (NEC and IBM
// extensions) may come back at the code Windows writes for it.
//
// Input: the bytes the instrument sends after its echo of "gd".

#include "linkrig.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {

struct Line
{
    QString text;
    QByteArray bytes;           // as sent, without LF
    QList<qsizetype> charBytes; // how many of them each character took
};

struct Expected
{
    QList<Line> lines; // written to DL.dat
    bool failed = false;
};

bool isRepeatedCodeLead(uchar lead)
{
    return lead == 0x87 || lead == 0xED || lead == 0xEE || lead >= 0xFA;
}

// The count line's number: sign, digits, a fraction and an exponent, blanks and TABs anywhere
// ignored; 0 when the text does not start with one.
double countOf(const QString &text)
{
    QByteArray packed = text.toLatin1();
    packed.replace(' ', "").replace('\t', "");
    qsizetype i = 0;
    auto digits = [&] {
        const qsizetype from = i;
        while (i < packed.size() && packed.at(i) >= '0' && packed.at(i) <= '9')
            ++i;
        return i > from;
    };
    if (i < packed.size() && (packed.at(i) == '+' || packed.at(i) == '-'))
        ++i;
    bool any = digits();
    if (i < packed.size() && packed.at(i) == '.') {
        ++i;
        any = digits() || any;
    }
    if (!any)
        return 0;
    const qsizetype mantissaEnd = i;
    if (i < packed.size() && (packed.at(i) == 'e' || packed.at(i) == 'E')) {
        ++i;
        if (i < packed.size() && (packed.at(i) == '+' || packed.at(i) == '-'))
            ++i;
        if (!digits())
            i = mantissaEnd;
    }
    // A number too large to hold is infinitely many: the transfer runs to its "O".
    return std::strtod(packed.left(i).constData(), nullptr);
}

Expected expected(const QByteArray &sent)
{
    Expected out;
    Line line;
    bool records = false;
    int counter = 0;
    double count = 0;
    qsizetype at = 0;
    while (at < sent.size()) {
        Cp932::Char c = Cp932::decodeOne(QByteArrayView(sent).sliced(at));
        if (c.length == 0) // a lead byte that no partner follows any more
            c = {Cp932::decode(sent.right(1)).at(0), 1};
        const QByteArray own = sent.mid(at, c.length);
        at += c.length;
        if (c.character == u'\r') {
            if (line.text == QLatin1String("O"))
                return out;
            if (!line.text.isEmpty())
                out.lines << line;
            if (line.text.startsWith(QLatin1String("DATA"))) {
                QString countText = line.text.mid(6);
                while (countText.startsWith(u' '))
                    countText.remove(0, 1);
                count = countOf(countText);
                records = true;
                counter = 0;
            } else if (records) {
                ++counter;
            }
            line = {};
        } else if (c.character == u'\n') {
        } else if (c.character == u'?') {
            out.failed = true;
            return out;
        } else if (line.text.size() < TextFileReader::kMaxLineChars) {
            line.text += c.character;
            line.bytes += own;
            line.charBytes << own.size();
        }
        if (count < 0 || counter > count)
            return out;
    }
    // The line went quiet before the end: a time-out.
    out.failed = true;
    return out;
}

// The bytes of one line in DL.dat against those the instrument sent for it. They are compared as
// bytes: with a LF dropped, a lone lead byte may meet the byte after the LF, and DL.dat then
// holds the two side by side, as sent.
void checkLineBytes(const QByteArray &written, const Line &line)
{
    if (written == line.bytes)
        return;
    FUZZ_CHECK(written.size() == line.bytes.size());
    qsizetype at = 0;
    for (const qsizetype n : line.charBytes) {
        if (written.mid(at, n) != line.bytes.mid(at, n)) {
            FUZZ_CHECK(n == 2 && isRepeatedCodeLead(uchar(line.bytes.at(at))));
            FUZZ_CHECK(Cp932::decode(written.mid(at, n)) == Cp932::decode(line.bytes.mid(at, n)));
        }
        at += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray sent = fuzz::bytesOf(data, size);
    const QString folder = QFileInfo(fuzz::scratchFile(QStringLiteral("DL.dat"))).path();
    QFile::remove(QDir(folder).filePath(QStringLiteral("DL.dat")));

    fuzz::LinkRig rig{folder};
    rig.answer(QStringLiteral("gd"), "gd\r\n" + sent);
    Outcome downloaded = rig.link.download();

    const Expected want = expected(sent);
    FUZZ_CHECK(rig.state.dataAcquired == !want.failed);
    FUZZ_CHECK(!downloaded.succeeded() == want.failed);
    FUZZ_CHECK(rig.prompts.messages == 0);
    FUZZ_CHECK(rig.status.text() == QLatin1String("Ready"));

    QFile file(rig.state.programFile(QStringLiteral("DL.dat")));
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    FUZZ_CHECK(written.isEmpty() || written.endsWith("\r\n"));
    QList<QByteArray> lines = written.split('\n');
    lines.removeLast(); // after the last line end
    FUZZ_CHECK(lines.size() == want.lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(lines[i].endsWith('\r'));
        lines[i].chop(1);
        checkLineBytes(lines[i], want.lines[i]);
    }
    return 0;
}
