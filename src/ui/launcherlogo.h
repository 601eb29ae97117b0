#pragma once

#include <QPixmap>
#include <QSize>

// The launcher's logo, a leaf over the program's name, size pixels on white.
//
// At 96 dots per inch, where nearly every start is, it is a picture stored in the program:
// drawing it made every start find and load a bold italic face for six letters. At any other size
// it is drawn, as it always was.
QPixmap launcherLogo(const QSize &size);

// The logo drawn; the stored picture is what this makes at 150 × 55 pixels.
QPixmap drawLogo(const QSize &size);
