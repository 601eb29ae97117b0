#pragma once

#include "link/portlinks.h"
#include "link/serialdevices.h"

#include <QDialog>
#include <QTimer>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class Windows;

// "シリアルポートの割り当て": every serial device of the system and every COM1..COM8 entry of
// the program folder, one row each (a device and the entries leading to it share a row), and
// the actions that link a device as COM<n> or remove such a link. While shown, the list follows
// devices being plugged in and out.
class PortAssignDialog : public QDialog
{
    Q_OBJECT

  public:
    // What a user looks for first comes first; the long by-id path is last.
    enum Column {
        PortColumn,
        AssignedColumn,
        DescriptionColumn,
        ManufacturerColumn,
        SerialNumberColumn,
        VendorColumn,
        ProductColumn,
        StateColumn,
        ByIdColumn,
        ColumnCount
    };

    explicit PortAssignDialog(Windows &windows, QWidget *parent = nullptr);
    ~PortAssignDialog() override;

    // Reads the devices and the program folder again; the list changes only where they did.
    void refresh();

  signals:
    // The rows changed: a device came or went, or an assignment was made or removed.
    void changed();

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    struct Row
    {
        // Which device or entry the row stands for; keeps the selection across refreshes.
        QString key;
        QStringList cells;
        // Ports whose entry leads here, and those of them that are links (and so removable).
        QList<int> ports;
        QList<int> links;
        // What an assignment of this row points to; empty when the row cannot be assigned.
        QString target;
        bool warning = false;

        bool operator==(const Row &) const = default;
    };

    static QList<Row> buildRows(const QList<SerialDevice> &devices,
                                const QList<PortEntry> &entries);
    void fill(const QList<Row> &rows);
    int selectedRow() const;
    void updateActions();
    void assignClicked();
    void removeClicked();
    void report(const QString &text, bool failed);

    Windows &m_windows;
    std::unique_ptr<SerialDeviceList> m_devices;
    QList<Row> m_rows;
    QTimer m_poll;
    QTableWidget *m_table = nullptr;
    QComboBox *m_port = nullptr;
    QPushButton *m_assign = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_close = nullptr;
    QLabel *m_result = nullptr;
};

// What the entry of port leads to, in a few words for one line: the device's description (its
// port name when it has none), the target of a link to something the system does not list, or
// "未割り当て" when the program folder has no entry for port.
QString describePort(int port, const QString &programFolder, const QList<SerialDevice> &devices);
