#include "commsettingsdialog.h"

#include "core/appstate.h"
#include "core/environment.h"
#include "files/commfile.h"
#include "link/serialdevices.h"
#include "ui/look.h"
#include "ui/portassigndialog.h"
#include "ui/windows.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

struct Shown
{
    const char16_t *value;
    const char16_t *text;
};

constexpr std::array<Shown, 3> kParity{{{u"N", u"None"}, {u"O", u"ODD"}, {u"E", u"EVEN"}}};
constexpr std::array<Shown, 3> kFlow{{{u"0", u"None"}, {u"1", u"Xon/Xoff"}, {u"2", u"ﾊｰﾄﾞｳｪｱ"}}};

constexpr std::array<const char16_t *, 6> kLabels{u"ポート番号",       u"通信速度",
                                                  u"パリティチェック", u"データビット長",
                                                  u"ストップビット",   u"フロー制御"};
constexpr std::array<int, 6> kRowTops{240, 720, 1200, 1680, 2160, 2640};

// A value the table does not know leaves the box as it was: the box then still shows what it
// showed before (at first "Combo1"), and OK stores from that text.
void showMapped(QComboBox *box, const QString &value, const std::array<Shown, 3> &table)
{
    for (const Shown &entry : table) {
        if (value == QStringView(entry.value)) {
            box->setEditText(QString::fromUtf16(entry.text));
            return;
        }
    }
}

QPushButton *makeRightButton(QWidget *parent, const char *name, const QString &caption, int top)
{
    auto *button = makeButton(parent, name, caption, twipsRect(4320, top, 1455, 375));
    // Enter in the port box must not store a half-typed port.
    button->setAutoDefault(false);
    return button;
}

} // namespace

CommSettingsDialog::CommSettingsDialog(Windows &windows, QWidget *parent)
    : QDialog(parent), m_windows(windows), m_devices(windows.makeDeviceList())
{
    setObjectName(QStringLiteral("Frm_com"));
    setWindowTitle(QStringLiteral("通信設定"));
    // A tool window stays out of the task bar; the hints leave only the title and the close box.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // Qt lets tool windows end the program when the last other window closes; this dialog is a
    // window of its own that keeps the program running while it is open.
    setAttribute(Qt::WA_QuitOnClose, true);
    setFixedSize(twipsSize(6060, 3180));
    setFont(designFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, rgb(224, 224, 224));
    setPalette(pal);
    setAutoFillBackground(true);

    for (int i = 0; i < 6; ++i) {
        m_labels[i] = new QLabel(QString::fromUtf16(kLabels[i]), this);
        m_labels[i]->setObjectName(QStringLiteral("Label1(%1)").arg(i));
        m_labels[i]->setGeometry(twipsRect(600, kRowTops[i], 1575, 300));
        m_labels[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

        m_combos[i] = new QComboBox(this);
        m_combos[i]->setObjectName(QStringLiteral("Cmb1(%1)").arg(i));
        m_combos[i]->setGeometry(twipsRect(2280, kRowTops[i], 1575, 300));
        m_combos[i]->setEditable(true);
        // Typed text is only read on OK; it never becomes an entry of the list.
        m_combos[i]->setInsertPolicy(QComboBox::NoInsert);
        m_combos[i]->setEditText(QStringLiteral("Combo1"));
        // The other five values come from the settings files; the user changes the port only.
        m_combos[i]->setEnabled(i == 0);
    }

    m_okButton = makeRightButton(this, "Command1", QStringLiteral("OK"), 240);
    m_cancelButton = makeRightButton(this, "Command2", QStringLiteral("キャンセル"), 720);
    m_resetButton = makeRightButton(this, "Command3", QStringLiteral("初期設定に戻す"), 1320);
    connect(m_okButton, &QPushButton::clicked, this, &CommSettingsDialog::okClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &QWidget::close);
    connect(m_resetButton, &QPushButton::clicked, this, &CommSettingsDialog::resetClicked);

    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("Image1"));
    m_logo->setGeometry(twipsRect(4320, 2520, 1410, 465));
    m_logo->setScaledContents(true);

    m_deviceLabel = new QLabel(this);
    m_deviceLabel->setObjectName(QStringLiteral("lbl_device"));
    m_deviceLabel->setGeometry(twipsRect(2280, 540, 1935, 180));
    QFont small = font();
    small.setPointSizeF(7.5);
    m_deviceLabel->setFont(small);
    m_deviceLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_assignButton =
        makeRightButton(this, "port_assign", QStringLiteral("ポート割り当て..."), 1800);
    connect(m_assignButton, &QPushButton::clicked, this,
            [this] { m_windows.openPortAssignDialog(); });
    connect(m_combos[0], &QComboBox::currentTextChanged, this, &CommSettingsDialog::showPortDevice);
}

CommSettingsDialog::~CommSettingsDialog() = default;

void CommSettingsDialog::load()
{
    // Filling the list would put its first entry into the box; the box keeps its own text.
    QComboBox *port = m_combos[0];
    const QString text = port->currentText();
    for (int n = 1; n <= 8; ++n)
        port->addItem(QStringLiteral("COM%1").arg(n));
    port->setCurrentIndex(-1);
    port->setEditText(text);

    AppState &state = m_windows.state();
    // The file beside the program, whatever environment file the settings window last used.
    if (state.comm.PTN.isEmpty())
        readCommFile(state.comm, m_windows.env().prompts,
                     state.programFile(QStringLiteral("Tevra.cfg")),
                     QStringLiteral("設定ファイル　オープンエラー. "));
    showValues();
}

void CommSettingsDialog::showValues()
{
    const CommSettings &comm = m_windows.state().comm;
    m_combos[0]->setEditText(QStringLiteral("COM") + comm.PTN);
    m_combos[1]->setEditText(comm.DTV);
    showMapped(m_combos[2], comm.PCK, kParity);
    m_combos[3]->setEditText(comm.DBL);
    m_combos[4]->setEditText(comm.SBL);
    showMapped(m_combos[5], comm.FLO, kFlow);
    showPortDevice();
}

void CommSettingsDialog::showPortDevice()
{
    // The same reading of the box as OK's: its last character is the port.
    bool isNumber = false;
    const int port = m_combos[0]->currentText().right(1).toInt(&isNumber);
    const QString text =
        isNumber ? describePort(port, m_windows.state().programFolder(), m_devices->devices())
                 : QStringLiteral("未割り当て");
    const QFontMetrics metrics(m_deviceLabel->font());
    m_deviceLabel->setText(metrics.elidedText(text, Qt::ElideRight, m_deviceLabel->width()));
    m_deviceLabel->setToolTip(text);
}

void CommSettingsDialog::storeValues()
{
    CommSettings &comm = m_windows.state().comm;
    // Nothing typed is checked: the last character of whatever the port box holds is the port.
    comm.PTN = m_combos[0]->currentText().right(1);
    comm.DTV = m_combos[1]->currentText();
    comm.PCK = m_combos[2]->currentText().left(1);
    comm.DBL = m_combos[3]->currentText();
    comm.SBL = m_combos[4]->currentText();
    const QString flow = m_combos[5]->currentText();
    for (const Shown &entry : kFlow) {
        if (flow == QStringView(entry.text)) {
            comm.FLO = QString::fromUtf16(entry.value);
            break;
        }
    }
}

void CommSettingsDialog::okClicked()
{
    storeValues();
    close();
}

void CommSettingsDialog::resetClicked()
{
    AppState &state = m_windows.state();
    readCommFile(state.comm, m_windows.env().prompts,
                 state.programFile(QStringLiteral("default.cfg")),
                 QStringLiteral("設定ファイル(default.cfg)オープンエラー. "));
    showValues();
}
