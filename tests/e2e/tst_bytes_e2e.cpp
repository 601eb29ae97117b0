// A download of control characters, undefined bytes and lone lead bytes over the real serial
// control and a pseudo-terminal, from the simulated instrument: DL.dat must hold the very bytes
// the instrument sent.

#include "core/appstate.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/statusline.h"
#include "link/instrumentlink.h"
#include "link/qtserialcontrol.h"
#include "link/serialcontrol.h"
#include "scriptedprompts.h"
#include "simprocess.h"
#include "testdata.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {} // namespace

class TstBytesE2e : public QObject
{
    Q_OBJECT

  private slots:
    void downloadKeepsEveryByte();
};

// The simulator is started to send the fixture as its download, and the link downloads it over the
// Qt serial control into the temporary folder. DL.dat must then equal the fixture byte for byte,
// and no prompt may have been shown.
void TstBytesE2e::downloadKeepsEveryByte()
{
    const QString fixture = QStringLiteral(TEVRA_TEST_DATA "/export/data/bytes.dat");
    const QByteArray bytes = readFileBytes(fixture);
    // With an empty fixture, the comparison with DL.dat at the end would prove nothing.
    QVERIFY(!bytes.isEmpty());

    QTemporaryDir dir;
    SimProcess sim;
    // Instrument number 1 in the temporary folder matches the port "1" given in state.comm below.
    SIM_START_OR_SKIP(sim, dir.path(), 1, {"--download-file", fixture});

    RealClock clock;
    ScriptedPrompts prompts;
    AppState state(dir.path());
    state.comm = {QStringLiteral("1"), QStringLiteral("115200"), QStringLiteral("N"),
                  QStringLiteral("8"), QStringLiteral("1"),      QStringLiteral("0")};
    Environment env{clock, prompts, nullptr, nullptr};
    StatusLine status(clock);
    const std::unique_ptr<SerialControl> comm = makeQtSerial(dir.path());
    // The panel callbacks do nothing, and the date and time boxes read as empty strings.
    InstrumentLink link(
        env, state, status, *comm,
        PanelAccess{[] {}, [] {}, [] { return QString(); }, [] { return QString(); }});

    link.openPort();
    QVERIFY2(comm->portOpen(), "the port did not open");
    Outcome downloaded = link.download();
    link.closePort();

    QVERIFY(state.dataAcquired);
    QVERIFY(downloaded.succeeded());
    QCOMPARE(readFileBytes(QDir(dir.path()).filePath(QStringLiteral("DL.dat"))), bytes);
    // Any message raised during the download would be recorded in shown, so an empty list means
    // none was raised.
    QVERIFY(prompts.shown.isEmpty());
}

QTEST_MAIN(TstBytesE2e)
#include "tst_bytes_e2e.moc"
