#pragma once
// What the window does, each scenario written once and run on both window layers: the toolkit-free logic
// with a recording face (window_tests) and the Qt face under the offscreen platform (gui_tests). A
// scenario starts a window in a working folder of its own, pointed at a simulated Dorvat on a
// pseudo-terminal, and acts through a driver that each layer implements with its own means: calls on the
// logic, or clicks on the controls. The whole device fault matrix runs on the logic; the Qt face runs the
// scenarios that check its wiring (one row of the matrix for each kind of box).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/ProgZV1.h"
#include "app/ProgZVFace.h"
#include "platform/CodePage.h"
#include "sim/DorvatSim.h"
#include "tests/support/DeviceFaultMatrix.h"
#include "tests/support/SampleImages.h"
#include "tests/support/TempDir.h"
#include "tests/support/UploadWire.h"

namespace zv::test {

struct ShownBox {
    std::string text;  // UTF-8
    std::string caption;
    BoxIcon icon;
};

// How a scenario's window starts.
struct WindowStart {
    DorvatSimOptions sim;
    bool languages = true;      // the shipped language files in Language/
    bool samples = false;       // progzv.Ini and "Hex ZEO" of the demo workspace
    bool demoPackage = false;   // the demo package written to demo.bin and loaded
    bool linksOwnWait = false;  // else the link waits patiently for each reply
    // Files the scenario needs, made in the working folder before the window starts.
    std::function<void(const std::filesystem::path& folder)> arrange;
};

// What a scenario does to the window and reads back from it.
class WindowDriver {
public:
    virtual ~WindowDriver() = default;
    virtual std::filesystem::path Folder() const = 0;
    virtual TProgZVF& Logic() = 0;
    // "Natiahni", the open dialog answering `file` (nothing: cancelled).
    virtual void Load(std::optional<std::filesystem::path> file) = 0;
    virtual void Build() = 0;
    // "Vyšli", then the window's side of the upload until it has ended.
    virtual void Upload() = 0;
    // The Dorvat and its pseudo-terminal go away, the device file with them; the window keeps its port.
    virtual void UnplugDorvat() = 0;
    virtual bool SendEnabled() = 0;
    // "Natiahni", "Jazyk" and the port button.
    virtual bool CommandsEnabled() = 0;
    virtual std::string Label(FormLabel label) = 0;
    virtual bool StateInRed() = 0;
    virtual std::vector<ShownBox> Boxes() = 0;
    virtual std::vector<OpenFileRequest> OpenRequests() = 0;
    virtual std::optional<int> ExitCode() = 0;
    virtual SimState Dorvat() = 0;

protected:
    // The working folder made as `start` asks, before the window starts.
    template <typename Workspace>
    static void Prepare(const Workspace& workspace, const std::filesystem::path& folder,
                        const WindowStart& start) {
        if (start.languages) workspace.AddShippedLanguages();
        if (start.samples) workspace.AddSamples();
        if (start.arrange) start.arrange(folder);
    }
    // The started window, with the demo package loaded where `start` asks for it.
    void Started(const WindowStart& start) {
        if (!start.demoPackage) return;
        WritePackageFile(DemoPackage(), Folder() / "demo.bin");
        Load(Folder() / "demo.bin");
    }
};

struct WindowScenario {
    std::string name;  // letters and digits: a test's name
    WindowStart start;
    std::function<void(WindowDriver&)> run;
    bool onQt = false;  // a check of the Qt face's wiring too
};

inline void PrintTo(const WindowScenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

inline std::string ScenarioName(const testing::TestParamInfo<WindowScenario>& info) {
    return info.param.name;
}

// The title the upload shows for a slot: its header's bytes from 12 to the terminator, as UTF-8.
inline std::string SlotTitleText(const FirmwareImage& image, int slot) {
    const auto bytes = image.headerRegion[slot].Bytes().subspan(12);
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    return Cp1250ToUtf8(std::string_view(text, strnlen(text, bytes.size())));
}

namespace scenario {

// The demo package sends 80 requests: the end frame, slot 0's 11 (frames 2-12), the headers of slots 1
// and 2, slot 3's 13 (frames 19-31), the headers of slots 4 to 19 and the end frame.
inline constexpr std::uint32_t DemoFrames = 80, DemoMiddle = 40;

// "Dorvat neodpoveda!!!" and what became of the first end frame.
inline const std::string LineFailedBox =
    "Dorvat neodpoveda!!!\nPrvý koncový rámec: linka zlyhala, port alebo jeho adaptér zmizol (stav 0x80).";

// The labels after an upload that ended without a box of a refused request: empty.
inline void ExpectLabelsCleared(WindowDriver& d) {
    EXPECT_EQ(d.Label(FormLabel::TxtMeno), "");
    EXPECT_EQ(d.Label(FormLabel::TxtStav), "");
}

// A row of the device fault matrix: the box, the labels, and exactly the requests the Dorvat holds.
inline void EndsWithItsBox(WindowDriver& d, const DeviceFaultRow& row) {
    d.Upload();
    const auto wire = ExpectedRequests(d.Logic().Image(), d.Logic().Directory());
    ASSERT_EQ(wire.size(), DemoFrames);
    const std::vector<ShownBox> boxes = d.Boxes();
    switch (row.window) {
        case WindowBox::None:
            EXPECT_TRUE(boxes.empty());
            break;
        // Below the box's own text, what happened to which request, in the language's words.
        case WindowBox::NoDevice:
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Dorvat neodpoveda!!!\nPrvý koncový rámec: " + row.windowReason);
            EXPECT_EQ(boxes[0].caption, "Info");
            EXPECT_EQ(boxes[0].icon, BoxIcon::None);
            break;
        case WindowBox::Refused: {
            ASSERT_EQ(boxes.size(), 1u);
            const std::string where = "Rámec " + std::to_string(row.failingFrame) + " (slot " +
                                      std::to_string(wire[row.failingFrame - 1].slot) + "): ";
            EXPECT_EQ(boxes[0].text, "Dorvat zápis neprijal!!!\n" + where + row.windowReason);
            EXPECT_EQ(boxes[0].caption, "Chyba");
            EXPECT_EQ(boxes[0].icon, BoxIcon::None);
            break;
        }
    }
    if (row.window == WindowBox::Refused) {
        EXPECT_EQ(d.Label(FormLabel::TxtMeno),
                  SlotTitleText(d.Logic().Image(), wire[row.failingFrame - 1].shownSlot));
        EXPECT_EQ(d.Label(FormLabel::TxtStav), "Vysielam...");
        EXPECT_TRUE(d.StateInRed());
    } else {
        ExpectLabelsCleared(d);
    }
    EXPECT_TRUE(d.CommandsEnabled());
    EXPECT_TRUE(d.Logic().PortReady) << "the upload's reopening does not change it";
    EXPECT_TRUE(HoldsExactly(d.Dorvat(), wire, row.received, row.refusedFrame));
}

// "no reply at all" gives "NoReplyAtAll".
inline std::string CamelCase(const std::string& words) {
    std::string name;
    bool up = true;
    for (const char c : words) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            up = up || c == ' ';
            continue;
        }
        name += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        up = false;
    }
    return name;
}

inline void BuildMakesThePackageAndClearsPackageReady(WindowDriver& d) {
    ASSERT_TRUE(d.SendEnabled());
    d.Build();
    EXPECT_TRUE(std::filesystem::exists(d.Folder() / "Fw_Zv410k.bin"));
    EXPECT_FALSE(d.Logic().PackageReady);
    EXPECT_FALSE(d.SendEnabled());
    EXPECT_TRUE(d.Boxes().empty());
    EXPECT_FALSE(d.ExitCode().has_value());
    d.Load(d.Folder() / "Fw_Zv410k.bin");
    EXPECT_TRUE(d.Logic().PackageReady) << "the built package loads";
}

// A lower-case digit in the first record of the first slot's file.
inline void SpoilTheFirstHexFile(const std::filesystem::path& folder) {
    const auto hex = folder / "Hex ZEO" / "KOTOL.hex";
    std::vector<std::uint8_t> bytes = ReadFile(hex);
    bytes[3] = 'a';
    WriteFile(hex, bytes);
}

inline void FaultyHexFileEndsTheProgramThroughFatalStop(WindowDriver& d) {
    d.Build();
    const std::vector<ShownBox> boxes = d.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The file and line before the fixed text, what is wrong after it.
    EXPECT_EQ(boxes[0].text,
              "Hex ZEO/KOTOL.hex:1: Hex číslo očakávané v hexfile!!! ('a': use upper-case digits)");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].icon, BoxIcon::Error);
    EXPECT_EQ(d.ExitCode(), 1);
    EXPECT_EQ(d.Dorvat().endFrames, 1u) << "the Dorvat is told the session is over";
}

// The packages the Send rule is tried with.
inline void WritePackagesToChooseFrom(const std::filesystem::path& folder) {
    const Package package = DemoPackage();
    WritePackageFile(package, folder / "good.bin");
    WriteCorruptPackageFile(package, folder / "bad.bin");
    ASSERT_EQ(mkfifo((folder / "fifo.bin").c_str(), 0644), 0);
    std::filesystem::create_directory(folder / "folder.bin");
    WritePackageFile(package, folder / "unreadable.bin");
    std::filesystem::permissions(folder / "unreadable.bin", std::filesystem::perms::none);
}

// Send is enabled while a package is ready (the port is the simulator's): each file the open dialog
// answers, and a cancelled dialog, leaves the flag as the step says.
inline void SendRuleFollowsThePackage(WindowDriver& d) {
    struct Step {
        const char* name;
        std::optional<std::string> answer;  // a file in the working folder; nothing: cancelled
        bool packageReady;
    };
    std::vector<Step> steps = {
        {"a good package", "good.bin", true},
        {"the open dialog cancelled", std::nullopt, true},
        // A chosen file that cannot be loaded is no longer the previous package: Send must not send that.
        {"a file that is gone", "missing.bin", false},
        {"the good one", "good.bin", true},
        {"a folder", "folder.bin", false},
        {"the good one before a FIFO", "good.bin", true},
        {"a FIFO, which is not waited for", "fifo.bin", false},
        {"the open dialog cancelled after it", std::nullopt, false},
        {"the good one before a file that cannot be read", "good.bin", true},
        {"a file that cannot be read", "unreadable.bin", false},
        {"the good one before a bad package", "good.bin", true},
        {"a package failing its CRC", "bad.bin", false},
        {"the good one again", "good.bin", true},
    };
    // Root reads any file whatever its mode.
    if (geteuid() == 0) {
        std::erase_if(steps, [](const Step& step) { return step.answer == "unreadable.bin"; });
    }
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        d.Load(step.answer ? std::optional(d.Folder() / *step.answer) : std::nullopt);
        EXPECT_EQ(d.Logic().PackageReady, step.packageReady);
        EXPECT_TRUE(d.Logic().PortReady);
        EXPECT_EQ(d.SendEnabled(), step.packageReady);
    }
    EXPECT_TRUE(d.Boxes().empty()) << "loading is silent";
    const std::vector<OpenFileRequest> asked = d.OpenRequests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0].filterName, "Bin");
    EXPECT_EQ(asked[0].pattern, "*.bin");
    EXPECT_EQ(asked[0].folder, ".");
}

inline void PortThatVanishedShowsTheFixedBox(WindowDriver& d) {
    ASSERT_TRUE(d.Logic().PortReady);
    d.UnplugDorvat();
    d.Upload();
    const std::vector<ShownBox> boxes = d.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LineFailedBox);
    EXPECT_EQ(boxes[0].caption, "Info");
    ExpectLabelsCleared(d);
    EXPECT_TRUE(d.CommandsEnabled());
    EXPECT_TRUE(d.Logic().PortReady) << "the upload's reopening does not change it";
}

}  // namespace scenario

// Every scenario; those with onQt run on the Qt face as well.
inline std::vector<WindowScenario> WindowScenarios() {
    using namespace scenario;
    WindowStart samplesAndDemo;
    samplesAndDemo.samples = true;
    samplesAndDemo.demoPackage = true;
    WindowStart faultyHex;
    faultyHex.samples = true;
    faultyHex.arrange = SpoilTheFirstHexFile;
    WindowStart packages;
    packages.arrange = WritePackagesToChooseFrom;
    WindowStart demo;
    demo.demoPackage = true;
    std::vector<WindowScenario> all = {
        {"BuildMakesThePackageAndClearsPackageReady", samplesAndDemo,
         BuildMakesThePackageAndClearsPackageReady, true},
        {"FaultyHexFileEndsTheProgramThroughFatalStop", faultyHex,
         FaultyHexFileEndsTheProgramThroughFatalStop, true},
        {"SendRuleFollowsThePackage", packages, SendRuleFollowsThePackage, true},
        {"PortThatVanishedShowsTheFixedBox", demo, PortThatVanishedShowsTheFixedBox, true},
    };
    // The Qt face shows one row of each kind of box: none, the fixed one of a silent device, a refusal's.
    const std::vector<std::string> onQt = {"no reply at all", "a middle request refused",
                                           "garbage before the first reply"};
    for (const DeviceFaultRow& row : DeviceFaultRows(DemoFrames, DemoMiddle)) {
        WindowStart start = demo;
        start.sim = row.options;
        start.linksOwnWait = row.linksOwnWait;
        all.push_back({"DeviceFault" + CamelCase(row.name), start,
                       [row](WindowDriver& d) { EndsWithItsBox(d, row); },
                       std::find(onQt.begin(), onQt.end(), row.name) != onQt.end()});
    }
    return all;
}

}  // namespace zv::test
