#pragma once

// The program run as a process from a folder of its own, for the end-to-end tests of the command
// line. The including test target defines TEVRA_PROGRAM (the built program) and links the test
// support (TEVRA_TEST_DATA, readFileBytes).

#include "testdata.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <unistd.h>

// The lines of a file, without their CR LF.
inline QList<QByteArray> fileLines(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines)
        line.chop(line.endsWith('\r') ? 1 : 0);
    return lines;
}

// Waits until the file at path has at least that many lines.
inline bool waitForLines(const QString &path, int lines)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        if (readFileBytes(path).count('\n') >= lines)
            return true;
        QTest::qWait(20);
    }
    return false;
}

// A copy of the program in a folder of its own, so that its program folder (Tevra.cfg, DL.dat,
// COM1, archive.gpkg) is the test's.
struct Program
{
    Program()
    {
        const QString exe = dir.filePath(QStringLiteral("tevra3"));
        ok = QFile::copy(QStringLiteral(TEVRA_PROGRAM), exe) &&
             QFile::copy(QStringLiteral(TEVRA_TEST_DATA "/../data/Tevra.cfg"),
                         dir.filePath(QStringLiteral("Tevra.cfg")));
        QFile::setPermissions(dir.filePath(QStringLiteral("Tevra.cfg")),
                              QFile::ReadOwner | QFile::WriteOwner);
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    void start(QProcess &process, const QStringList &arguments) const
    {
        prepare(process, kKeepStandardError);
        process.start(dir.filePath(QStringLiteral("tevra3")), arguments);
    }

    // With standard error as a shell leaves it for "2>&-" (-1) or as another descriptor.
    void startWithStandardError(QProcess &process, const QStringList &arguments, int fd) const
    {
        prepare(process, fd);
        process.start(dir.filePath(QStringLiteral("tevra3")), arguments);
    }

    static constexpr int kKeepStandardError = -2;
    // The user "nobody", for runs that file permissions must stop: they do not stop root.
    static constexpr uid_t kNobody = 65534;

    void prepare(QProcess &process, int standardError) const
    {
        process.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display: a command-line run must not need one.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(env);
        const bool dropRoot = asNobody && ::geteuid() == 0;
        process.setChildProcessModifier([standardError, dropRoot] {
            if (standardError == -1)
                ::close(STDERR_FILENO);
            else if (standardError >= 0)
                ::dup2(standardError, STDERR_FILENO);
            // All of root goes, so that the program cannot take it back; a run that would keep
            // it proves nothing and must not happen.
            if (dropRoot &&
                (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(126);
        });
    }

    struct Result
    {
        int code = -1;
        QByteArray out;
        QStringList err;
    };

    Result run(const QStringList &arguments, int ms = 30000) const
    {
        QProcess process;
        start(process, arguments);
        Result r;
        if (!process.waitForFinished(ms)) {
            process.kill();
            process.waitForFinished();
            return r;
        }
        return finished(process);
    }

    static Result finished(QProcess &process)
    {
        Result r;
        r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = process.readAllStandardOutput();
        r.err = QString::fromLocal8Bit(process.readAllStandardError())
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return r;
    }

    QTemporaryDir dir;
    bool ok = false;
    // Runs as "nobody" where the test runs as root (see prepare()); the folder and the files the
    // run needs must then be open to that user.
    bool asNobody = false;
};
