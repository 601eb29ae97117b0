/*
 * Tests the helpers that make, replace, remove and list COM<n> symbolic links in a program folder,
 * match such an entry to a serial device, find a device's by-id link and judge whether the
 * effective user may open a device. Each case builds its own temporary folder holding a program
 * folder and plain files standing in for device nodes. It places one kind of entry at a port's
 * name, calls the helper, then checks both the result and that no file an entry led to was
 * changed. The data-driven slots pair each starting entry with its expected outcome, and the last
 * case checks the system's real device list for consistency.
 */
#include "link/portlinks.h"
#include "link/qtserialcontrol.h"
#include "link/serialdevices.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Opening for writing truncates any existing file; QVERIFY here returns only from this helper, so
// the calling test carries on after a failed open.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing or unreadable path yields an empty array, so a comparison against expected content
// fails instead of erroring.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A program folder and, beside it, a device node stand-in and the place an old link pointed to.
struct Folders
{
    // Member initializers run in declaration order, so dir must stay first: program, node and
    // other are all built from its path.
    QTemporaryDir dir;
    QString program = dir.filePath(QStringLiteral("program"));
    QString node = dir.filePath(QStringLiteral("ttyUSB0"));
    QString other = dir.filePath(QStringLiteral("ttyUSB1"));

    // The two files get known content that checkTargetsKept compares afterwards, so a helper that
    // wrote through a link would be caught.
    Folders()
    {
        QDir().mkpath(program);
        writeFile(node, "node");
        writeFile(other, "other");
    }
    // For example, port 3 gives "<program>/COM3"; there is no range check, so ports 0 and 9 also
    // get a path.
    QString entry(int port) const
    {
        return QDir(program).filePath(QStringLiteral("COM%1").arg(port));
    }
};

// What already sits at a port's entry before the helper under test runs.
enum class Before { Nothing, Link, DanglingLink, LinkToFolder, File, Folder };

void place(const Folders &f, int port, Before what)
{
    const QString entry = f.entry(port);
    switch (what) {
    case Before::Nothing:
        break;
    case Before::Link:
        QVERIFY(QFile::link(f.other, entry));
        break;
    case Before::DanglingLink:
        // "unplugged" is never created, so this link dangles.
        QVERIFY(QFile::link(f.dir.filePath(QStringLiteral("unplugged")), entry));
        break;
    // The braces scope the local folder path to this case; the file inside lets a later check
    // notice if a removal followed the link into the folder.
    case Before::LinkToFolder: {
        const QString folder = f.dir.filePath(QStringLiteral("kept"));
        QVERIFY(QDir().mkpath(folder));
        writeFile(QDir(folder).filePath(QStringLiteral("inside")), "inside");
        QVERIFY(QFile::link(folder, entry));
        break;
    }
    case Before::File:
        writeFile(entry, "user's file");
        break;
    case Before::Folder:
        // The entry becomes a folder with a subfolder, so anything short of a recursive removal
        // leaves it in place, and its survival can be checked.
        QVERIFY(QDir().mkpath(QDir(entry).filePath(QStringLiteral("sub"))));
        break;
    }
}

// Nothing that an entry led to is ever touched.
void checkTargetsKept(const Folders &f)
{
    QCOMPARE(readFile(f.node), QByteArray("node"));
    QCOMPARE(readFile(f.other), QByteArray("other"));
    // "kept" exists only when LinkToFolder was placed, so the inner file is checked only then.
    if (QFileInfo::exists(f.dir.filePath(QStringLiteral("kept"))))
        QCOMPARE(readFile(f.dir.filePath(QStringLiteral("kept/inside"))), QByteArray("inside"));
}

} // namespace

class TstPortLinks : public QObject
{
    Q_OBJECT

  private slots:
    // Any existing link, even a dangling one or one to a folder, may be replaced; a regular file
    // or a folder must be refused, as must ports 0 and 9, which lie outside 1 to 8.
    void assignMakesOrReplacesOnlyLinks_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<Before>("before");
        QTest::addColumn<bool>("ok");
        QTest::newRow("new entry") << 1 << Before::Nothing << true;
        QTest::newRow("link to another device") << 8 << Before::Link << true;
        QTest::newRow("dangling link") << 3 << Before::DanglingLink << true;
        QTest::newRow("link to a folder") << 4 << Before::LinkToFolder << true;
        QTest::newRow("regular file") << 2 << Before::File << false;
        QTest::newRow("folder") << 5 << Before::Folder << false;
        QTest::newRow("port 0") << 0 << Before::Nothing << false;
        QTest::newRow("port 9") << 9 << Before::Nothing << false;
    }
    void assignMakesOrReplacesOnlyLinks()
    {
        QFETCH(int, port);
        QFETCH(Before, before);
        QFETCH(bool, ok);
        Folders f;
        place(f, port, before);

        QString error;
        // The return value must equal ok, and the error text must be empty exactly when the call
        // succeeds.
        QCOMPARE(assignPort(f.program, port, f.node, &error), ok);
        const QFileInfo entry(f.entry(port));
        if (ok) {
            QVERIFY(error.isEmpty());
            QVERIFY(entry.isSymbolicLink());
            // The new link must point straight at the node path it was given.
            QCOMPARE(entry.symLinkTarget(), f.node);
            // The port rule opens what the link leads to.
            QCOMPARE(serialPortName(port, f.program), f.entry(port));
        } else {
            QVERIFY(!error.isEmpty());
            // On refusal no link may have been made, whatever was there before.
            QVERIFY(!entry.isSymbolicLink());
        }
        // A refused user file keeps its own content.
        if (before == Before::File)
            QCOMPARE(readFile(f.entry(port)), QByteArray("user's file"));
        if (before == Before::Folder)
            QVERIFY(QFileInfo(f.entry(port) + QStringLiteral("/sub")).isDir());
        checkTargetsKept(f);
    }

    // Removing where nothing exists counts as success; only links are taken, while a regular file
    // or folder is refused and stays.
    void removeTakesOnlyTheLink_data()
    {
        QTest::addColumn<Before>("before");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("gone");
        QTest::newRow("link") << Before::Link << true << true;
        QTest::newRow("dangling link") << Before::DanglingLink << true << true;
        QTest::newRow("link to a folder") << Before::LinkToFolder << true << true;
        QTest::newRow("nothing there") << Before::Nothing << true << true;
        QTest::newRow("regular file") << Before::File << false << false;
        QTest::newRow("folder") << Before::Folder << false << false;
    }
    void removeTakesOnlyTheLink()
    {
        QFETCH(Before, before);
        QFETCH(bool, ok);
        QFETCH(bool, gone);
        Folders f;
        place(f, 6, before);

        QString error;
        QCOMPARE(removePortLink(f.program, 6, &error), ok);
        QCOMPARE(error.isEmpty(), ok);
        const QFileInfo entry(f.entry(6));
        // exists() follows links and is false for a dangling one, so isSymbolicLink is also
        // checked before the entry counts as gone.
        QCOMPARE(!entry.exists() && !entry.isSymbolicLink(), gone);
        if (before == Before::File)
            QCOMPARE(readFile(f.entry(6)), QByteArray("user's file"));
        checkTargetsKept(f);
    }

    // Expected: only COM1 to COM8 are listed, in port order, and each listed entry reports whether
    // it is a link, whether it dangles and its target.
    void listsTheEntriesOfPortsOneToEight()
    {
        Folders f;
        place(f, 1, Before::Link);
        place(f, 3, Before::DanglingLink);
        place(f, 5, Before::File);
        place(f, 8, Before::Folder);
        // Not port entries: beyond 8, or not a number.
        QVERIFY(QFile::link(f.node, f.entry(9)));
        QVERIFY(QFile::link(f.node, f.entry(10)));
        QVERIFY(QFile::link(f.node, QDir(f.program).filePath(QStringLiteral("COMx"))));

        const QList<PortEntry> entries = portEntries(f.program);
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries[0].port, 1);
        QCOMPARE(entries[0].path, f.entry(1));
        QVERIFY(entries[0].isLink && !entries[0].dangling);
        QCOMPARE(entries[0].target, f.other);
        QCOMPARE(entries[1].port, 3);
        QVERIFY(entries[1].isLink && entries[1].dangling);
        QCOMPARE(entries[1].target, f.dir.filePath(QStringLiteral("unplugged")));
        QCOMPARE(entries[2].port, 5);
        // A regular file is listed, but not as a link and with an empty target.
        QVERIFY(!entries[2].isLink && entries[2].target.isEmpty());
        QCOMPARE(entries[3].port, 8);
        QVERIFY(!entries[3].isLink);
    }

    void entryLeadsToItsDevice_data()
    {
        // A value starting with ".." is used as the link's own relative text, resolved from the
        // program folder; for example, "../dev/ttyUSB0" from program reaches the same node as
        // "dev/ttyUSB0".
        QTest::addColumn<QString>("linkTo"); // relative to the temporary folder
        QTest::addColumn<bool>("leads");
        QTest::newRow("the node") << "dev/ttyUSB0" << true;
        QTest::newRow("the by-id link") << "by-id/usb-FTDI_A1-if00-port0" << true;
        QTest::newRow("relative, by hand") << "../dev/ttyUSB0" << true;
        QTest::newRow("another node") << "dev/ttyUSB1" << false;
        QTest::newRow("nothing") << "dev/ttyUSB9" << false;
    }
    void entryLeadsToItsDevice()
    {
        QFETCH(QString, linkTo);
        QFETCH(bool, leads);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("dev")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("by-id")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("program")));
        writeFile(dir.filePath(QStringLiteral("dev/ttyUSB0")), "");
        writeFile(dir.filePath(QStringLiteral("dev/ttyUSB1")), "");
        // udev's by-id links are relative.
        QVERIFY(QFile::link(QStringLiteral("../dev/ttyUSB0"),
                            dir.filePath(QStringLiteral("by-id/usb-FTDI_A1-if00-port0"))));
        const QString program = dir.filePath(QStringLiteral("program"));
        const QString target =
            linkTo.startsWith(QLatin1String("..")) ? linkTo : dir.filePath(linkTo);
        QVERIFY(QFile::link(target, QDir(program).filePath(QStringLiteral("COM2"))));

        SerialDevice device;
        device.portName = QStringLiteral("ttyUSB0");
        device.systemLocation = dir.filePath(QStringLiteral("dev/ttyUSB0"));
        // The by-id link must be found by where it resolves to, since its name shares nothing with
        // the node's.
        device.byIdPath =
            findByIdPath(device.systemLocation, dir.filePath(QStringLiteral("by-id")));
        QCOMPARE(device.byIdPath, dir.filePath(QStringLiteral("by-id/usb-FTDI_A1-if00-port0")));

        const QList<PortEntry> entries = portEntries(program);
        QCOMPARE(entries.size(), 1);
        // The entry counts as leading to the device whether it reaches the node directly, through
        // the by-id link, or through relative text, but not when it reaches another node or a
        // missing one.
        QCOMPARE(entryLeadsTo(entries[0], device), leads);
    }

    // Of the four by-id items, only "d-mine" resolves to the node; another device's link, a
    // dangling link and a plain file must all be passed over.
    void findsTheByIdLinkOfANode()
    {
        QTemporaryDir dir;
        const QString byId = dir.filePath(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(byId));
        const QString node = dir.filePath(QStringLiteral("ttyACM0"));
        writeFile(node, "");
        writeFile(dir.filePath(QStringLiteral("ttyACM1")), "");
        QVERIFY(QFile::link(QStringLiteral("../ttyACM1"), byId + QStringLiteral("/a-other")));
        QVERIFY(QFile::link(QStringLiteral("../nowhere"), byId + QStringLiteral("/b-dangling")));
        writeFile(byId + QStringLiteral("/c-plain-file"), "");
        QVERIFY(QFile::link(QStringLiteral("../ttyACM0"), byId + QStringLiteral("/d-mine")));

        QCOMPARE(findByIdPath(node, byId), byId + QStringLiteral("/d-mine"));
        // A node with no link, or a by-id folder that does not exist, yields an empty string.
        QCOMPARE(findByIdPath(dir.filePath(QStringLiteral("ttyACM7")), byId), QString());
        QCOMPARE(findByIdPath(node, dir.filePath(QStringLiteral("no-such-folder"))), QString());
    }

    void mayOpenJudgesTheEffectiveUser()
    {
        QTemporaryDir dir;
        // The ordinary user must reach the files to be refused by their own permission bits.
        QVERIFY(QFile::setPermissions(
            dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ExeGroup | QFileDevice::ExeOther));
        const QString closed = dir.filePath(QStringLiteral("closed"));
        const QString open = dir.filePath(QStringLiteral("open"));
        writeFile(closed, "");
        writeFile(open, "");
        using P = QFileDevice;
        // closed grants nothing to group or others, so only its owner may open it; open grants
        // read and write to all.
        QVERIFY(QFile::setPermissions(closed, P::ReadOwner | P::WriteOwner));
        QVERIFY(QFile::setPermissions(open, P::ReadOwner | P::WriteOwner | P::ReadGroup |
                                                P::WriteGroup | P::ReadOther | P::WriteOther));

        UnprivilegedScope user;
        if (!user.ok())
            QSKIP("cannot act as an ordinary user");
        QVERIFY(!mayOpenDevice(closed));
        QVERIFY(mayOpenDevice(open));
        // A missing file cannot be opened, so the answer is false.
        QVERIFY(!mayOpenDevice(dir.filePath(QStringLiteral("missing"))));
    }

    void listsTheSystemsDevices()
    {
        // Often empty on a build machine; whatever is there must be complete and consistent.
        const QList<SerialDevice> devices = systemSerialDevices();
        for (const SerialDevice &d : devices) {
            QVERIFY2(!d.portName.isEmpty(), qPrintable(d.systemLocation));
            QVERIFY2(!d.systemLocation.isEmpty(), qPrintable(d.portName));
            if (!d.byIdPath.isEmpty()) {
                // A by-id path must sit directly under the default by-id folder and resolve to the
                // same canonical file as the device's system location.
                QVERIFY(d.byIdPath.startsWith(defaultByIdFolder() + QLatin1Char('/')));
                QCOMPARE(QFileInfo(d.byIdPath).canonicalFilePath(),
                         QFileInfo(d.systemLocation).canonicalFilePath());
            }
            // The accessible flag each device carries must agree with a fresh mayOpenDevice check.
            QCOMPARE(d.accessible, mayOpenDevice(d.systemLocation));
        }
        // The list from makeSystemDeviceList must match systemSerialDevices entry for entry and in
        // the same order.
        QCOMPARE(makeSystemDeviceList()->devices(), devices);
    }
};

QTEST_MAIN(TstPortLinks)
#include "tst_portlinks.moc"
