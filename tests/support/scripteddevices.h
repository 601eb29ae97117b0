#pragma once

#include "link/serialdevices.h"

#include <QList>

#include <memory>

// The serial devices a test plugs in and unplugs; every list made from the script sees it as it
// is at the moment of asking.
//
//   DeviceScript devices;
//   t.env.makeDeviceList = devices.factory();
//   devices.plug(adapter);
struct DeviceScript
{
    QList<SerialDevice> devices;

    void plug(const SerialDevice &device) { devices.append(device); }
    void unplug(const QString &portName)
    {
        devices.removeIf([&](const SerialDevice &d) { return d.portName == portName; });
    }

    std::function<std::unique_ptr<SerialDeviceList>()> factory()
    {
        return
            [this]() -> std::unique_ptr<SerialDeviceList> { return std::make_unique<List>(*this); };
    }

  private:
    class List final : public SerialDeviceList
    {
      public:
        explicit List(DeviceScript &script) : m_script(script) {}
        QList<SerialDevice> devices() override { return m_script.devices; }

      private:
        DeviceScript &m_script;
    };
};
