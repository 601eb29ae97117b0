#pragma once

#include "progress.h"

#include <functional>
#include <memory>

class Clock;
class Prompts;
class CDialog1;
class MSComm1;
class SerialDeviceList;

// The seams a run is built on. main hands in the real ones; tests hand in scripted doubles.
struct Environment
{
    Clock &clock;
    Prompts &prompts;
    // A fresh file dialog for the settings window (it carries one, CDialog1).
    std::function<std::unique_ptr<CDialog1>()> makeFileDialog;
    // A fresh serial control for the settings window (it carries one, MSComm1).
    std::function<std::unique_ptr<MSComm1>()> makeSerial;
    // The download's progress window; without one a download shows its progress on the status
    // line alone.
    ProgressFactory makeProgress = nullptr;
    // The system's serial devices for the port assignment dialog; without one the windows ask
    // QSerialPortInfo.
    std::function<std::unique_ptr<SerialDeviceList>()> makeDeviceList = nullptr;
};
