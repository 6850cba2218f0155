#pragma once
// What the shared serial-port code asks of the backend of the system it runs on, and the small rules
// every backend shares. Only platform/ and its tests include this.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SerialPort.h"

#ifdef _WIN32
struct _DCB;  // windows.h's device control block, DCB
#endif

namespace zv {

// Whether this system's serial driver can be set to the rate (each backend answers for its own).
bool BaudSupported(std::uint32_t baud);

// The port as messages name it: as the user wrote it, without the system's device prefix.
std::string ShownPortName(const std::string& device);

// What opening a name that is no serial port gives (a regular file, a folder, a device that is no
// terminal): "NAME: not a serial port", told as NoSuchDevice.
PortOpen NotASerialPort(const std::string& device);

// Sets up the line of a port this system's OpenSerialPortAsIs opened, then readies the port for the first
// frame. Empty on success, else why, with the system's reason; the shared OpenSerialPort reports that as
// BadSettings.
std::string SetUpLine(SerialPort& port, const std::string& device, const LineSettings& line);

// n of a name "COMn" (any letter case, n >= 1), the names the program's users know their ports by.
std::optional<unsigned> ComPortNumber(std::string_view name);

#ifdef _WIN32
// The device control block of a port for `line`: the settings text ("115200,n,8,1") through the
// system's BuildCommDCBA over the driver's current block, which raises DTR and RTS, then binary mode,
// parity off and no flow control of any kind. False, with the system's error, when the system refuses.
bool BuildLineDcb(const LineSettings& line, ::_DCB& dcb);
#endif

}  // namespace zv
