#pragma once

#include "progress.h"

#include <functional>
#include <memory>

class Clock;
class Prompts;
class FileDialog;
class SerialControl;
class SerialDeviceList;

// The seams a run is built on. main hands in the real ones; tests hand in scripted doubles.
struct Environment
{
    Clock &clock;
    Prompts &prompts;
    // A fresh file dialog for the settings window (it carries one, FileDialog).
    std::function<std::unique_ptr<FileDialog>()> makeFileDialog;
    // A fresh serial control for the settings window (it carries one, SerialControl).
    std::function<std::unique_ptr<SerialControl>()> makeSerial;
    // The download's progress window; without one a download shows its progress on the status
    // line alone.
    ProgressFactory makeProgress = nullptr;
    // The system's serial devices for the port assignment dialog; without one the windows ask
    // QSerialPortInfo.
    std::function<std::unique_ptr<SerialDeviceList>()> makeDeviceList = nullptr;
};
