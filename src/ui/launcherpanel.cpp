/*
 * Builds the launcher's fixed-size window: a white background, the logo label, six buttons and a
 * framed status label, each placed by a rectangle in twips converted through twipsRect. No button
 * is connected here; the widgets are left in public fields for a subclass to wire up. The logo is
 * requested at the label's own size, so its geometry must be set first.
 */
#include "launcherpanel.h"

#include "ui/launcherlogo.h"
#include "ui/look.h"

#include <QLabel>
#include <QPushButton>

LauncherPanel::LauncherPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Frm_main"));
    // A full-width Ｔ, then half-width letters: odd on purpose.
    setWindowTitle(QStringLiteral("Ｔevra3"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // Qt sizes the client area; the designed size is used for it so that the status label, which
    // reaches down to 3590, is not cut off by the frame.
    setFixedSize(twipsSize(4995, 3690));
    setFont(designFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    // Without autofill, the white Window colour set below would not be painted behind the widgets.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Image1"));
    logo->setGeometry(twipsRect(0, 0, 2250, 825));
    // launcherLogo returns the stored picture only when this size comes out at 150 × 55 pixels; at
    // any other size it draws the logo instead.
    logo->setPixmap(launcherLogo(logo->size()));

    downloadButton = makeButton(this, "Command1", QStringLiteral("データダウンロード"),
                                twipsRect(240, 960, 1935, 2055));
    settingsButton = makeButton(this, "Command2", QStringLiteral("計測器設定"),
                                twipsRect(2400, 1080, 2295, 615));
    commButton =
        makeButton(this, "Command3", QStringLiteral("通信設定"), twipsRect(2400, 1800, 2295, 615));
    quitButton =
        makeButton(this, "Command4", QStringLiteral("終了"), twipsRect(2400, 2520, 2295, 495));
    intervalButton = makeButton(this, "intervalButton", QStringLiteral("周期計測"),
                                twipsRect(3480, 240, 1215, 375));
    viewerButton = makeButton(this, "viewerButton", QStringLiteral("データ表示"),
                              twipsRect(2280, 240, 1140, 375));

    statusLabel = new QLabel(QStringLiteral("Ready : "), this);
    statusLabel->setObjectName(QStringLiteral("Label1"));
    statusLabel->setGeometry(twipsRect(120, 3240, 4815, 350));
    statusLabel->setFont(designFont(QStringLiteral("ＭＳ Ｐゴシック"), 11.25));
    statusLabel->setFrameStyle(QFrame::Box | QFrame::Plain);
    statusLabel->setLineWidth(1);
    // Autofill here lets the pale blue Window colour fill the inside of the box frame.
    statusLabel->setAutoFillBackground(true);
    QPalette labelPal = statusLabel->palette();
    labelPal.setColor(QPalette::Window, rgb(192, 192, 255));
    statusLabel->setPalette(labelPal);
}
