#include "link/portlinks.h"
#include "ptypeer.h"
#include "scripteddevices.h"
#include "testenv.h"
#include "ui/commsettingsdialog.h"
#include "ui/portassigndialog.h"
#include "ui/windows.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

using Col = PortAssignDialog::Column;

const QString kUnassigned = QStringLiteral("未割り当て");

// A system of two adapters in a temporary folder: their nodes are plain files, and the adapter
// with a serial number has a relative by-id link the way udev makes it. The CDC device has no
// by-id link and its node may not be opened by the user.
struct System
{
    QTemporaryDir dir;
    SerialDevice ftdi;
    SerialDevice acm;

    System()
    {
        QDir(dir.path()).mkpath(QStringLiteral("dev/serial/by-id"));
        for (const char *name : {"dev/ttyUSB0", "dev/ttyACM0"}) {
            QFile f(dir.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString byId = dir.filePath(
            QStringLiteral("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"));
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"), byId));

        ftdi.portName = QStringLiteral("ttyUSB0");
        ftdi.systemLocation = dir.filePath(QStringLiteral("dev/ttyUSB0"));
        ftdi.description = QStringLiteral("FT232R USB UART");
        ftdi.manufacturer = QStringLiteral("FTDI");
        ftdi.serialNumber = QStringLiteral("A1B2C3");
        ftdi.vendorId = 0x0403;
        ftdi.productId = 0x6001;
        ftdi.byIdPath = byId;
        ftdi.group = QStringLiteral("dialout");

        acm.portName = QStringLiteral("ttyACM0");
        acm.systemLocation = dir.filePath(QStringLiteral("dev/ttyACM0"));
        acm.description = QStringLiteral("Tevra3 Instrument");
        acm.vendorId = 0x2e8a;
        acm.productId = 0x000a;
        acm.accessible = false;
        acm.group = QStringLiteral("dialout");
    }
};

struct Fixture
{
    TestEnv t;
    System system;
    DeviceScript devices;
    Windows windows{t.env, t.state};

    Fixture() { t.env.makeDeviceList = devices.factory(); }

    QString entry(int port) const { return t.path(QStringLiteral("COM%1").arg(port)); }

    PortAssignDialog *open()
    {
        windows.openPortAssignDialog();
        return windows.portAssignDialog();
    }
    QTableWidget *table() const
    {
        return windows.portAssignDialog()->findChild<QTableWidget *>(QStringLiteral("devices"));
    }
    template <typename T> T *child(const char *name) const
    {
        return windows.portAssignDialog()->findChild<T *>(QLatin1String(name));
    }
    // The row whose first column reads first, or -1.
    int row(const QString &first) const
    {
        for (int r = 0; r < table()->rowCount(); ++r)
            if (table()->item(r, Col::PortColumn)->text() == first)
                return r;
        return -1;
    }
    QString cell(const QString &first, Col column) const
    {
        const int r = row(first);
        return r < 0 ? QStringLiteral("(no row %1)").arg(first) : table()->item(r, column)->text();
    }
    QStringList firstColumn() const
    {
        QStringList out;
        for (int r = 0; r < table()->rowCount(); ++r)
            out << table()->item(r, Col::PortColumn)->text();
        return out;
    }
    void select(const QString &first) const
    {
        const int r = row(first);
        QVERIFY2(r >= 0, qPrintable(first));
        table()->selectRow(r);
    }
    void assign(const QString &first, int port) const
    {
        select(first);
        child<QComboBox>("port")->setCurrentIndex(port - 1);
        QTest::mouseClick(child<QPushButton>("assign"), Qt::LeftButton);
    }
    void remove(const QString &first) const
    {
        select(first);
        QTest::mouseClick(child<QPushButton>("remove"), Qt::LeftButton);
    }
    QString result() const { return child<QLabel>("result")->text(); }
};

} // namespace

class TstPortAssign : public QObject
{
    Q_OBJECT

  private slots:
    void opensFromTheComDialogAndListsEveryColumn()
    {
        Fixture f;
        f.devices.plug(f.system.ftdi);
        f.devices.plug(f.system.acm);
        f.t.state.comm = {"5", "9600", "N", "8", "1", "0"};
        f.windows.openComDialog();
        auto *button = f.windows.comDialog()->findChild<QPushButton *>("port_assign");
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        PortAssignDialog *dlg = f.windows.portAssignDialog();
        QVERIFY(dlg && dlg->isVisible());
        QCOMPARE(dlg->windowTitle(), QStringLiteral("シリアルポートの割り当て"));
        // The settings dialog stays open beside it.
        QVERIFY(f.windows.comDialog()->isVisible());

        QCOMPARE(f.table()->columnCount(), int(Col::ColumnCount));
        QStringList headers;
        for (int c = 0; c < f.table()->columnCount(); ++c)
            headers << f.table()->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{"ポート", "割り当て", "説明", "製造元", "シリアル番号",
                                       "ベンダーID", "プロダクトID", "状態", "by-id パス"}));

        QCOMPARE(f.firstColumn(), (QStringList{"ttyUSB0", "ttyACM0"}));
        QStringList ftdi;
        for (int c = 0; c < Col::ColumnCount; ++c)
            ftdi << f.cell("ttyUSB0", Col(c));
        QCOMPARE(ftdi, (QStringList{"ttyUSB0", kUnassigned, "FT232R USB UART", "FTDI", "A1B2C3",
                                    "0403", "6001", "使用できます", f.system.ftdi.byIdPath}));
        QCOMPARE(f.cell("ttyACM0", Col::ByIdColumn), QStringLiteral("なし"));
        QCOMPARE(f.cell("ttyACM0", Col::VendorColumn), QStringLiteral("2e8a"));
        QCOMPARE(f.cell("ttyACM0", Col::SerialNumberColumn), QString());
        // A device the user may not open says so, and what to do, in its own row.
        QCOMPARE(f.cell("ttyACM0", Col::StateColumn),
                 QStringLiteral("開く権限がありません\ndialout グループに参加してください:\n"
                                "sudo usermod -aG dialout $USER、その後ログインし直す"));

        // The port the settings name is offered first.
        QCOMPARE(f.child<QComboBox>("port")->currentText(), QStringLiteral("COM5"));
        // Nothing chosen, nothing to do.
        QVERIFY(!f.child<QPushButton>("assign")->isEnabled());
        QVERIFY(!f.child<QPushButton>("remove")->isEnabled());
        // Opening it again only brings it to the front.
        f.windows.openPortAssignDialog();
        QCOMPARE(f.windows.portAssignDialog(), dlg);
    }

    void assignLinksTheStablestPath_data()
    {
        QTest::addColumn<bool>("withById");
        QTest::addColumn<int>("port");
        QTest::newRow("by-id path when there is one") << true << 3;
        QTest::newRow("device node without by-id path") << false << 8;
    }
    void assignLinksTheStablestPath()
    {
        QFETCH(bool, withById);
        QFETCH(int, port);
        Fixture f;
        const SerialDevice &device = withById ? f.system.ftdi : f.system.acm;
        f.devices.plug(device);
        f.open();

        f.assign(device.portName, port);
        const QFileInfo link(f.entry(port));
        QVERIFY(link.isSymbolicLink());
        QCOMPARE(link.symLinkTarget(), withById ? device.byIdPath : device.systemLocation);
        QCOMPARE(f.cell(device.portName, Col::AssignedColumn), QStringLiteral("COM%1").arg(port));
        QVERIFY(f.result().contains(QStringLiteral("COM%1 を").arg(port)));
        // Only the one row: the new link leads to the listed device.
        QCOMPARE(f.table()->rowCount(), 1);
        // The same row stays chosen, and now it can be removed.
        QVERIFY(f.child<QPushButton>("remove")->isEnabled());
    }

    void assignReplacesALinkButNeverAFile()
    {
        Fixture f;
        f.devices.plug(f.system.ftdi);
        QVERIFY(QFile::link(f.system.acm.systemLocation, f.entry(2)));
        {
            QFile mine(f.entry(4));
            QVERIFY(mine.open(QIODevice::WriteOnly));
            mine.write("notes");
        }
        f.open();
        QCOMPARE(f.cell(f.entry(4), Col::DescriptionColumn),
                 QStringLiteral("リンクではない項目（変更しません）"));

        f.assign("ttyUSB0", 2);
        QCOMPARE(QFileInfo(f.entry(2)).symLinkTarget(), f.system.ftdi.byIdPath);
        QCOMPARE(f.cell("ttyUSB0", Col::AssignedColumn), QStringLiteral("COM2"));

        f.assign("ttyUSB0", 4);
        QCOMPARE(f.result(), QStringLiteral("COM4 はシンボリックリンクではないため置き換えません"));
        QVERIFY(!QFileInfo(f.entry(4)).isSymbolicLink());
        QCOMPARE(f.t.readFile("COM4"), QByteArray("notes"));
        QCOMPARE(f.cell("ttyUSB0", Col::AssignedColumn), QStringLiteral("COM2"));
        // Neither the old target nor the device was touched.
        QVERIFY(QFileInfo::exists(f.system.acm.systemLocation));
        QVERIFY(QFileInfo::exists(f.system.ftdi.systemLocation));

        // The file's row offers nothing to do.
        f.select(f.entry(4));
        QVERIFY(!f.child<QPushButton>("assign")->isEnabled());
        QVERIFY(!f.child<QPushButton>("remove")->isEnabled());
    }

    void removeDeletesEveryLinkOfTheRowAndNothingElse()
    {
        Fixture f;
        f.devices.plug(f.system.ftdi);
        // One link by hand to the node, one by the dialog to the by-id path: both are this
        // device's assignments.
        QVERIFY(QFile::link(f.system.ftdi.systemLocation, f.entry(1)));
        f.open();
        QCOMPARE(f.cell("ttyUSB0", Col::AssignedColumn), QStringLiteral("COM1"));
        f.assign("ttyUSB0", 5);
        QCOMPARE(f.cell("ttyUSB0", Col::AssignedColumn), QStringLiteral("COM1, COM5"));

        f.remove("ttyUSB0");
        QCOMPARE(f.result(), QStringLiteral("COM1, COM5 の割り当てを解除しました"));
        for (int port : {1, 5})
            QVERIFY(!QFileInfo(f.entry(port)).isSymbolicLink());
        QCOMPARE(f.cell("ttyUSB0", Col::AssignedColumn), kUnassigned);
        QVERIFY(QFileInfo::exists(f.system.ftdi.systemLocation));
        QVERIFY(QFileInfo(f.system.ftdi.byIdPath).isSymbolicLink());
        QVERIFY(!f.child<QPushButton>("remove")->isEnabled());
    }

    void followsPluggingWhileShown()
    {
        Fixture f;
        f.devices.plug(f.system.ftdi);
        f.open();
        f.assign("ttyUSB0", 1);
        QCOMPARE(f.firstColumn(), QStringList{"ttyUSB0"});

        f.devices.plug(f.system.acm);
        QTRY_COMPARE_WITH_TIMEOUT(f.firstColumn(), (QStringList{"ttyUSB0", "ttyACM0"}), 3000);
        // The chosen row stays chosen when others come and go.
        QVERIFY(f.table()->item(f.row("ttyUSB0"), 0)->isSelected());
        f.devices.unplug("ttyACM0");
        QTRY_COMPARE_WITH_TIMEOUT(f.firstColumn(), QStringList{"ttyUSB0"}, 3000);
        QVERIFY(f.table()->item(f.row("ttyUSB0"), 0)->isSelected());

        // Unplugged, the adapter's by-id link goes too; its assignment stays, as a row of its own.
        f.devices.unplug("ttyUSB0");
        QVERIFY(QFile::remove(f.system.ftdi.byIdPath));
        QTRY_COMPARE_WITH_TIMEOUT(f.firstColumn(), QStringList{f.system.ftdi.byIdPath}, 3000);
        QCOMPARE(f.cell(f.system.ftdi.byIdPath, Col::DescriptionColumn),
                 QStringLiteral("リンク先なし（機器が外されています）"));
        QCOMPARE(f.cell(f.system.ftdi.byIdPath, Col::AssignedColumn), QStringLiteral("COM1"));
        // It can be removed, not assigned.
        f.select(f.system.ftdi.byIdPath);
        QVERIFY(!f.child<QPushButton>("assign")->isEnabled());
        QVERIFY(f.child<QPushButton>("remove")->isEnabled());

        // Hidden, it stops asking the system.
        f.windows.portAssignDialog()->hide();
        f.devices.plug(f.system.acm);
        QTest::qWait(1500);
        QCOMPARE(f.table()->rowCount(), 1);
    }

    void showsLinksToUnlistedDevices()
    {
        // Like the simulated instrument's: the system lists no pseudo-terminals, so a link to one
        // is an entry of its own.
        PtyPeer pty;
        if (pty.device().isEmpty())
            QSKIP("no pseudo-terminal");
        Fixture f;
        // The simulated instrument's link, and a second port linked to it by hand.
        QVERIFY(QFile::link(pty.device(), f.entry(1)));
        QVERIFY(QFile::link(pty.device(), f.entry(6)));
        f.open();
        QCOMPARE(f.firstColumn(), QStringList{pty.device()});
        QCOMPARE(f.cell(pty.device(), Col::DescriptionColumn),
                 QStringLiteral("疑似端末（模擬測定器など）"));
        QCOMPARE(f.cell(pty.device(), Col::AssignedColumn), QStringLiteral("COM1, COM6"));
        QCOMPARE(f.cell(pty.device(), Col::StateColumn), QStringLiteral("使用できます"));

        // It can be assigned to one more port like any device.
        f.assign(pty.device(), 7);
        QCOMPARE(QFileInfo(f.entry(7)).symLinkTarget(), pty.device());
        QCOMPARE(f.cell(pty.device(), Col::AssignedColumn), QStringLiteral("COM1, COM6, COM7"));
    }

    void comDialogNamesTheDeviceOfTheChosenPort()
    {
        PtyPeer pty;
        if (pty.device().isEmpty())
            QSKIP("no pseudo-terminal");
        Fixture f;
        f.devices.plug(f.system.ftdi);
        QVERIFY(QFile::link(pty.device(), f.entry(2)));
        f.t.state.comm = {"3", "9600", "N", "8", "1", "0"};
        f.windows.openComDialog();
        CommSettingsDialog *com = f.windows.comDialog();
        auto *port = com->findChild<QComboBox *>("Cmb1(0)");
        auto *device = com->findChild<QLabel *>("lbl_device");
        QVERIFY(device && device->isVisible());
        // Under the port list.
        QVERIFY(device->geometry().top() >= port->geometry().bottom());
        QVERIFY(device->geometry().left() >= port->geometry().left());
        QCOMPARE(device->text(), kUnassigned);

        port->setCurrentIndex(1);
        QCOMPARE(device->text(), QStringLiteral("疑似端末 ") + pty.device());
        // An unplugged adapter's link.
        QVERIFY(QFile::link(f.system.dir.filePath("gone"), f.entry(4)));
        port->setCurrentIndex(3);
        QCOMPARE(device->text(), QStringLiteral("機器が外されています"));

        // An assignment made meanwhile shows at once.
        port->setCurrentIndex(2);
        QCOMPARE(device->text(), kUnassigned);
        f.open();
        QCOMPARE(f.child<QComboBox>("port")->currentText(), QStringLiteral("COM3"));
        f.assign("ttyUSB0", 3);
        QCOMPARE(device->text(), QStringLiteral("FT232R USB UART"));
        f.remove("ttyUSB0");
        QCOMPARE(device->text(), kUnassigned);

        // The label only shows; the port stored on OK is still the box's last character.
        QTest::mouseClick(com->findChild<QPushButton *>("Command1"), Qt::LeftButton);
        QCOMPARE(f.t.state.comm.PTN, QStringLiteral("3"));
    }
};

QTEST_MAIN(TstPortAssign)
#include "tst_portassign.moc"
