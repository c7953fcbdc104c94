#pragma once

// What every korvalis-ctl command shares: exit codes, messages, finding and opening a device,
// the parsed command line and the printing of --json answers.

#include <json/value.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_link/DeviceProtocol.h"
#include "device_link/SupportedDevices.h"

namespace korvalis::ctl {

// Exit codes, the same for every command.
inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitDeviceAbsent = 2; // not connected, not reachable, or it did not answer
inline constexpr int kExitRefused = 3;      // a file or value the command will not use; nothing written

// The command line after the verb: words in order, and the options given as "--name value" or
// "--name" (flags).
struct Arguments {
    std::vector<std::string> words;
    std::map<std::string, std::string> options;
    bool json = false;

    bool Has(const std::string& option) const { return options.count(option) != 0; }
};

// Prints "korvalis-ctl: message" to standard error and returns code.
int Fail(const std::string& message, int code = kExitDeviceAbsent);
int Refuse(const std::string& message); // kExitRefused
int UsageError(const std::string& message);

std::string ResultText(int result);
std::string_view TypeName(uint16_t type);
std::string SpacedHex(std::span<const uint8_t> bytes); // "01 02 ff"

// One JSON document on standard output, UTF-8 kept as it is.
void PrintJson(const Json::Value& value);

// Every supported interface present, as the program's detection claims them.
bool Scan(std::vector<InterfaceRecord>& claimed, std::string& error);
// The command interface the user means: by kind (the cable before the receiver) or by path.
std::optional<InterfaceRecord> FindCommandInterface(const std::string& device, std::string& error);
// The device kind a name or interface path stands for ("keyboard", ...), empty when unknown
// (a path is looked up among the interfaces present).
std::string KindOfDevice(const std::string& device);

// An open command channel to one device.
class Session {
public:
    bool Open(const InterfaceRecord& record, std::string& error);

    DeviceProtocol& Protocol() { return m_protocol; }
    bool Wireless() const { return m_wireless; }
    uint16_t Version() const { return m_version; }

private:
    DeviceProtocol m_protocol;
    bool m_wireless = false;
    uint16_t m_version = 0;
};

// The first result that is not kLinkOk, else kLinkOk.
int FirstFailure(std::initializer_list<int> results);

} // namespace korvalis::ctl
