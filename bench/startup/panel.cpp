// A reference child of the start-up benchmark: the launcher's own panel, shown by a program that
// does nothing else and links Qt Widgets alone. What it takes is what the window itself costs; the
// launcher's time beyond it is what the program does and loads around the window.

#include "exposewatch.h"

#include "ui/launcherpanel.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    qAddPreRoutine(ExposeWatch::install);
    QApplication app(argc, argv);
    LauncherPanel panel;
    panel.show();
    return app.exec();
}
