// Opening a port with line settings, alike on every system: the system opens the device and sets up its
// line (SerialPortPosix.cpp, SerialPortWin32.cpp); what the settings say is read here.
#include "platform/SerialPort.h"

#include "platform/SerialPortSystem.h"

namespace zv {

PortOpen NotASerialPort(const std::string& device) {
    return {nullptr, PortError::NoSuchDevice, ShownPortName(device) + ": not a serial port"};
}

PortOpen OpenSerialPort(const std::string& device, std::string_view settings) {
    PortOpen opened = OpenSerialPortAsIs(device);
    if (!opened.Ok()) return opened;
    const auto line = ParseLineSettings(settings);
    // On failure the port stays open and held, as it always did; the caller closes it.
    if (!line) {
        opened.error = PortError::BadSettings;
        opened.message =
            ShownPortName(device) + ": line settings not understood: \"" + std::string(settings) + "\"";
        return opened;
    }
    if (std::string why = SetUpLine(*opened.port, device, *line); !why.empty()) {
        opened.error = PortError::BadSettings;
        opened.message = std::move(why);
    }
    return opened;
}

}  // namespace zv
