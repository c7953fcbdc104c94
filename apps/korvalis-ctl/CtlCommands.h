#pragma once

// One function per korvalis-ctl command; each takes the words after its verb (args.words) and
// returns the exit code. main.cpp checks the number of words before calling.

#include "CtlSupport.h"

namespace korvalis::ctl {

// QueryCommands.cpp
int RunList(const Arguments& args);   // list
int RunInfo(const Arguments& args);   // info DEVICE
int RunStatus(const Arguments& args); // status DEVICE

// KeyboardCommands.cpp: the settings the device pages edit.
int RunLighting(const Arguments& args);   // lighting DEVICE --effect --colour --brightness --speed
int RunReportRate(const Arguments& args); // report-rate DEVICE N
int RunBackup(const Arguments& args);     // backup DEVICE FILE
int RunRestore(const Arguments& args);    // restore DEVICE FILE
int RunProfile(const Arguments& args);    // profile list|show|use|export|import DEVICE ...
int RunKeymap(const Arguments& args);     // keymap DEVICE KEY ACTION
int RunMacro(const Arguments& args);      // macro list|export|import DEVICE ...

// DeviceCommands.cpp: the same settings of the mouse, the mouse pad and the headset; the
// commands above hand a device these serve to them.
bool ServedByDeviceCommands(const std::string& device); // mouse, mousepad, headset (name or path)
int RunDeviceLighting(const Arguments& args);
int RunDeviceReportRate(const Arguments& args);
int RunDeviceProfile(const Arguments& args);
int RunDpi(const Arguments& args); // dpi mouse --stage N --value DPI
int RunMouseKeymap(const Arguments& args);  // keymap mouse KEY ACTION
int RunDeviceBackup(const Arguments& args); // backup DEVICE FILE
// restore DEVICE FILE; text: the file's contents, already read and found to be JSON.
int RunDeviceRestore(const Arguments& args, const std::string& text);

// AudioCommands.cpp: the headset audio library.
int RunAudio(const Arguments& args); // audio [get NAME | set NAME VALUE]

// BusCommands.cpp: the running program, over its message bus.
int RunGameLight(const Arguments& args); // game-light KIND MODE
int RunSync(const Arguments& args);      // sync
int RunDevices(const Arguments& args);   // devices

} // namespace korvalis::ctl
