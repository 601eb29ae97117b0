/*
 * Builds the launcher widget with its named "Ready : " label; the load step does nothing.
 */
#include "frm_main.h"

#include "core/windows.h"

#include <QLabel>

Frm_main::Frm_main(Windows &windows, QWidget *parent) : QWidget(parent), m_windows(windows)
{
    setObjectName(QStringLiteral("Frm_main"));
    Label1 = new QLabel(QStringLiteral("Ready : "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
}

Frm_main::~Frm_main() = default;

void Frm_main::load() {}
