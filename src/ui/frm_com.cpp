/*
 * Builds a bare dialog that keeps the `Windows` reference; `load` does nothing.
 */
#include "frm_com.h"

Frm_com::Frm_com(Windows &windows, QWidget *parent) : QDialog(parent), m_windows(windows)
{
    setObjectName(QStringLiteral("Frm_com"));
}

Frm_com::~Frm_com() = default;

void Frm_com::load() {}
