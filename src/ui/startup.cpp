#include "startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTranslator>

bool installQtJapanese(const QString &folder)
{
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
    parser.process(app);
}
