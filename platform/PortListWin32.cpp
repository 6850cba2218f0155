// The machine's serial ports: the names the serial drivers register, and the COM names the system
// knows, each with the friendly name Device Manager shows, where there is one.
#include <windows.h>
// initguid.h first, so that devguid.h defines the class GUIDs rather than declaring them
#include <initguid.h>

#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include "platform/AsciiCase.h"
#include "platform/PortList.h"
#include "platform/PortListSystem.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortSystem.h"
#include "platform/Win32Text.h"

namespace zv {
namespace {

// The values of HARDWARE\DEVICEMAP\SERIALCOMM: one port name each, written by the serial drivers.
void AddRegisteredPorts(std::set<std::string>& names) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256];
        DWORD valueLength = 256;
        wchar_t data[256] = {};
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key, i, valueName, &valueLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
        const std::string name = Narrow(data);
        if (!name.empty()) names.insert(name);
    }
    RegCloseKey(key);
}

// The COMn names among the system's device names (ports whose driver does not register above).
void AddDosDevicePorts(std::set<std::string>& names) {
    std::wstring buffer(64 * 1024, L'\0');
    DWORD n = 0;
    while ((n = QueryDosDeviceW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()))) == 0 &&
           GetLastError() == ERROR_INSUFFICIENT_BUFFER && buffer.size() < (1u << 24)) {
        buffer.resize(buffer.size() * 2);
    }
    for (std::size_t at = 0; at < n && buffer[at] != L'\0';) {
        const std::wstring_view entry(buffer.data() + at);
        const std::string name = Narrow(entry);
        if (ComPortNumber(name)) names.insert(name);
        at += entry.size() + 1;
    }
}

// COM1 to COM32 tried by name, as the port chooser always did: a system that lists not every port in the
// registry or the device names (Wine's COM ports are links in its dosdevices folder) still opens them.
void AddProbedPorts(std::set<std::string>& names) {
    for (int n = 1; n <= 32; ++n) {
        const std::string name = "COM" + std::to_string(n);
        if (names.contains(name)) continue;
        if (OpenSerialPortAsIs(name).error != PortError::NoSuchDevice) names.insert(name);
    }
}

std::wstring RegistryText(HKEY key, const wchar_t* value) {
    wchar_t data[512] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    return data;
}

// "USB Serial Port (COM5)" by port name, from the devices of the Ports class.
std::map<std::string, std::string> FriendlyNames() {
    std::map<std::string, std::string> names;
    const HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return names;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        const std::wstring port = RegistryText(key, L"PortName");
        RegCloseKey(key);
        wchar_t friendly[512] = {};
        if (port.empty() || !SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                                               reinterpret_cast<BYTE*>(friendly),
                                                               sizeof friendly - sizeof(wchar_t), nullptr)) {
            continue;
        }
        names[Narrow(port)] = Narrow(friendly);
    }
    SetupDiDestroyDeviceInfoList(set);
    return names;
}

// The keys of USB adapters' ports below HKLM: Enum\ENUMERATOR\DEVICE\INSTANCE, whose Device Parameters
// subkey names the port (PortName). FTDI's driver has an enumerator of its own, FTDIBUS, and keeps the
// port's latency timer there; other adapters' ports (usbser and the like) hang off the USB enumerator.
constexpr std::wstring_view EnumKey = L"SYSTEM\\CurrentControlSet\\Enum";
constexpr std::wstring_view FtdiEnumerator = L"FTDIBUS";
constexpr std::wstring_view UsbEnumerator = L"USB";
constexpr std::wstring_view DeviceParameters = L"Device Parameters";

struct AdapterPort {
    std::wstring parameters;  // the Device Parameters key below HKLM
    std::string driver;       // the instance's service, else its enumerator
    std::string usbId;
    std::string serialNumber;
    std::optional<int> latencyTimer;
};

std::vector<std::wstring> SubkeyNames(HKEY key) {
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        const LONG rc = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc == ERROR_SUCCESS) names.emplace_back(name, length);
    }
    return names;
}

std::optional<int> RegistryNumber(HKEY key, const wchar_t* value) {
    DWORD data = 0, size = sizeof data, type = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
        return std::nullopt;
    }
    return static_cast<int>(data);
}

// The four hexadecimal digits after "VID_" or "PID_" in a device's name, in lower case as Linux shows them.
std::string IdAfter(std::string_view device, std::string_view tag) {
    const std::size_t at = device.find(tag);
    if (at == std::string_view::npos || device.size() < at + tag.size() + 4) return {};
    std::string id(device.substr(at + tag.size(), 4));
    for (char& c : id)
        c = LowerAscii(c);
    return id;
}

// "VID_0403+PID_6001+A50285BIA" (FTDIBUS: the chip's serial number and its channel letter) or
// "VID_2341&PID_0043" with the serial number as the instance (USB). An instance or part with '&' in it is
// a name the system made up for a device without a serial number.
void ReadIds(std::string_view enumerator, std::string_view device, std::string_view instance,
             AdapterPort& port) {
    const std::string vendor = IdAfter(device, "VID_"), product = IdAfter(device, "PID_");
    if (!vendor.empty() && !product.empty()) port.usbId = vendor + ":" + product;
    if (enumerator == "FTDIBUS") {
        const std::size_t plus = device.rfind('+');
        if (plus != std::string_view::npos && plus > device.find("PID_") && device.size() > plus + 2 &&
            device.find('&', plus) == std::string_view::npos) {
            port.serialNumber = device.substr(plus + 1, device.size() - plus - 2);
        }
    } else if (instance.find('&') == std::string_view::npos) {
        port.serialNumber = instance;
    }
}

// A port name as the registry and the user may write it: "com7", "\\.\COM7" and "COM7" are the same port.
std::string PortKey(std::string_view name) {
    std::string shown = ShownPortName(std::string(name));
    if (const auto n = ComPortNumber(shown)) return "COM" + std::to_string(*n);
    return shown;
}

// The adapters' ports by port name; FTDI's enumerator first, so that its key is the one a port gets.
std::map<std::string, AdapterPort> AdapterPorts() {
    std::map<std::string, AdapterPort> ports;
    for (const std::wstring_view enumerator : {FtdiEnumerator, UsbEnumerator}) {
        const std::wstring enumPath = std::wstring(EnumKey) + L"\\" + std::wstring(enumerator);
        HKEY devices = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, enumPath.c_str(), 0, KEY_READ, &devices) != ERROR_SUCCESS)
            continue;
        for (const std::wstring& device : SubkeyNames(devices)) {
            HKEY instances = nullptr;
            if (RegOpenKeyExW(devices, device.c_str(), 0, KEY_READ, &instances) != ERROR_SUCCESS) continue;
            for (const std::wstring& instance : SubkeyNames(instances)) {
                HKEY instanceKey = nullptr, parameters = nullptr;
                if (RegOpenKeyExW(instances, instance.c_str(), 0, KEY_READ, &instanceKey) != ERROR_SUCCESS)
                    continue;
                if (RegOpenKeyExW(instanceKey, DeviceParameters.data(), 0, KEY_READ, &parameters) ==
                    ERROR_SUCCESS) {
                    const std::string name = Narrow(RegistryText(parameters, L"PortName"));
                    AdapterPort port;
                    port.parameters =
                        enumPath + L"\\" + device + L"\\" + instance + L"\\" + std::wstring(DeviceParameters);
                    port.driver = Narrow(RegistryText(instanceKey, L"Service"));
                    if (port.driver.empty()) port.driver = Narrow(enumerator);
                    ReadIds(Narrow(enumerator), Narrow(device), Narrow(instance), port);
                    if (enumerator == FtdiEnumerator)
                        port.latencyTimer = RegistryNumber(parameters, L"LatencyTimer");
                    if (!name.empty()) ports.emplace(PortKey(name), std::move(port));
                    RegCloseKey(parameters);
                }
                RegCloseKey(instanceKey);
            }
            RegCloseKey(instances);
        }
        RegCloseKey(devices);
    }
    return ports;
}

std::string HklmText(const std::wstring& key) {
    return "HKLM\\" + Narrow(key);
}

}  // namespace

std::vector<PortInfo> SystemSerialPorts(const PortListRoots&) {
    std::set<std::string> names;
    AddRegisteredPorts(names);
    AddDosDevicePorts(names);
    AddProbedPorts(names);
    const auto friendly = FriendlyNames();
    const auto adapters = AdapterPorts();
    std::vector<PortInfo> ports;
    for (const std::string& name : names) {
        PortInfo info;
        info.device = name;
        if (const auto it = friendly.find(name); it != friendly.end()) info.description = it->second;
        if (const auto it = adapters.find(PortKey(name)); it != adapters.end()) {
            info.driver = it->second.driver;
            info.usbId = it->second.usbId;
            info.serialNumber = it->second.serialNumber;
            info.latencyTimer = it->second.latencyTimer;
        }
        ports.push_back(std::move(info));
    }
    return ports;
}

LatencyTimer ReadLatencyTimer(std::string_view port, const PortListRoots&) {
    const auto adapters = AdapterPorts();
    const auto it = adapters.find(PortKey(port));
    if (it == adapters.end() || !it->second.latencyTimer) return {};
    return {it->second.latencyTimer, HklmText(it->second.parameters), {}, false};
}

LatencyTimer WriteLatencyTimer(std::string_view port, int milliseconds, const PortListRoots& roots) {
    LatencyTimer timer = ReadLatencyTimer(port, roots);
    if (!timer.milliseconds) return timer;
    const auto adapters = AdapterPorts();
    const std::wstring& path = adapters.at(PortKey(port)).parameters;
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key);
    if (rc == ERROR_SUCCESS) {
        const DWORD value = static_cast<DWORD>(milliseconds);
        rc = RegSetValueExW(key, L"LatencyTimer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof value);
        RegCloseKey(key);
    }
    if (rc != ERROR_SUCCESS) {
        timer.error = timer.location + ": " + SystemErrorText(static_cast<std::uint32_t>(rc));
        timer.needsRights = rc == ERROR_ACCESS_DENIED;
        return timer;
    }
    return ReadLatencyTimer(port, roots);
}

LatencyTimerRules SystemLatencyTimerRules() {
    return {"an administrator", "run it from a command prompt opened with \"Run as administrator\"", true,
            false};
}

}  // namespace zv
