#pragma once
// A /dev and a /sys of a test's own with three serial ports as sysfs shows them: an FTDI adapter
// (ftdi_sio, with a latency timer of 16 ms), a CDC-ACM device (cdc_acm, no timer) and a plain UART
// (serial8250). Each /dev name links to a pseudo-terminal, so that the ports open like real ones.

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/PortList.h"
#include "platform/PseudoTerminal.h"
#include "tests/support/TempDir.h"

namespace zv::test {

class FakeAdapters {
public:
    FakeAdapters() {
        namespace fs = std::filesystem;
        fs::create_directories(dev_ / "serial" / "by-id");
        const fs::path usb = sys_ / "devices" / "pci0000:00" / "usb1";
        const fs::path ftdi = usb / "1-2";
        Usb(ftdi, "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
        Tty("ttyUSB0", ftdi / "1-2:1.0" / "ttyUSB0", "usb-serial/drivers/ftdi_sio");
        WriteFile(LatencyFile(), "16\n");
        fs::create_symlink("../../ttyUSB0", dev_ / "serial" / "by-id" / ByIdName());
        const fs::path acm = usb / "1-3";
        Usb(acm, "2341", "0043", "Arduino", "Uno", "85736323838351F0A1C1");
        Tty("ttyACM0", acm / "1-3:1.0", "usb/drivers/cdc_acm");
        Tty("ttyS0", sys_ / "devices" / "platform" / "serial8250", "platform/drivers/serial8250");
        WriteFile(sys_ / "class" / "tty" / "ttyS0" / "type", "4\n");
    }
    ~FakeAdapters() {
        for (int master : masters_)
            ::close(master);
    }
    FakeAdapters(const FakeAdapters&) = delete;
    FakeAdapters& operator=(const FakeAdapters&) = delete;

    // A fourth port, ttyUSB1: a USB adapter that names neither its maker nor its product (a CH340 with ids
    // alone), whose sysfs entry says no more than its vendor and product ids.
    void AddBareUsbAdapter() {
        const std::filesystem::path usb = sys_ / "devices" / "pci0000:00" / "usb1" / "1-4";
        std::filesystem::create_directories(usb);
        WriteFile(usb / "idVendor", "1a86\n");
        WriteFile(usb / "idProduct", "7523\n");
        Tty("ttyUSB1", usb / "1-4:1.0" / "ttyUSB1", "usb-serial/drivers/ch341-uart");
    }

    PortListRoots Roots() const { return {dev_, sys_}; }
    std::string Device(std::string_view name) const { return (dev_ / name).string(); }
    static std::string ByIdName() { return "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"; }
    std::string ById() const { return (dev_ / "serial" / "by-id" / ByIdName()).string(); }
    std::filesystem::path LatencyFile() const {
        return sys_ / "class" / "tty" / "ttyUSB0" / "device" / "latency_timer";
    }

private:
    void Usb(const std::filesystem::path& dir, const char* vendor, const char* product, const char* maker,
             const char* name, const char* serial) {
        std::filesystem::create_directories(dir);
        WriteFile(dir / "idVendor", std::string(vendor) + "\n");
        WriteFile(dir / "idProduct", std::string(product) + "\n");
        WriteFile(dir / "manufacturer", std::string(maker) + "\n");
        WriteFile(dir / "product", std::string(name) + "\n");
        WriteFile(dir / "serial", std::string(serial) + "\n");
    }
    // The tty's class entry, its device folder with the driver's link, and /dev's name for a pty.
    void Tty(const std::string& name, const std::filesystem::path& device, const std::string& driver) {
        namespace fs = std::filesystem;
        fs::create_directories(device);
        fs::create_directories(sys_ / "bus" / driver);
        fs::create_directory_symlink(sys_ / "bus" / driver, device / "driver");
        fs::create_directories(sys_ / "class" / "tty" / name);
        fs::create_directory_symlink(device, sys_ / "class" / "tty" / name / "device");
        std::string error;
        const auto pty = OpenPseudoTerminal(&error);
        if (!pty) throw std::runtime_error(error);
        masters_.push_back(pty->master);
        fs::create_symlink(pty->slavePath, dev_ / name);
    }

    TempDir root_;
    std::filesystem::path dev_ = root_ / "dev";
    std::filesystem::path sys_ = root_ / "sys";
    std::vector<int> masters_;
};

}  // namespace zv::test
