// The machine's serial ports: the names the serial drivers register, and the COM names the system
// knows, each with the friendly name Device Manager shows, where there is one.
#include <windows.h>
// initguid.h first, so that devguid.h defines the class GUIDs rather than declaring them
#include <initguid.h>

#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/PortList.h"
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

}  // namespace

std::vector<PortInfo> ListSerialPorts(const PortListRoots&) {
    std::set<std::string> names;
    AddRegisteredPorts(names);
    AddDosDevicePorts(names);
    AddProbedPorts(names);
    const auto friendly = FriendlyNames();
    std::vector<PortInfo> ports;
    for (const std::string& name : names) {
        PortInfo info;
        info.device = name;
        if (const auto it = friendly.find(name); it != friendly.end()) info.description = it->second;
        // Open and close at once, exclusively and without touching the settings; a port in use says why.
        const PortOpen probe = OpenSerialPortAsIs(name);
        info.openableNow = probe.Ok();
        info.openError = probe.message;
        ports.push_back(std::move(info));
    }
    std::ranges::sort(ports,
                      [](const PortInfo& a, const PortInfo& b) { return NaturalLess(a.device, b.device); });
    return ports;
}

}  // namespace zv
