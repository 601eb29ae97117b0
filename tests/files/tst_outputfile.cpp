// The one way every output the user names is written: what it refuses, how a failed write shows,
// and which file it takes for which.

#include "files/fileerror.h"
#include "files/outputfile.h"
#include "filesizelimit.h"
#include "testdata.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

void writeAll(const QString &path, const QByteArray &bytes)
{
    if (!writeFileBytes(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

class TstOutputFile : public QObject
{
    Q_OBJECT

  private slots:
    // Nothing that is not a regular file is written, opened or replaced: a FIFO stays a FIFO,
    // a device stays the device, and nothing waits for a reader.
    void refusesWhatIsNotAFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to a FIFO") << "fifo-link";
        QTest::newRow("device") << "/dev/null";
        QTest::newRow("link to a device") << "null-link";
        QTest::newRow("folder") << "folder";
    }
    void refusesWhatIsNotAFile()
    {
#ifdef Q_OS_UNIX
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QDir folder(dir.path());
        QCOMPARE(::mkfifo(QFile::encodeName(folder.filePath("fifo")).constData(), 0666), 0);
        QVERIFY(QFile::link(folder.filePath("fifo"), folder.filePath("fifo-link")));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), folder.filePath("null-link")));
        QVERIFY(folder.mkdir(QStringLiteral("folder")));
        const QStringList before = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QString path = folder.filePath(name);

        QCOMPARE(checkOutputPath(path), FileError::PathFileAccess);
        // As an ordinary user, so that a slip can never replace the system's /dev/null.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
        bool opened = true;
        int number = 0;
        {
            UnprivilegedScope user;
            if (!user.ok())
                QSKIP("cannot act as an ordinary user");
            OutputFile out(path);
            opened = out.open(QIODevice::WriteOnly);
            number = out.errorNumber();
        }
        QVERIFY(!opened);
        QCOMPARE(number, FileError::PathFileAccess);

        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        struct stat st
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(folder.filePath("fifo")).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        QCOMPARE(::stat("/dev/null", &st), 0);
        QVERIFY(S_ISCHR(st.st_mode));
        QCOMPARE(QFileInfo(folder.filePath("null-link")).symLinkTarget(),
                 QStringLiteral("/dev/null"));
#else
        QSKIP("needs FIFOs and /dev/null");
#endif
    }

    // What may be written: a new file, a file, and a file through a symbolic link, which stays a
    // link to the file that now holds the new text.
    void writesFilesAndLinksToThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("holder");
        QTest::newRow("new file") << "new.txt"
                                  << "new.txt";
        QTest::newRow("file") << "file.txt"
                              << "file.txt";
        QTest::newRow("link to a file") << "link.txt"
                                        << "file.txt";
    }
    void writesFilesAndLinksToThem()
    {
        QFETCH(QString, name);
        QFETCH(QString, holder);
        QTemporaryDir dir;
        const QDir folder(dir.path());
        writeAll(folder.filePath("file.txt"), "an earlier, longer text");
        QVERIFY(QFile::link(folder.filePath("file.txt"), folder.filePath("link.txt")));

        QCOMPARE(checkOutputPath(folder.filePath(name)), 0);
        OutputFile out(folder.filePath(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write("new"), 3);
        QVERIFY(out.commit());
        QCOMPARE(out.errorNumber(), 0);

        QCOMPARE(readFileBytes(folder.filePath(holder)), QByteArray("new"));
        QVERIFY(QFileInfo(folder.filePath("link.txt")).isSymLink());
    }

    // A write cut short by a full disk fails, later writes fail too, and commit() says so: beside
    // the target the earlier file stays whole; in place the failure is still told.
    void failedWriteIsNeverComplete_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("beside the target") << false;
        QTest::newRow("in place") << true;
    }
    void failedWriteIsNeverComplete()
    {
        QFETCH(bool, inPlace);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("out"));
        writeAll(path, "earlier");
        std::optional<ClosedFolder> closed;
        if (inPlace) {
            closed.emplace(dir.path(), QStringList{QStringLiteral("out")});
            QVERIFY(closed->ok());
        }
        bool wroteInPlace = !inPlace;
        qint64 first = 0;
        qint64 second = 0;
        bool committed = true;
        int number = 0;
        {
            std::optional<UnprivilegedScope> user;
            if (inPlace && !user.emplace().ok())
                QSKIP("cannot act as an ordinary user");
            OutputFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            wroteInPlace = out.writesInPlace();
            FileSizeLimit full(4096);
            if (!full.ok())
                QSKIP("needs a file size limit");
            first = out.write(QByteArray(10000, 'x'));
            second = out.write("tail");
            committed = out.commit();
            number = out.errorNumber();
        }
        QCOMPARE(wroteInPlace, inPlace);
        QCOMPARE(first, -1);
        QCOMPARE(second, -1);
        QVERIFY(!committed);
        QCOMPARE(number, FileError::PathFileAccess);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out"});
        if (!inPlace)
            QCOMPARE(readFileBytes(path), QByteArray("earlier"));
    }

    // Where the folder takes no new file, a file to be read (DL.dat) is never emptied for an
    // output, whatever name reaches it; beside the target it is safe, as it is read first.
    void protectedFileIsNeverWrittenInPlace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("same path") << "DL.dat";
        QTest::newRow("hard link") << "hard.csv";
        QTest::newRow("symbolic link") << "soft.csv";
    }
    void protectedFileIsNeverWrittenInPlace()
    {
#ifdef Q_OS_UNIX
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QDir folder(dir.path());
        const QString dl = folder.filePath(QStringLiteral("DL.dat"));
        writeAll(dl, "records");
        QCOMPARE(::link(QFile::encodeName(dl).constData(),
                        QFile::encodeName(folder.filePath("hard.csv")).constData()),
                 0);
        QVERIFY(QFile::link(dl, folder.filePath("soft.csv")));
        const ClosedFolder closed(dir.path(), {QStringLiteral("DL.dat")});
        QVERIFY(closed.ok());
        bool opened = true;
        int number = 0;
        {
            UnprivilegedScope user;
            if (!user.ok())
                QSKIP("cannot act as an ordinary user");
            OutputFile out(folder.filePath(name));
            out.protect(dl);
            opened = out.open(QIODevice::WriteOnly);
            number = out.errorNumber();
        }
        QVERIFY(!opened);
        QCOMPARE(number, FileError::PathFileAccess);
        QCOMPARE(readFileBytes(dl), QByteArray("records"));
#else
        QSKIP("needs Unix permissions");
#endif
    }

    void identityIsTheFileNotItsName()
    {
        QTemporaryDir dir;
        const QDir folder(dir.path());
        writeAll(folder.filePath("a"), "same text");
        writeAll(folder.filePath("b"), "same text");
        QVERIFY(QFile::link(folder.filePath("a"), folder.filePath("link")));
        QVERIFY(folder.mkdir(QStringLiteral("sub")));

        QVERIFY(isSameFile(folder.filePath("a"), folder.filePath("sub/../a")));
        QVERIFY(isSameFile(folder.filePath("link"), folder.filePath("a")));
        QVERIFY(!isSameFile(folder.filePath("a"), folder.filePath("b")));
        QVERIFY(!isSameFile(folder.filePath("missing"), folder.filePath("missing")));
#ifdef Q_OS_UNIX
        QCOMPARE(::link(QFile::encodeName(folder.filePath("a")).constData(),
                        QFile::encodeName(folder.filePath("hard")).constData()),
                 0);
        QVERIFY(isSameFile(folder.filePath("hard"), folder.filePath("a")));
#endif
    }
};

QTEST_GUILESS_MAIN(TstOutputFile)
#include "tst_outputfile.moc"
