// The environment file reader: the bytes of a file through the settings files' reading loop (over
// a buffer: the file itself only adds the open) and parseCfgLine, as readCfgFile reads them, and
// the property the format promises: a record saved by writeRecord and loaded again is the same
// record, for every value the format can carry. What it cannot carry is excluded by a rule, per
// value (carriable() below), not by narrowing the input.
//
// Input: the file's bytes. The same bytes, taken as UTF-16 text cut at U+0000, also give a record
// of arbitrary texts, to reach the values a loaded file never holds (texts typed into the panel).
//
// The typed record is saved whole, uncarriable values too, and the file must read without harm.
// Each value is a line of its own, and lines end only at CR or LF bytes, which code page 932 never
// writes for another character: so while no value holds a CR or LF, what one value does to its
// line cannot reach another, and the file saved whole reads back every carriable value as a file
// of only those would. That one round trip checks both; a value with a line end, which could
// start a line of its own, still gets a second file of only the carriable values.

#include "asanoptions.h"
#include "fuzzsupport.h"

#include "core/records.h"
#include "files/cfgfile.h"
#include "files/commfile.h"
#include "files/cp932.h"
#include "files/textfile.h"

#include <QBuffer>

namespace {

bool operator==(const Condition &a, const Condition &b)
{
    for (const ConditionField &field : kConditionFields)
        if (a.*field.member != b.*field.member)
            return false;
    return true;
}

Condition load(const QByteArray &bytes)
{
    QBuffer file;
    file.setData(bytes);
    file.open(QIODevice::ReadOnly);
    Condition cond;
    FUZZ_CHECK(readSettingsLines(file, [&cond](const QString &line) { parseCfgLine(cond, line); }));
    return cond;
}

QByteArray save(const Condition &cond)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TextFileWriter writer(buffer);
    writeRecord(writer, CommSettings{}, cond);
    FUZZ_CHECK(writer.flush());
    return buffer.data();
}

// A value line is "KEY = value" and CR LF, read back with its blanks trimmed, cut at the line
// limit, and in code page 932. So a value comes back only if it has no line end (CR or LF), no
// blank at either end, leaves room for "KEY = " within the line limit, and is text that code
// page 932 writes and reads back as itself (characters without a form there become "?").
bool carriable(const char *key, const QString &value)
{
    if (value.contains(u'\r') || value.contains(u'\n'))
        return false;
    if (value.startsWith(u' ') || value.endsWith(u' '))
        return false;
    if (qsizetype(strlen(key)) + 3 + value.size() > TextFileReader::kMaxLineChars)
        return false;
    return Cp932::decode(Cp932::encode(value)) == value;
}

void checkRoundTrip(const Condition &cond)
{
    Condition kept;
    for (const ConditionField &field : kConditionFields)
        if (carriable(field.key, cond.*field.member))
            kept.*field.member = cond.*field.member;
    FUZZ_CHECK(load(save(kept)) == kept);
}

bool holdsLineEnd(const Condition &cond)
{
    for (const ConditionField &field : kConditionFields) {
        const QString &value = cond.*field.member;
        if (value.contains(u'\r') || value.contains(u'\n'))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);

    const Condition loaded = load(bytes);
    checkRoundTrip(loaded);

    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    const QStringList values = text.split(QChar(0));
    Condition typed;
    for (qsizetype i = 0; i < values.size() && i < qsizetype(kConditionFields.size()); ++i)
        typed.*kConditionFields[size_t(i)].member = values[i];
    // Every value is written, carriable or not, and the file must read without harm.
    const Condition read = load(save(typed));
    if (holdsLineEnd(typed)) {
        checkRoundTrip(typed);
    } else {
        for (const ConditionField &field : kConditionFields)
            if (carriable(field.key, typed.*field.member))
                FUZZ_CHECK(read.*field.member == typed.*field.member);
    }
    return 0;
}
