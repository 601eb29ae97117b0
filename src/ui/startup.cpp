/*
 * Prepares the application before any window opens. installQtJapanese loads Qt's own Japanese
 * texts into the running application. parseCommandLine gives the program its name and version, and
 * declares every option so that the parser can answer --help and --version.
 */
#include "startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTranslator>

bool installQtJapanese(const QString &folder)
{
    // The application instance is the translator's parent, so the translator lives as long as the
    // application. If loading fails, it is deleted at once, so no empty translator stays behind.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"), folder)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void parseCommandLine(QCoreApplication &app)
{
    QCoreApplication::setApplicationName(QStringLiteral("tevra3"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TEVRA_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("作物反射計の設定とデータ取得"));
    parser.addHelpOption();
    parser.addVersionOption();
    // Answered elsewhere (viewerwindow.h, gisexport.h); named here for --help and so that the
    // parser lets them through.
    parser.addOption({QStringLiteral("view"), QStringLiteral("データファイルを表示する"),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("export-geojson"),
                      QStringLiteral("IN を GeoJSON にして OUT に書き出す（画面なし）"),
                      QStringLiteral("IN OUT")});
    parser.addOption({QStringLiteral("export-kml"),
                      QStringLiteral("IN を KML にして OUT に書き出す（画面なし）"),
                      QStringLiteral("IN OUT")});
    // process() handles --help and --version itself, and it stops at an unknown option, so only
    // the declared options get past this call.
    parser.process(app);
}
