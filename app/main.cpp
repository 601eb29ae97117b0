#include "core/appstate.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/prompts.h"
#include "core/windows.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    AppState state(QCoreApplication::applicationDirPath());
    RealClock clock;
    QtPrompts prompts;
    Environment env{clock, prompts, nullptr, nullptr};
    Windows windows(env, state);
    windows.start();
    return app.exec();
}
