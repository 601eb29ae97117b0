/*
 * Reads the settings files line by line. readSettingsFile opens the file and reports failures
 * through Prompts, and readSettingsLines hands each line that is not a comment to a callback.
 * readCommFile plugs parseCommLine in as that callback, and parseCommLine fills CommSettings
 * through the kCommFields table.
 */
#include "commfile.h"

#include "core/blanks.h"
#include "core/prompts.h"
#include "files/fileerror.h"
#include "files/textfile.h"

#include <QFile>

Outcome readSettingsFile(Prompts &prompts, const QString &path, const QString &message,
                         const std::function<void(const QString &)> &parseLine)
{
    // The message is shown first, and the outcome carries the same text and number.
    auto fail = [&](int number) {
        const QString text = message + QString::number(number);
        prompts.message(text);
        return Outcome::failure(Outcome::Kind::FileFailed, text, number);
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(FileError::forFailedOpen(path, false));
    // A file that breaks off part-way has given only some of its lines: say so, with the same
    // message, rather than let them pass for the whole file.
    if (!readSettingsLines(file, parseLine))
        return fail(FileError::DeviceIo);
    return Outcome::success();
}

bool readSettingsLines(QIODevice &device, const std::function<void(const QString &)> &parseLine)
{
    TextFileReader reader(device, TextFileReader::LoneLf::EndsLine);
    QString line;
    while (reader.readLine(line)) {
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        parseLine(line);
    }
    return !reader.failed();
}

void parseCommLine(CommSettings &comm, const QString &line)
{
    const QString key = line.left(3);
    // The search starts at index 3, past the key: for "PT=5" the key is "PT=" and no "=" follows
    // it, so the value is empty.
    const qsizetype equals = line.indexOf(u'=', 3);
    const QString value = equals < 0 ? QString() : trimBlanks(line.mid(equals + 1));
    // The first entry whose key matches wins; an unknown key leaves comm untouched.
    for (const CommField &field : kCommFields) {
        if (key == QLatin1String(field.key)) {
            comm.*field.member = value;
            return;
        }
    }
}

Outcome readCommFile(CommSettings &comm, Prompts &prompts, const QString &path,
                     const QString &message)
{
    return readSettingsFile(prompts, path, message,
                            [&comm](const QString &line) { parseCommLine(comm, line); });
}
