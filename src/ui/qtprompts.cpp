/*
 * Shows plain message boxes over the active window, titled with the program's name. confirm
 * returns true only when the box closes with Ok.
 */
#include "qtprompts.h"

#include <QApplication>
#include <QMessageBox>

namespace {
int show(const QString &text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tevra3"), text, buttons,
                    QApplication::activeWindow());
    return box.exec();
}
} // namespace

void QtPrompts::message(const QString &text)
{
    show(text, QMessageBox::Ok);
}

bool QtPrompts::confirm(const QString &text)
{
    return show(text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}
