#include "cli/clirunner.h"
#include "cli/commandline.h"
#include "cli/console.h"
#include "core/appstate.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/programfolder.h"
#include "link/qtserialcontrol.h"
#include "ui/downloadprogresswindow.h"
#include "ui/look.h"
#include "ui/qtfiledialog.h"
#include "ui/qtprompts.h"
#include "ui/startup.h"
#include "ui/windows.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStringDecoder>

int main(int argc, char *argv[])
{
    Console::keepStandardStreamsOpen();
    CommandLine::nameProgram();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The one parse, before any application object exists: a command-line run needs no display.
    CommandLine commandLine;
    const Invocation invocation = commandLine.parse(arguments);
    if (invocation.headless()) {
        QCoreApplication app(argc, argv);
        // First, so that --help reads Japanese.
        installQtJapanese();
        return runCommandLine(commandLine, invocation, arguments);
    }

    QApplication app(argc, argv);
    // First, so that every standard button reads Japanese.
    installQtJapanese();
    // The windows were drawn for the Japanese system font; where it is missing, the fallbacks of
    // designFont keep the Japanese texts readable instead of showing empty boxes.
    QApplication::setFont(designFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));

    QtPrompts prompts;
    // Every file and the serial line are code page 932; a Qt without that converter would
    // garble them silently, so the program refuses to start instead.
    if (!QStringDecoder("windows-31j").isValid()) {
        prompts.message(QStringLiteral("This Qt build has no code page 932 (windows-31j) "
                                       "converter; Tevra3 cannot read or write its files."));
        return 1;
    }

    // The application name "tevra3" (no organization name) names the per-user data folder of an
    // installed copy: ~/.local/share/tevra3.
    AppState state(findProgramFolder(QCoreApplication::applicationDirPath()));
    RealClock clock;
    const QString folder = state.programFolder();
    // An installed copy keeps its files in a hidden per-user folder: its dialogs start in the
    // documents folder and then where the user last went for each kind of file.
    std::shared_ptr<DialogFolders> dialogFolders;
    if (isInstalledCopy(QCoreApplication::applicationDirPath()))
        dialogFolders = std::make_shared<DialogFolders>(
            folder, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QDir(folder).filePath(QStringLiteral("filedialogs.ini")));
    Environment env{clock, prompts,
                    [dialogFolders] { return makeQtFileDialog(nullptr, dialogFolders); },
                    [folder] { return makeQtSerial(folder); }, makeProgressWindow};
    Windows windows(env, state);
    if (invocation.viewFile.isEmpty())
        windows.start();
    else if (!windows.openViewer(invocation.viewFile))
        return 1;
    return app.exec();
}
