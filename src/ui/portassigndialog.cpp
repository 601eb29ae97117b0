/*
 * Lists the computer's serial devices and the COMn entries of the program folder in one table and
 * lets the user link a port number to a device or remove such links. buildRows turns devices and
 * entries into rows, refresh compares them with the rows on show, and fill redraws the table,
 * keeping the selected row by its key. While the dialog is shown, a one-second timer runs refresh,
 * and each assignment or removal ends with one too. Where port links are not supported, it only
 * lists devices. describePort gives a one-line text for a single port.
 */
#include "portassigndialog.h"

#include "core/appstate.h"
#include "link/portplatform.h"
#include "ui/windows.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Order must follow the column enumeration, from PortColumn to ByIdColumn, since the constructor
// turns these into the header labels by index.
const char16_t *const kHeaders[PortAssignDialog::ColumnCount] = {
    u"ポート",     u"割り当て",     u"説明", u"製造元",    u"シリアル番号",
    u"ベンダーID", u"プロダクトID", u"状態", u"by-id パス"};

// A column that would push the others out of sight is held to this width.
constexpr int kWidestColumn = 240;

QString hexId(const std::optional<quint16> &id)
{
    // Lower-case hex padded to four digits: 0x403 gives "0403"; a missing id leaves the cell
    // empty.
    return id ? QString::number(*id, 16).rightJustified(4, QLatin1Char('0')) : QString();
}

QString portList(const QList<int> &ports)
{
    // Ports {3, 7} give "COM3, COM7".
    if (ports.isEmpty())
        return QStringLiteral("未割り当て");
    QStringList names;
    for (int port : ports)
        names << QStringLiteral("COM%1").arg(port);
    return names.join(QStringLiteral(", "));
}

// What to do is said in the row itself, where the user reads about the device; in lines of
// their own, so the column stays narrow enough for the by-id path beside it.
QString accessText(bool accessible, const QString &group)
{
    // Three cases: openable; not openable and no group known, so an administrator is asked; or not
    // openable with a group, whose name fills both %1 places of the usermod command.
    if (accessible)
        return QStringLiteral("使用できます");
    if (group.isEmpty())
        return QStringLiteral("開く権限がありません\n管理者に、この機器を読み書きできる\n"
                              "グループの設定を頼んでください");
    return QStringLiteral("開く権限がありません\n%1 グループに参加してください:\n"
                          "sudo usermod -aG %1 $USER、その後ログインし直す")
        .arg(group);
}

// Checked in this order, so a dangling link to a pseudo-terminal shows as having no target.
QString unlistedDescription(const PortEntry &entry)
{
    if (!entry.isLink)
        return QStringLiteral("リンクではない項目（変更しません）");
    if (entry.dangling)
        return QStringLiteral("リンク先なし（機器が外されています）");
    if (entry.target.startsWith(QLatin1String("/dev/pts/")))
        return QStringLiteral("疑似端末（模擬測定器など）");
    return QStringLiteral("一覧にない機器");
}

} // namespace

// Without link support, the port is matched by its system name, compared case-insensitively. With
// it, only the first entry carrying this port number is used: its first device gives the
// description, else the entry's own state.
QString describePort(int port, const QString &programFolder, const QList<SerialDevice> &devices)
{
    if (!portLinksSupported()) {
        const QString name = QStringLiteral("COM%1").arg(port);
        for (const SerialDevice &device : devices) {
            if (device.portName.compare(name, Qt::CaseInsensitive) == 0)
                return device.description.isEmpty() ? device.portName : device.description;
        }
        return QStringLiteral("未割り当て");
    }
    const QList<PortEntry> entries = portEntries(programFolder);
    for (const PortEntry &entry : entries) {
        if (entry.port != port)
            continue;
        for (const SerialDevice &device : devices) {
            if (entryLeadsTo(entry, device))
                return device.description.isEmpty() ? device.portName : device.description;
        }
        // Short enough for the line under the port list.
        if (!entry.isLink)
            return QStringLiteral("リンクではない項目");
        if (entry.dangling)
            return QStringLiteral("機器が外されています");
        if (entry.target.startsWith(QLatin1String("/dev/pts/")))
            return QStringLiteral("疑似端末 ") + entry.target;
        return entry.target;
    }
    return QStringLiteral("未割り当て");
}

PortAssignDialog::PortAssignDialog(Windows &windows, QWidget *parent)
    : QDialog(parent), m_windows(windows), m_devices(windows.makeDeviceList())
{
    setObjectName(QStringLiteral("PortAssignDialog"));
    setWindowTitle(QStringLiteral("シリアルポートの割り当て"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *intro = new QLabel(this);
    intro->setText(
        portLinksSupported()
            ? QStringLiteral("機器を選び、ポート番号を選んで「割り当て」を押すと、"
                             "プログラムのフォルダに COMn のリンクを作ります。")
            : QStringLiteral("この計算機のシリアル機器です。ポート番号は COM の番号です。"));
    intro->setWordWrap(true);

    // Starts with no rows; fill sets the count on each change.
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("devices"));
    QStringList headers;
    for (const char16_t *header : kHeaders)
        headers << QString::fromUtf16(header);
    m_table->setHorizontalHeaderLabels(headers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(false);
    // The end of a by-id path names the adapter; keep it in sight.
    m_table->setTextElideMode(Qt::ElideMiddle);
    // Selection decides which of assign and remove are enabled.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &PortAssignDialog::updateActions);

    auto *portLabel = new QLabel(QStringLiteral("ポート番号"), this);
    m_port = new QComboBox(this);
    m_port->setObjectName(QStringLiteral("port"));
    // Item i is COM(kFirstAssignablePort + i); assignClicked reverses this mapping to get the port
    // number.
    for (int n = kFirstAssignablePort; n <= kLastAssignablePort; ++n)
        m_port->addItem(QStringLiteral("COM%1").arg(n));
    // The port the settings name is the likely one to assign.
    const int ptn = m_windows.state().comm.PTN.toInt();
    // A settings value outside the assignable range leaves the first item selected.
    if (ptn >= kFirstAssignablePort && ptn <= kLastAssignablePort)
        m_port->setCurrentIndex(ptn - kFirstAssignablePort);
    portLabel->setBuddy(m_port);

    m_assign = new QPushButton(QStringLiteral("割り当て"), this);
    m_assign->setObjectName(QStringLiteral("assign"));
    m_remove = new QPushButton(QStringLiteral("割り当て解除"), this);
    m_remove->setObjectName(QStringLiteral("remove"));
    m_close = new QPushButton(QStringLiteral("閉じる"), this);
    m_close->setObjectName(QStringLiteral("close"));
    // None of them becomes the default button on focus, so Enter does not press assign or remove.
    for (QPushButton *button : {m_assign, m_remove, m_close})
        button->setAutoDefault(false);
    connect(m_assign, &QPushButton::clicked, this, &PortAssignDialog::assignClicked);
    connect(m_remove, &QPushButton::clicked, this, &PortAssignDialog::removeClicked);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("result"));
    m_result->setWordWrap(true);
    // The text can be selected and copied, for instance an error or the command in it.
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *actions = new QHBoxLayout;
    actions->addWidget(portLabel);
    actions->addWidget(m_port);
    actions->addWidget(m_assign);
    actions->addWidget(m_remove);
    actions->addStretch();
    actions->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_result);
    layout->addLayout(actions);

    if (!portLinksSupported()) {
        // The port number is the system's COM number; there is nothing to link.
        m_table->hideColumn(ByIdColumn);
        for (QWidget *w : {static_cast<QWidget *>(portLabel), static_cast<QWidget *>(m_port),
                           static_cast<QWidget *>(m_assign), static_cast<QWidget *>(m_remove)})
            w->hide();
    }

    // About once a second is soon enough for a person plugging an adapter in, and cheap.
    m_poll.setInterval(1000);
    // Started in showEvent and stopped in hideEvent, so a hidden dialog does not poll.
    connect(&m_poll, &QTimer::timeout, this, &PortAssignDialog::refresh);

    resize(1180, 400);
    // Fills the table before the first show.
    refresh();
}

PortAssignDialog::~PortAssignDialog() = default;

void PortAssignDialog::showEvent(QShowEvent *event)
{
    // Refreshes at once, so the table is current without waiting for the first tick.
    refresh();
    m_poll.start();
    QDialog::showEvent(event);
}

void PortAssignDialog::hideEvent(QHideEvent *event)
{
    m_poll.stop();
    QDialog::hideEvent(event);
}

// Each device makes a row, in the order given; then every entry no device claimed gets a row.
// shown marks entries already matched so the second loop skips them.
QList<PortAssignDialog::Row> PortAssignDialog::buildRows(const QList<SerialDevice> &devices,
                                                         const QList<PortEntry> &entries)
{
    QList<Row> rows;
    QList<bool> shown(entries.size(), false);
    for (const SerialDevice &device : devices) {
        Row row;
        // The key identifies a row across refreshes, for reselection in fill and for merging in
        // the second loop.
        row.key = QStringLiteral("device:") + device.systemLocation;
        row.target = assignmentTarget(device);
        row.warning = !device.accessible;
        // ports holds the system's own COM number as well as linked ports, while links holds only
        // the links, so remove never touches the system number.
        if (const std::optional<int> number = systemPortNumber(device.portName))
            row.ports << *number;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (!entryLeadsTo(entries[i], device))
                continue;
            shown[i] = true;
            row.ports << entries[i].port;
            row.links << entries[i].port;
        }
        // ColumnCount empty strings, so every column index below is valid.
        row.cells = QStringList(ColumnCount);
        row.cells[PortColumn] = device.portName;
        row.cells[AssignedColumn] = portList(row.ports);
        row.cells[DescriptionColumn] = device.description;
        row.cells[ManufacturerColumn] = device.manufacturer;
        row.cells[SerialNumberColumn] = device.serialNumber;
        row.cells[VendorColumn] = hexId(device.vendorId);
        row.cells[ProductColumn] = hexId(device.productId);
        row.cells[StateColumn] = accessText(device.accessible, device.group);
        row.cells[ByIdColumn] =
            device.byIdPath.isEmpty() ? QStringLiteral("なし") : device.byIdPath;
        rows << row;
    }

    // Entries that lead to nothing the system lists: a pseudo-terminal, an unplugged adapter's
    // link, or something that is not a link at all. Links to the same place share a row.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (shown[i])
            continue;
        const PortEntry &entry = entries[i];
        // Device keys begin with "device:", so only links to the same target or entries with the
        // same path merge: COM3 and COM5 both linking to /dev/pts/4 make one row showing "COM3,
        // COM5".
        const QString key = entry.isLink ? QStringLiteral("link:") + entry.target
                                         : QStringLiteral("entry:") + entry.path;
        auto same = std::find_if(rows.begin(), rows.end(),
                                 [&key](const Row &row) { return row.key == key; });
        if (same != rows.end()) {
            same->ports << entry.port;
            same->links << entry.port;
            // Rebuilt after each merged port, so the cell lists all of them.
            same->cells[AssignedColumn] = portList(same->ports);
            continue;
        }
        Row row;
        row.key = key;
        row.ports << entry.port;
        row.cells = QStringList(ColumnCount);
        row.cells[PortColumn] = entry.isLink ? entry.target : entry.path;
        row.cells[AssignedColumn] = portList(row.ports);
        row.cells[DescriptionColumn] = unlistedDescription(entry);
        // A non-link entry gets neither links nor target, so both buttons stay disabled for it; a
        // dangling link can be removed but not assigned.
        if (entry.isLink) {
            row.links << entry.port;
            if (!entry.dangling) {
                row.target = entry.target;
                // Access is judged on the link's target, not the link.
                const bool accessible = mayOpenDevice(entry.target);
                row.warning = !accessible;
                row.cells[StateColumn] = accessText(accessible, deviceGroup(entry.target));
            }
        }
        rows << row;
    }
    return rows;
}

void PortAssignDialog::refresh()
{
    const QList<Row> rows =
        buildRows(m_devices->devices(), portEntries(m_windows.state().programFolder()));
    // Unchanged rows mean no redraw and no changed signal, so a poll every second leaves the table
    // and its selection alone.
    if (rows == m_rows)
        return;
    fill(rows);
    emit changed();
}

void PortAssignDialog::fill(const QList<Row> &rows)
{
    const int selected = selectedRow();
    // Taken before m_rows is replaced, because the same row may have a different index in the new
    // list.
    const QString selectedKey = selected >= 0 ? m_rows[selected].key : QString();
    m_rows = rows;

    // Blocks itemSelectionChanged while rows are rebuilt; updateActions is called once at the end.
    const QSignalBlocker block(m_table);
    m_table->clearContents();
    m_table->setRowCount(int(rows.size()));
    int reselect = -1;
    for (int r = 0; r < int(rows.size()); ++r) {
        const Row &row = rows[r];
        for (int c = 0; c < ColumnCount; ++c) {
            // value() gives an empty string for a missing cell.
            auto *item = new QTableWidgetItem(row.cells.value(c));
            item->setToolTip(row.cells.value(c));
            // A warning colours only the state cell red.
            if (row.warning && c == StateColumn)
                item->setForeground(QColor(192, 0, 0));
            m_table->setItem(r, c, item);
        }
        if (row.key == selectedKey)
            reselect = r;
    }
    if (reselect >= 0)
        m_table->selectRow(reselect);
    m_table->resizeColumnsToContents();
    // The state column is exempt: its command must be read whole.
    for (int c = 0; c < ColumnCount - 1; ++c) {
        // The last column is outside the loop because the header stretches it; a 300-pixel
        // description column is cut to 240.
        if (c != StateColumn && m_table->columnWidth(c) > kWidestColumn)
            m_table->setColumnWidth(c, kWidestColumn);
    }
    // Lets the multi-line state text show in full.
    m_table->resizeRowsToContents();
    updateActions();
}

// With single selection, the first range is the selected row. The bound check gives -1 for a
// selected index beyond m_rows.
int PortAssignDialog::selectedRow() const
{
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    if (ranges.isEmpty())
        return -1;
    const int row = ranges.first().topRow();
    return row < m_rows.size() ? row : -1;
}

void PortAssignDialog::updateActions()
{
    const int r = selectedRow();
    // Assign needs a target, that is a device or a link that still has a target; remove needs at
    // least one link.
    m_assign->setEnabled(r >= 0 && !m_rows[r].target.isEmpty());
    m_remove->setEnabled(r >= 0 && !m_rows[r].links.isEmpty());
}

void PortAssignDialog::assignClicked()
{
    const int r = selectedRow();
    if (r < 0 || m_rows[r].target.isEmpty())
        return;
    // Turns the combo index back into a port number: index 0 is kFirstAssignablePort.
    const int port = m_port->currentIndex() + kFirstAssignablePort;
    const QString target = m_rows[r].target;
    QString error;
    if (assignPort(m_windows.state().programFolder(), port, target, &error))
        report(QStringLiteral("COM%1 を %2 に割り当てました").arg(port).arg(target), false);
    else
        report(error, true);
    // Refreshes at once, so the new link shows without waiting for the timer.
    refresh();
}

void PortAssignDialog::removeClicked()
{
    const int r = selectedRow();
    if (r < 0)
        return;
    QStringList done;
    QStringList errors;
    // Every link of the row is removed in turn; a failure does not stop the others.
    for (int port : m_rows[r].links) {
        QString error;
        if (removePortLink(m_windows.state().programFolder(), port, &error))
            done << QStringLiteral("COM%1").arg(port);
        else
            errors << error;
    }
    // If any removal failed, only the errors are reported, even when other links were removed.
    if (!errors.isEmpty())
        report(errors.join(QLatin1Char('\n')), true);
    else
        report(QStringLiteral("%1 の割り当てを解除しました").arg(done.join(QStringLiteral(", "))),
               false);
    refresh();
}

void PortAssignDialog::report(const QString &text, bool failed)
{
    QPalette pal = m_result->palette();
    // A success resets the colour to the dialog's own text colour, undoing the red of an earlier
    // failure.
    pal.setColor(QPalette::WindowText,
                 failed ? QColor(192, 0, 0) : palette().color(QPalette::WindowText));
    m_result->setPalette(pal);
    m_result->setText(text);
}
