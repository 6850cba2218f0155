/*
 * Checks the ports and port-latency commands by calling them in the test's own process with string
 * streams and the fake adapters' roots, then comparing exact output text and exit codes. Only the
 * range check runs the built zvtool as a separate process. Each test builds its own FakeAdapters.
 * Within the latency table, the cases run in order and share one timer file, so one case's change
 * is seen by the cases after it.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "cli/PortLatency.h"
#include "cli/Ports.h"
#include "cli/Send.h"
#include "tests/support/FakeAdapters.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZvtoolRunner.h"

// zvtool ports and port-latency against a sysfs tree of the test's own: an FTDI adapter, a CDC-ACM
// device and a plain UART.

namespace zv {
namespace {

TEST(ZvtoolPorts, ShowsEachAdaptersDriverIdsSerialNumberAndLatencyTimer) {
    test::FakeAdapters adapters;
    struct Case {
        const char* name;
        bool json;
        std::string out;
    };
    // Both forms list the devices in name order: ttyACM0, ttyS0, ttyUSB0. Only the FTDI adapter
    // gets a by-id link and a latency timer. In JSON an absent value is an empty string, but
    // latencyTimerMs is left out altogether where there is no timer.
    const Case cases[] = {
        {"text", false,
         adapters.Device("ttyACM0") +
             "  Arduino Uno (2341:0043)  driver cdc_acm  serial 85736323838351F0A1C1\n" +
             adapters.Device("ttyS0") + "  driver serial8250\n" + adapters.Device("ttyUSB0") +
             "  FTDI FT232R USB UART (0403:6001)  " + adapters.ById() +
             "  driver ftdi_sio  serial A50285BI  latency timer 16 ms\n"},
        {"json", true,
         "[{\"device\":\"" + adapters.Device("ttyACM0") +
             "\",\"byId\":\"\",\"description\":\"Arduino Uno (2341:0043)\",\"driver\":\"cdc_acm\","
             "\"usbId\":\"2341:0043\",\"serialNumber\":\"85736323838351F0A1C1\",\"openable\":true},"
             "{\"device\":\"" +
             adapters.Device("ttyS0") +
             "\",\"byId\":\"\",\"description\":\"\",\"driver\":\"serial8250\",\"usbId\":\"\","
             "\"serialNumber\":\"\",\"openable\":true},"
             "{\"device\":\"" +
             adapters.Device("ttyUSB0") + "\",\"byId\":\"" + adapters.ById() +
             "\",\"description\":\"FTDI FT232R USB UART (0403:6001)\",\"driver\":\"ftdi_sio\","
             "\"usbId\":\"0403:6001\",\"serialNumber\":\"A50285BI\",\"latencyTimerMs\":16,\"openable\":true}]"
             "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        EXPECT_EQ(PortsCommand(c.json, true, out, adapters.Roots()), ExitOk);
        EXPECT_EQ(out.str(), c.out);
    }
}

TEST(ZvtoolPortLatency, ShowsAndSetsTheTimerAndRefusesWhereThereIsNone) {
    test::FakeAdapters adapters;
    const std::string ftdi = adapters.Device("ttyUSB0"), acm = adapters.Device("ttyACM0");
    const std::string file = adapters.LatencyFile().string();
    // Follows every successful "show" of the timer and never a "set". It says the figure read from
    // the file differs from what zvtool itself uses on the port.
    const std::string lowLatency =
        "progzv and zvtool ask the driver for low-latency mode whenever they open the port, which FTDI's "
        "driver takes as a 1 ms timer; the value above holds for other programs.\n";
    const std::string none =
        ": the system keeps no latency timer for this port (only FTDI's driver keeps one)";
    const test::TempDir files;
    // The regular file's content only has to exist; the folder is the temporary directory itself.
    const std::string plain = (files / "passwd").string(), folder = files.Path().string();
    test::WriteFile(plain, "root:x:0:0::/root:/bin/sh\n");
    struct Case {
        const char* name;
        std::string port;
        std::optional<int> set;
        int code;
        std::string out, err;
    };
    // Order matters here: "set" writes 1 ms into the timer file, so the next case must read 1
    // where the earlier ones read 16.
    const Case cases[] = {
        {"shown", ftdi, std::nullopt, ExitOk, ftdi + ": latency timer 16 ms (" + file + ")\n" + lowLatency,
         ""},
        {"shown through a by-id link", adapters.ById(), std::nullopt, ExitOk,
         adapters.ById() + ": latency timer 16 ms (" + file + ")\n" + lowLatency, ""},
        {"set", ftdi, 1, ExitOk, ftdi + ": latency timer set to 1 ms (was 16 ms) in " + file + "\n", ""},
        {"shown after it was set", ftdi, std::nullopt, ExitOk,
         ftdi + ": latency timer 1 ms (" + file + ")\n" + lowLatency, ""},
        {"a CDC-ACM device has none", acm, std::nullopt, ExitFailed, "", "zvtool: " + acm + none + "\n"},
        {"nor can one be set", acm, 1, ExitFailed, "",
         "zvtool: " + acm + none + "; there is nothing to set\n"},
        {"no such port", adapters.Device("ttyUSB7"), std::nullopt, ExitPortFailed, "",
         "zvtool: " + adapters.Device("ttyUSB7") + ": No such file or directory\n"},
        // What is no serial port is refused as send refuses it, not taken for a port without a timer.
        {"a regular file", plain, std::nullopt, ExitPortFailed, "",
         "zvtool: " + plain + ": not a serial port\n"},
        {"a folder", folder, 1, ExitPortFailed, "", "zvtool: " + folder + ": not a serial port\n"},
        {"a device that is no terminal", "/dev/null", std::nullopt, ExitPortFailed, "",
         "zvtool: /dev/null: not a serial port\n"},
    };
    // A nullopt set only shows the timer; a value writes it. Every refusal writes to err alone and
    // leaves out empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out, err;
        EXPECT_EQ(PortLatencyCommand(c.port, c.set, out, err, adapters.Roots()), c.code);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

TEST(ZvtoolPortLatency, ARefusedChangeSaysWhoMayMakeIt) {
    // Root can write the file despite its read-only mode, so the refusal this test needs could not
    // happen.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write a file whatever its mode";
    test::FakeAdapters adapters;
    // Leaving only owner_read makes writing the timer file fail with EACCES while reading it still
    // works.
    std::filesystem::permissions(adapters.LatencyFile(), std::filesystem::perms::owner_read);
    std::ostringstream out, err;
    // The exit code is ExitFailed, not ExitPortFailed, because the port itself was found and only
    // its timer file refused the write.
    EXPECT_EQ(PortLatencyCommand(adapters.Device("ttyUSB0"), 1, out, err, adapters.Roots()), ExitFailed);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "zvtool: " + adapters.Device("ttyUSB0") +
                             ": the latency timer cannot be changed: " + adapters.LatencyFile().string() +
                             ": Permission denied; only root may change it: run it with sudo\n");
}

TEST(ZvtoolPortLatency, RefusesATimerOutsideOneTo255Milliseconds) {
    // "0" and "256" sit just outside the 1 to 255 range, "-1" is negative and "fast" is not a
    // number.
    for (const char* ms : {"0", "256", "-1", "fast"}) {
        SCOPED_TRACE(ms);
        // This runs the real zvtool. ExitUsage is expected whether or not /dev/ttyUSB0 exists on
        // the host, so the value must be refused before any port is looked at.
        const test::ToolRun r = test::Zvtool({"port-latency", "/dev/ttyUSB0", ms});
        EXPECT_EQ(r.code, ExitUsage);
        // The message must name the MS argument so the user sees which one was wrong.
        EXPECT_NE(r.err.find("MS"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace zv
