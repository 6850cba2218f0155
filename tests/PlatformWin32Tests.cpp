// What the Windows backends add: device names for COM ports, what is not a port, UTF-16 file names
// found without regard to case, and the package replaced only when it is complete.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/File.h"
#include "platform/FileLookup.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortSystem.h"
#include "tests/support/TempDir.h"

namespace zv {
namespace {

TEST(PortNamesOnWindows, ComNamesTheDeviceNamespace) {
    struct Case {
        std::string_view name, device;
    };
    const Case cases[] = {
        {"COM1", "\\\\.\\COM1"},        {"com3", "\\\\.\\COM3"}, {"COM12", "\\\\.\\COM12"},
        {"\\\\.\\COM7", "\\\\.\\COM7"}, {"COM0", "COM0"},        {"COM01", "COM01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DevicePathOf(c.name), c.device);
    }
    const PortSpec split = SplitPortSettings("COM12:115200,n, 8, 1");
    EXPECT_EQ(split.device, "\\\\.\\COM12");
    EXPECT_EQ(split.name, "COM12");
    EXPECT_EQ(split.settings, "115200,n, 8, 1");
}

// Over a block that another program left with the modem lines down, handshakes and parity on: the
// settings decide rate, data and stop bits, DTR and RTS go up, and nothing throttles or changes a byte.
TEST(SerialPortOnWindows, SettingsBuildTheControlBlockWithDtrAndRtsRaised) {
    struct Case {
        const char* settings;
        DWORD baud;
        BYTE dataBits;
        BYTE stopBits;
    };
    const Case cases[] = {
        {"115200,n,8,1", 115200, 8, ONESTOPBIT},
        {"9600,e,7,2", 9600, 7, TWOSTOPBITS},
        {"baud=57600 parity=N data=8 stop=1", 57600, 8, ONESTOPBIT},
        {"19200,o, 8, 1.5", 19200, 8, TWOSTOPBITS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const auto line = ParseLineSettings(c.settings);
        ASSERT_TRUE(line);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        dcb.BaudRate = 1200;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fDsrSensitivity = TRUE;
        dcb.fOutX = dcb.fInX = TRUE;
        dcb.fParity = TRUE;
        dcb.Parity = EVENPARITY;
        dcb.fErrorChar = dcb.fNull = dcb.fAbortOnError = TRUE;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        ASSERT_TRUE(BuildLineDcb(*line, dcb)) << GetLastError();
        EXPECT_EQ(dcb.BaudRate, c.baud);
        EXPECT_EQ(dcb.ByteSize, c.dataBits);
        EXPECT_EQ(dcb.StopBits, c.stopBits);
        EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
        EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
        EXPECT_EQ(dcb.Parity, NOPARITY);
        EXPECT_FALSE(dcb.fParity);
        EXPECT_TRUE(dcb.fBinary);
        EXPECT_FALSE(dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fDsrSensitivity || dcb.fOutX || dcb.fInX);
        EXPECT_FALSE(dcb.fErrorChar || dcb.fNull || dcb.fAbortOnError);
        EXPECT_EQ(dcb.XonChar, 0x11);  // what the settings do not name stays the driver's
        EXPECT_EQ(dcb.XoffChar, 0x13);
    }
}

TEST(SerialPortOnWindows, WhatIsNoPortSaysSo) {
    test::TempDir dir;
    test::WriteFile(dir / "file.bin", "not a port");
    struct Case {
        std::string name;
        std::string text;
    };
    const Case cases[] = {
        {Utf8Of(dir / "file.bin"), ": not a serial port"},
        {Utf8Of(dir.Path()), ": not a serial port"},
        {"COM999", "COM999: "},
        {Utf8Of(dir / "missing"), "missing: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PortOpen opened = OpenSerialPort(DevicePathOf(c.name), "115200,n,8,1");
        EXPECT_FALSE(opened.Ok());
        EXPECT_EQ(opened.port, nullptr);
        EXPECT_EQ(opened.error, PortError::NoSuchDevice) << opened.message;
        EXPECT_NE(opened.message.find(c.text), std::string::npos) << opened.message;
    }
}

TEST(FileLookupOnWindows, FindsNamesBeyondAsciiAsTheyAreStored) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "Hex ZEO");
    test::WriteFile(dir.Path() / "Hex ZEO" / PathFromUtf8("Žltý Kôň.HEX"), "x");
    const auto found = FindIgnoringCase(dir.Path(), PathFromUtf8("hex zeo/žltý kôň.hex"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(Utf8Of(found->filename()), "Žltý Kôň.HEX");
    EXPECT_EQ(Utf8Of(found->parent_path().filename()), "Hex ZEO");
    EXPECT_FALSE(FindIgnoringCase(dir.Path(), "hex zeo/*.hex").has_value());
}

TEST(FilesOnWindows, ReplacementTakesThePlaceOfTheOldFileOnlyWhenCommitted) {
    test::TempDir dir;
    const auto target = dir.Path() / PathFromUtf8("Fw_Zv410k č.bin");
    test::WriteFile(target, "previous");
    const auto bytes = std::as_bytes(std::span(std::string_view("new package")));
    {
        ReplacementFile abandoned;
        ASSERT_TRUE(abandoned.Open(target)) << abandoned.Error();
        ASSERT_TRUE(abandoned.Write(bytes));
    }
    const auto previous = test::ReadFile(target);
    EXPECT_EQ(std::string(previous.begin(), previous.end()), "previous");
    ReplacementFile file;
    ASSERT_TRUE(file.Open(target)) << file.Error();
    ASSERT_TRUE(file.Write(bytes));
    ASSERT_TRUE(file.Commit()) << file.Error();
    const auto now = test::ReadFile(target);
    EXPECT_EQ(std::string(now.begin(), now.end()), "new package");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left behind
    ReplacementFile nowhere;
    EXPECT_FALSE(nowhere.Open(dir / "no" / "x.bin"));
    EXPECT_NE(nowhere.Error().find("No such file or directory"), std::string::npos) << nowhere.Error();
}

TEST(FilesOnWindows, ReadsOnlyRegularFiles) {
    test::TempDir dir;
    InputFile in;
    EXPECT_FALSE(in.Open(dir.Path()));
    EXPECT_NE(in.Error().find("Is a directory"), std::string::npos) << in.Error();
    EXPECT_FALSE(in.Open("NUL"));
    EXPECT_NE(in.Error().find("not a regular file"), std::string::npos) << in.Error();
    test::WriteFile(dir.Path() / PathFromUtf8("súbor.bin"), "abc");
    ASSERT_TRUE(in.Open(dir.Path() / PathFromUtf8("súbor.bin"))) << in.Error();
    EXPECT_EQ(in.Size(), 3u);
}

}  // namespace
}  // namespace zv
