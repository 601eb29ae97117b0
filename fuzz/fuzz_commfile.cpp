// The communication settings reader: the bytes of Tevra.cfg (or default.cfg) through the
// settings files' reading loop (over a buffer: the file itself only adds the open) and
// parseCommLine. The six keys the reader takes are written back by the environment file writer,
// so a load, a save and a load again must give the same record.
//
// Input: the file's bytes.

#include "fuzzsupport.h"

#include "core/records.h"
#include "files/cfgfile.h"
#include "files/commfile.h"
#include "files/textfile.h"

#include <QBuffer>

namespace {

bool operator==(const CommSettings &a, const CommSettings &b)
{
    for (const CommField &field : kCommFields)
        if (a.*field.member != b.*field.member)
            return false;
    return true;
}

CommSettings load(const QByteArray &bytes)
{
    QBuffer file;
    file.setData(bytes);
    file.open(QIODevice::ReadOnly);
    CommSettings comm;
    FUZZ_CHECK(
        readSettingsLines(file, [&comm](const QString &line) { parseCommLine(comm, line); }));
    return comm;
}

QByteArray save(const CommSettings &comm)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TextFileWriter writer(buffer);
    writeRecord(writer, comm, Condition{});
    FUZZ_CHECK(writer.flush());
    return buffer.data();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const CommSettings first = load(fuzz::bytesOf(data, size));
    for (const CommField &field : kCommFields) {
        const QString &value = first.*field.member;
        // What a line can hold: no line end, no blank at either end.
        FUZZ_CHECK(!value.contains(u'\r') && !value.contains(u'\n'));
        FUZZ_CHECK(!value.startsWith(u' ') && !value.endsWith(u' '));
        FUZZ_CHECK(value.size() <= TextFileReader::kMaxLineChars);
    }
    // The writer puts "KEY = " before each value; a value that fills a whole line on its own
    // has no room left for it, and comes back cut.
    for (const CommField &field : kCommFields)
        if ((first.*field.member).size() + 6 > TextFileReader::kMaxLineChars)
            return 0;
    FUZZ_CHECK(load(save(first)) == first);
    return 0;
}
