/*
 * Builds a bare window that keeps the `Windows` reference; `load` does nothing.
 */
#include "frm_meas.h"

Frm_meas::Frm_meas(Windows &windows, QWidget *parent) : QWidget(parent), m_windows(windows)
{
    setObjectName(QStringLiteral("Frm_meas"));
}

Frm_meas::~Frm_meas() = default;

void Frm_meas::load() {}
