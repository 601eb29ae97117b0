// The reference children of the start-up benchmark: the least a Qt Widgets program does to show a
// window, an empty QWidget; with --text, a window of one Japanese label instead, which also pays
// for finding and loading fonts. Links Qt Widgets only.

#include "exposewatch.h"

#include <QApplication>
#include <QLabel>

#include <cstring>
#include <memory>

int main(int argc, char *argv[])
{
    qAddPreRoutine(ExposeWatch::install);
    QApplication app(argc, argv);
    const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    std::unique_ptr<QWidget> window(text ? new QLabel(QStringLiteral("データダウンロード"))
                                         : new QWidget);
    window->show();
    return app.exec();
}
