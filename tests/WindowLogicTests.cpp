// The window logic without a toolkit: a recording face stands in for Qt or Win32, the Dorvat is the
// simulator on a pseudo-terminal, files are real files in a folder of the test's own.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/FormTable.h"
#include "app/ProgZV1.h"
#include "image/PackageFile.h"
#include "link/UploadProgress.h"
#include "platform/CodePage.h"
#include "platform/PortLock.h"
#include "platform/SerialPort.h"
#include "signature/Signature.h"
#include "tests/WindowScenarios.h"
#include "tests/support/FakeAdapters.h"
#include "tests/support/PatientWait.h"
#include "tests/support/SampleImages.h"
#include "tests/support/SimRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/UploadWire.h"

namespace zv::test {
namespace {

using namespace std::chrono_literals;

// One SetLabel call as the face received it; RecordingFace keeps them all in order, so a test can
// walk the whole history (such as the rising share during an upload) while Label() and Colour()
// read only the newest entry for a label.
struct ShownLabel {
    FormLabel label;
    std::string text;
    TextColour colour;
};

// One ShowMessage call; the tests compare the text line by line, the caption and the icon.
struct Box {
    std::string text;
    std::string caption;
    BoxIcon icon;
};

// Keeps what the logic shows and answers its dialogs from scripts; what the upload posts waits in a
// queue until the test runs it, as a window's message loop would.
class RecordingFace final : public ProgZVFace, public SystemDialogs {
public:
    // The face is its own SystemDialogs, so the file chooser, message boxes and choosers the logic
    // reaches through Dialogs() record into the same fields as the form calls.
    SystemDialogs& Dialogs() override { return *this; }
    // A later caption for the same item overwrites the earlier one; tests clear the map before a
    // step and use count() == 0 to show that the step set no caption.
    void SetCaption(FormItem item, std::string_view text) override { captions[item] = std::string(text); }
    // Only items the logic has touched are stored; Enabled() treats a missing entry as enabled.
    void SetEnabled(FormItem item, bool on) override { enabled[item] = on; }
    // Appended, never overwritten, so earlier texts of a label stay visible to the test.
    void SetLabel(FormLabel label, std::string_view text, TextColour colour) override {
        labels.push_back({label, std::string(text), colour});
    }
    void RemoveBuildCommand() override { buildCommandRemoved = true; }
    // Records every request, then answers from the front of `files`; an empty queue answers with
    // no file, and a queued nullopt also answers one request with no file. A test pushes one entry
    // for each Sbor1Click that should open something.
    std::optional<std::filesystem::path> OpenFile(const OpenFileRequest& request) override {
        openRequests.push_back(request);
        if (files.empty()) return std::nullopt;
        auto file = files.front();
        files.pop_front();
        return file;
    }
    // Every box is kept, so a test can check how many appeared in a step by comparing sizes before
    // and after.
    void ShowMessage(std::string_view text, std::string_view caption, BoxIcon icon) override {
        boxes.push_back({std::string(text), std::string(caption), icon});
    }
    // The showing is counted and its title kept even when no script is set; without a script the
    // answer is false, the same answer the remembered-port test gives for a cancelled chooser.
    bool ShowPortChooser(TSetPortDlg& dialog, std::string_view title) override {
        ++portChooserShown;
        portChooserTitle = std::string(title);
        return portChooser ? portChooser(dialog) : false;
    }
    // Same rule as the port chooser: counted always, false when no script is set.
    bool ShowListChooser(TWFile& dialog) override {
        ++listChooserShown;
        return listChooser ? listChooser(dialog) : false;
    }
    // Only the title text Nazov is kept; the rest of the about texts are read from the logic's
    // InfoF() instead.
    void ShowAbout(const TInfoF& texts) override {
        ++aboutShown;
        aboutName = texts.Nazov;
    }
    // Recorded only; nothing is closed, so a test can keep using the window after Button2Click.
    void CloseWindow() override { closed = true; }
    // exitCode stays empty unless the logic calls this, which lets tests check that a refusal does
    // not end the program and that a fatal stop ends it with code 1.
    void EndProgram(int code) override { exitCode = code; }
    // The only member guarded by the mutex: posted tasks are queued, never run here, and the
    // notify wakes RunPostedUntil; so whatever the upload posts takes effect on the test's thread,
    // and only when the test chooses to run it.
    void Post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
        wake_.notify_all();
    }

    // Runs what was posted, on the test's thread, until `done` holds; false after a generous wait.
    bool RunPostedUntil(const std::function<bool()>& done) {
        // One deadline for the whole run, not for each task, so a long series of posted tasks
        // shares the same 120 seconds.
        const auto limit = std::chrono::steady_clock::now() + 120s;
        // `done` is tested before each task; when it already holds, nothing runs and tasks still
        // queued stay for a later call.
        while (!done()) {
            std::unique_lock lock(mutex_);
            // The predicate form ignores spurious wake-ups; false comes only when the deadline
            // passes with the queue still empty.
            if (!wake_.wait_until(lock, limit, [&] { return !posted_.empty(); })) return false;
            auto task = std::move(posted_.front());
            posted_.pop_front();
            // The lock is released before the task runs, so a task that posts again, or the upload
            // posting meanwhile, does not wait on this thread.
            lock.unlock();
            task();
        }
        return true;
    }

    // Newest first, so the text last set for the label; an empty string both when it was never set
    // and when it was cleared, which is why some tests look at `labels` itself.
    std::string Label(FormLabel which) const {
        for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
            if (it->label == which) return it->text;
        }
        return {};
    }
    // Unlike Label(), tells a label never set (nullopt) apart from one set in any colour.
    std::optional<TextColour> Colour(FormLabel which) const {
        for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
            if (it->label == which) return it->colour;
        }
        return std::nullopt;
    }
    // Controls start enabled, so a missing entry counts as enabled and only an explicit
    // SetEnabled(item, false) disables.
    bool Enabled(FormItem item) const {
        const auto it = enabled.find(item);
        return it == enabled.end() || it->second;  // controls start enabled
    }

    std::map<FormItem, std::string> captions;
    std::map<FormItem, bool> enabled;
    std::vector<ShownLabel> labels;
    bool buildCommandRemoved = false;
    // Answers to OpenFile, taken front first; see OpenFile for the empty queue.
    std::deque<std::optional<std::filesystem::path>> files;
    std::vector<OpenFileRequest> openRequests;
    std::vector<Box> boxes;
    // Called with the logic's own dialog, so a script drives it as a user would: FormActivate()
    // for the rows, then OKBtnXClick(row) with -1 for no row.
    std::function<bool(TSetPortDlg&)> portChooser;
    std::function<bool(TWFile&)> listChooser;
    // Counts the showings, so a test can prove a command never reached the chooser.
    int portChooserShown = 0;
    std::string portChooserTitle;  // at the last showing
    std::string aboutName;         // Nazov at the last showing
    int listChooserShown = 0;
    int aboutShown = 0;
    bool closed = false;
    std::optional<int> exitCode;

private:
    // Guards `posted_` only; the recorded fields above are read and written without it.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> posted_;
};

// A working folder of the test's own, with a lock folder of its own: a lock file in the machine's lock
// folder that another program left for a pseudo-terminal number since handed to one of the test's
// simulators would keep that port from the port chooser's list. The user's settings (the remembered
// port) are in a folder of its own too, never the user's.
class Workspace {
public:
    // `previous_` is taken in the initializer list, before the body moves the working folder into
    // the temporary one, so the logic's relative paths (progzv.Ini, Hex ZEO, Language) resolve
    // inside the test's folder.
    Workspace() : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir_.Path());
        std::filesystem::create_directory(dir_ / "locks");
        // Points port locks at an empty folder of the test's own, so stale lock files elsewhere
        // cannot hide a simulator's port from the chooser.
        SetPortLockFolder(dir_ / "locks");
        // Remembered only when set, so the destructor can tell "was unset" (unsetenv) from "was
        // set" (setenv back).
        if (const char* config = std::getenv("XDG_CONFIG_HOME")) previousConfig_ = config;
        // The settings folder then becomes config/progzv under the test's folder, empty at first,
        // so no earlier run's remembered port leaks into a test.
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }
    // Restores in the reverse order of the constructor; the error_code form keeps a failed change
    // of folder from throwing out of the destructor, which would end the program.
    ~Workspace() {
        if (previousConfig_) {
            setenv("XDG_CONFIG_HOME", previousConfig_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        SetPortLockFolder(previousLocks_);
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::filesystem::path& Path() const { return dir_.Path(); }
    // Joins a name under the test's folder, so tests can write `workspace / "good.bin"`.
    std::filesystem::path operator/(std::string_view name) const { return dir_ / name; }
    // A path in the test's folder that no test creates, so opening it always fails and the window
    // starts without a port.
    std::string NoPort() const { return (dir_ / "no-such-tty").string(); }
    // The program's folder among the user's settings.
    std::filesystem::path SettingsFolder() const { return dir_ / "config" / "progzv"; }
    // Writes the bytes exactly as given, without any conversion of the text.
    void AddLanguage(std::string_view name, std::string_view cp1250) const {
        std::filesystem::create_directories(dir_ / "Language");
        WriteFile(dir_ / "Language" / name, cp1250);
    }
    // ZV_SOURCE_DIR is joined to the literal by string-literal concatenation, so it must expand to
    // a string literal.
    void AddShippedLanguages() const {
        std::filesystem::copy(ZV_SOURCE_DIR "/data/Language", dir_ / "Language");
    }
    // Puts the build's inputs, the HEX folder and progzv.Ini, into the working folder where
    // Preloz1Click looks first.
    void AddSamples() const {
        std::filesystem::copy(ZV_SOURCE_DIR "/samples/Hex ZEO", dir_ / "Hex ZEO");
        std::filesystem::copy_file(ZV_SOURCE_DIR "/samples/progzv.Ini", dir_ / "progzv.Ini");
    }
    // The executable path is only a name; nothing is created there, but the logic looks for files
    // beside it, such as the trusted key.
    StartOptions Options(std::optional<std::string> port, std::string code = {}) const {
        StartOptions options;
        options.executable = dir_ / "progzv";
        options.portName = std::move(port);
        options.languageCode = std::move(code);
        return options;
    }

private:
    TempDir dir_;
    std::filesystem::path previous_;
    // Members are initialized before the constructor body runs, so this reads the lock folder in
    // use before SetPortLockFolder changes it.
    std::filesystem::path previousLocks_ = PortLockFolder();
    std::optional<std::string> previousConfig_;
};

// Presses Send and runs the window's side of the upload until it has ended.
void Upload(TProgZVF& window, RecordingFace& face) {
    // The click must start an upload; if Send was refused the ASSERT below returns from this
    // helper only, and the caller's test goes on with that failure recorded.
    window.BtnVysliClick();
    ASSERT_TRUE(window.UploadRunning());
    // The upload's end reaches the logic only through posted tasks, so they are run here until
    // UploadRunning() turns false.
    ASSERT_TRUE(face.RunPostedUntil([&] { return !window.UploadRunning(); }));
}

// Each case builds a fresh folder, simulator, face and window, so no case sees another's port,
// language or folders.
TEST(WindowStartUp, FollowsThePortTheLanguageAndHexZeo) {
    struct Case {
        const char* name;
        bool simPort;
        std::string code;
        bool hexZeo;
        const char* title;         // nullptr: the built-in captions stay
        const char* chooserTitle;  // what the port chooser shows
    };
    const std::vector<Case> cases = {
        {"no port, the Slovak file, no Hex ZEO", false, "", false, "Programovanie kotla",
         "Nastavenie komunikačného portu"},
        {"the simulator's port, a one-letter code", true, "e", false, "Programovanie kotla",
         "Nastavenie komunikačného portu"},
        {"English beside Hex ZEO", false, "en", true, "Boiler programming", "Communication port settings"},
        {"a language without a file", true, "xx", true, nullptr, "Nastavenie komunikačného portu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        workspace.AddShippedLanguages();
        // Made in lower case on purpose: the expectations below hold only if the logic finds the
        // Hex ZEO folder whatever its letter case.
        if (c.hexZeo) std::filesystem::create_directory(workspace / "hex zeo");
        SimRunner sim;
        // A simulator is started in every case; where the case has no port, the window gets the
        // path that never exists.
        const std::string port = c.simPort ? sim.Path() : workspace.NoPort();
        RecordingFace face;
        TProgZVF window(workspace.Options(port, c.code), face);

        EXPECT_EQ(window.PortReady, c.simPort);
        EXPECT_FALSE(window.PackageReady);
        EXPECT_EQ(face.captions[FormItem::BtnCfg], c.simPort ? port : "COM ????");
        EXPECT_FALSE(face.Enabled(FormItem::BtnVysli));
        // The settings text names the requested port even when it did not open, always with
        // 115200,n,8,1 in this form.
        EXPECT_EQ(window.PortSettingsText(), port + ":115200,n,8,1");
        EXPECT_EQ(face.buildCommandRemoved, !c.hexZeo);
        EXPECT_EQ(window.BuildCommandOffered(), c.hexZeo);
        // "xx" has no language file, so the logic sets no main-window caption at all and the
        // built-in one stays; the port chooser still gets the built-in Slovak title.
        if (c.title == nullptr) {
            EXPECT_EQ(face.captions.count(FormItem::ProgZVF), 0u);
        } else {
            EXPECT_EQ(face.captions[FormItem::ProgZVF], c.title);
        }
        // A fresh image has every header mark 0 and every builder word 0xFFFF; ASSERT in the
        // second loop stops at the first wrong word instead of reporting thousands.
        for (int slot = 0; slot < SlotCount; ++slot)
            EXPECT_EQ(window.Image().headerRegion[slot].mark, 0) << "slot " << slot;
        for (std::uint16_t word : window.Builder().hex.data)
            ASSERT_EQ(word, 0xFFFF);
        EXPECT_TRUE(face.labels.empty());
        EXPECT_TRUE(face.boxes.empty());
        // No port script is set, so the chooser answers false; only its title is checked.
        window.BtnCfgClick();
        EXPECT_EQ(face.portChooserTitle, c.chooserTitle);
    }
}

TEST(WindowStartUp, DefaultPortIsCom1AndTheBuildItemKeepsNoCaptionOnceGone) {
    Workspace workspace;
    workspace.AddShippedLanguages();
    RecordingFace face;
    // No port and nothing remembered, in German.
    TProgZVF window(workspace.Options(std::nullopt, "de"), face);
    // Only the port part is checked: COM1 is the default name whatever the machine has.
    EXPECT_EQ(window.PortSettingsText().substr(0, 5), "COM1:");
    // The language loads before the build item goes, so its caption is set once.
    EXPECT_EQ(face.captions[FormItem::ProgZVF], "Kesselprogrammierung");
    window.BtnCfgClick();
    EXPECT_EQ(face.portChooserTitle, "Einstellung der Schnittstelle");
    // Cleared so the checks below see only what LoadLanguage("en") sets.
    face.captions.clear();
    window.LoadLanguage("en");
    EXPECT_EQ(face.captions[FormItem::ProgZVF], "Boiler programming");
    EXPECT_EQ(face.captions[FormItem::Info1], "Info");
    // The main window and Info get new captions, but the build item was removed at start (no Hex
    // ZEO here) and gets none.
    EXPECT_EQ(face.captions.count(FormItem::Preloz1), 0u) << "the build item is gone";
}

// What the package does to the Send rule is a scenario of both faces (WindowScenarios.h); here the port.
TEST(WindowSendRule, FollowsThePort) {
    Workspace workspace;
    WritePackageFile(DemoPackage(), workspace / "good.bin");
    SimRunner sim;
    SimRunner other;
    std::filesystem::create_directory(workspace / "dev");
    // The chooser's port list is read from these test folders (WindowSetting below), not the
    // machine's; ttyUSB0 leads to a second simulator.
    std::filesystem::create_symlink(other.Path(), workspace / "dev" / "ttyUSB0");
    // A link to nothing; the step at 597 expects the list to hold ttyUSB0 alone, so it is not
    // listed.
    std::filesystem::create_symlink(workspace / "dev" / "gone", workspace / "dev" / "ttyUSB1");
    RecordingFace face;
    // The window opens the first simulator directly, so the port is ready before any step.
    TProgZVF window(workspace.Options(sim.Path()), face,
                    WindowSetting{{workspace / "dev", workspace / "sys"}});

    // Each step is a command and an answer; the rule must hold after every one.
    face.portChooser = [&](TSetPortDlg& dialog) {
        dialog.FormActivate();
        return dialog.OKBtnXClick(-1);
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        bool packageReady;
        bool portReady;
    };
    const std::vector<Step> steps = {
        {"a good package",
         [&] {
             face.files.push_back(workspace / "good.bin");
             // The face answers the file dialog with good.bin, so Sbor1Click loads it and the
             // package becomes ready.
             window.Sbor1Click();
         },
         true, true},
        {"the port chooser cancelled", [&] { window.BtnCfgClick(); }, true, true},
        {"a chosen port that does not open",
         [&] {
             // Listed while free, gone before it is opened.
             face.portChooser = [&](TSetPortDlg& dialog) {
                 const std::vector<std::string> rows = dialog.FormActivate();
                 const std::string listed = (workspace / "dev" / "ttyUSB0").string();
                 EXPECT_EQ(rows, std::vector<std::string>{listed}) << "the port must be listed to be chosen";
                 // Renamed after listing and before OK, so the chosen path no longer exists when
                 // the logic opens it.
                 std::filesystem::rename(workspace / "dev" / "ttyUSB0", workspace / "dev" / "ttyUSB9");
                 return dialog.OKBtnXClick(0);
             };
             window.BtnCfgClick();
         },
         true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(window.PackageReady, step.packageReady);
        EXPECT_EQ(window.PortReady, step.portReady);
        // The rule itself: Send is enabled exactly when both the package and the port are ready,
        // checked after every step.
        EXPECT_EQ(face.Enabled(FormItem::BtnVysli), step.packageReady && step.portReady);
    }
    EXPECT_EQ(face.captions[FormItem::BtnCfg], "COM ????");
    EXPECT_TRUE(face.boxes.empty()) << "choosing is silent";
}

// The maker's key is trusted only beside the executable, whatever its letter case; a key entry there that
// cannot be used refuses every package with a box of its own, not the one that blames the package.
TEST(WindowSendRule, TrustsTheKeyBesideTheExecutableOnly) {
    // Test keys kept in the source tree, read as text by keyText.
    const std::filesystem::path keys = std::filesystem::path(ZV_SOURCE_DIR) / "tests" / "data" / "signature";
    const auto keyText = [&](const char* name) {
        const auto bytes = ReadFile(keys / name);
        return std::string(bytes.begin(), bytes.end());
    };
    Workspace workspace;
    workspace.AddShippedLanguages();
    const auto bin = workspace / "bin";
    std::filesystem::create_directory(bin);
    const auto file = workspace / "Fw_Zv410k.bin";
    WritePackageFile(DemoPackage(), file);
    // Signs the package's current bytes and writes the DER signature beside it as
    // Fw_Zv410k.bin.sig; the ASSERT returns from the lambda only, leaving the step to go on.
    const auto sign = [&](const char* key) {
        const SignatureMade made = SignBytes(ReadFile(file), keyText(key));
        ASSERT_TRUE(made.Ok()) << made.error;
        WriteFile(workspace / "Fw_Zv410k.bin.sig", made.der);
    };
    // Whatever stands beside the executable under the key's name, in any letter case, goes first.
    const auto besideExecutable = [&](const std::function<void(const std::filesystem::path&)>& make) {
        return [&bin, make] {
            for (const auto& entry : std::filesystem::directory_iterator(bin))
                std::filesystem::remove_all(entry.path());
            make(bin / "Progzv.PUB");
        };
    };
    const std::string unusable = "Dôveryhodný kľúč progzv.pub je nepoužiteľný, balík nemožno vyslať!";
    const std::string unsigned_ = "Balík nie je podpísaný výrobcom, nemožno ho vyslať!";
    struct Step {
        const char* name;
        std::function<void()> arrange;
        std::string language;
        bool packageReady;
        std::string box;  // the box's first line; empty: no box
        std::string caption;
    };
    // The steps share one window and folder, so each builds on the ones before it: the first signs
    // with another key, so once the maker's key appears beside the executable the package counts
    // as unsigned; re-signing with p256.key makes it ready; the later steps replace only the key
    // entry, and the last restores the maker's key, so that signature is accepted again.
    std::vector<Step> steps = {
        {"no key: as before", [&] { sign("other-p256.key"); }, "sk", true, "", ""},
        {"a key in the working folder is no one's key",
         [&] { WriteFile(workspace / "progzv.pub", keyText("p256.pub")); }, "sk", true, "", ""},
        {"the maker's key beside the executable, another letter case",
         besideExecutable([&](const auto& path) { WriteFile(path, keyText("p256.pub")); }), "sk", false,
         unsigned_, "Chyba"},
        {"signed by the maker", [&] { sign("p256.key"); }, "sk", true, "", ""},
        {"the key entry is a folder",
         besideExecutable([](const auto& path) { std::filesystem::create_directory(path); }), "sk", false,
         unusable, "Chyba"},
        {"the key entry is a FIFO, which is not waited for",
         besideExecutable([](const auto& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }), "sk", false,
         unusable, "Chyba"},
        {"a link that leads nowhere",
         besideExecutable([](const auto& path) { std::filesystem::create_symlink("gone.pub", path); }), "sk",
         false, unusable, "Chyba"},
        {"a private key by mistake",
         besideExecutable([&](const auto& path) { WriteFile(path, keyText("p256.key")); }), "sk", false,
         unusable, "Chyba"},
        {"no key at all in it, in English",
         besideExecutable([](const auto& path) { WriteFile(path, "not a key\n"); }), "en", false,
         "The trusted key progzv.pub is unusable; no package can be sent!", "Error"},
        {"no language file: the built-in Slovak text",
         besideExecutable([&](const auto& path) { WriteFile(path, keyText("rsa.pub")); }), "cz", false,
         unusable, "Chyba"},
        {"no read permission", besideExecutable([&](const auto& path) {
             WriteFile(path, keyText("p256.pub"));
             std::filesystem::permissions(path, std::filesystem::perms::none);
         }),
         "sk", false, unusable, "Chyba"},
        {"the maker's key again",
         besideExecutable([&](const auto& path) { WriteFile(path, keyText("p256.pub")); }), "sk", true, "",
         ""},
    };
    // Root reads any file whatever its mode.
    if (geteuid() == 0) {
        std::erase_if(steps,
                      [](const Step& step) { return std::string_view(step.name) == "no read permission"; });
    }
    SimRunner sim;
    RecordingFace face;
    StartOptions options = workspace.Options(sim.Path());
    // The key is looked for beside this path, so bin is the executable's folder.
    options.executable = bin / "progzv";
    TProgZVF window(options, face);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.arrange();
        // Loaded before each load of the package, so the box of that step is in the step's
        // language; "cz" has no file and gives the built-in Slovak texts.
        window.LoadLanguage(step.language);
        // Boxes shown before this step, so only this step's box is checked.
        const std::size_t boxes = face.boxes.size();
        face.files.push_back(file);
        window.Sbor1Click();
        EXPECT_EQ(window.PackageReady, step.packageReady);
        EXPECT_EQ(face.Enabled(FormItem::BtnVysli), step.packageReady);
        if (step.box.empty()) {
            EXPECT_EQ(face.boxes.size(), boxes);
            continue;
        }
        ASSERT_EQ(face.boxes.size(), boxes + 1);
        const Box& box = face.boxes.back();
        // Only the first line is compared with the expected text; the second names the entry and
        // its trouble.
        EXPECT_EQ(box.text.substr(0, box.text.find('\n')), step.box);
        // The second line of an unusable-key box names the entry with the letter case it has on
        // disk, Progzv.PUB.
        if (step.box != unsigned_) {
            // The second line names the entry and why it is no key.
            EXPECT_NE(box.text.find('\n' + (bin / "Progzv.PUB").string()), std::string::npos) << box.text;
        }
        EXPECT_EQ(box.caption, step.caption);
        EXPECT_EQ(box.icon, BoxIcon::Error);
    }
}

TEST(WindowCommands, PortChooserOpensTheConfirmedPortWithFixedSettings) {
    Workspace workspace;
    SimRunner sim;
    std::filesystem::create_directory(workspace / "dev");
    std::filesystem::create_symlink(sim.Path(), workspace / "dev" / "ttyUSB0");
    RecordingFace face;
    // Started on the missing path, so no port is ready until the chooser confirms one.
    TProgZVF window(workspace.Options(workspace.NoPort()), face,
                    WindowSetting{{workspace / "dev", workspace / "sys"}});
    const std::string port = (workspace / "dev" / "ttyUSB0").string();

    std::vector<std::string> rows;
    face.portChooser = [&](TSetPortDlg& dialog) {
        rows = dialog.FormActivate();
        // Before a row is confirmed, the dialog holds no name.
        EXPECT_TRUE(dialog.PortName().empty());
        // Row 0 is the only listed path, the link to the simulator.
        return dialog.OKBtnXClick(0);
    };
    window.BtnCfgClick();
    EXPECT_EQ(rows, std::vector<std::string>{port});
    EXPECT_EQ(window.SetPortDlg().PortName(), port);
    EXPECT_TRUE(window.PortReady);
    EXPECT_EQ(face.captions[FormItem::BtnCfg], port);
    // After the chooser the settings text reads "n, 8, 1" with spaces, unlike the form the
    // start-up gives; both forms are pinned by the tests.
    EXPECT_EQ(window.PortSettingsText(), port + ":115200,n, 8, 1");

    // Held now, so no longer free; OK without a row is a cancel and changes nothing.
    face.portChooser = [&](TSetPortDlg& dialog) {
        rows = dialog.FormActivate();
        return dialog.OKBtnXClick(-1);
    };
    window.BtnCfgClick();
    // The one port is open in this window, so the list is empty and OK can only confirm with no
    // row.
    EXPECT_TRUE(rows.empty());
    // The dialog's name is empty again, yet the window keeps its open port and settings, so the
    // window does not take its port from the dialog after a cancel.
    EXPECT_TRUE(window.SetPortDlg().PortName().empty());
    EXPECT_TRUE(window.PortReady);
    EXPECT_EQ(window.PortSettingsText(), port + ":115200,n, 8, 1");
}

// Each row names the port and, where the system tells it, what the port is; the name alone is chosen.
TEST(WindowCommands, PortChooserShowsWhatEachPortIsAndKeepsItsName) {
    Workspace workspace;
    // A set of fake serial devices with what the system says about each, under folders of the
    // test's own.
    FakeAdapters adapters;
    adapters.AddBareUsbAdapter();
    RecordingFace face;
    TProgZVF window(workspace.Options(workspace.NoPort()), face, WindowSetting{adapters.Roots()});

    std::vector<std::string> rows;
    face.portChooser = [&](TSetPortDlg& dialog) {
        rows = dialog.FormActivate();
        // Row 2 is the third row of the sorted list below, ttyUSB0.
        return dialog.OKBtnXClick(2);
    };
    window.BtnCfgClick();
    // Rows sorted by device name; a description follows an em dash only where the fake system
    // gives one, so ttyS0 stands bare.
    const std::vector<std::string> expected = {
        adapters.Device("ttyACM0") + " \u2014 Arduino Uno (2341:0043)",
        adapters.Device("ttyS0"),
        adapters.Device("ttyUSB0") + " \u2014 FTDI FT232R USB UART (0403:6001)",
        adapters.Device("ttyUSB1") + " \u2014 USB 1a86:7523",
    };
    EXPECT_EQ(rows, expected);
    // Only the device path is kept as the port's name, never the description shown in the row.
    EXPECT_EQ(window.SetPortDlg().PortName(), adapters.Device("ttyUSB0"));
    EXPECT_TRUE(window.PortReady);
    EXPECT_EQ(face.captions[FormItem::BtnCfg], adapters.Device("ttyUSB0"));
    EXPECT_EQ(window.PortSettingsText(), adapters.Device("ttyUSB0") + ":115200,n, 8, 1");
}

// The settings file the next start reads; empty when there is none.
std::string RememberedText(const Workspace& workspace) {
    const auto file = workspace.SettingsFolder() / "settings.ini";
    if (!std::filesystem::exists(file)) return {};
    const auto bytes = ReadFile(file);
    return std::string(bytes.begin(), bytes.end());
}

// A technician's USB adapter, chosen once, opens at every start after; a port named on the command line
// opens for that run alone.
TEST(WindowRememberedPort, TheNextStartOpensThePortLastConfirmed) {
    Workspace workspace;
    SimRunner sim;
    SimRunner other;
    std::filesystem::create_directory(workspace / "dev");
    std::filesystem::create_symlink(sim.Path(), workspace / "dev" / "ttyUSB0");
    const std::string adapter = (workspace / "dev" / "ttyUSB0").string();
    const WindowSetting ports{{workspace / "dev", workspace / "sys"}};
    // Makes a port script that lists the ports and confirms the given row.
    const auto chooseRow = [](int row) {
        return [row](TSetPortDlg& dialog) {
            dialog.FormActivate();
            return dialog.OKBtnXClick(row);
        };
    };
    // The file's exact text: a comment line, then port=, each ending in "\n".
    const std::string remembered =
        "# progzv: the serial port last confirmed in the port chooser, opened at the next start\nport=" +
        adapter + "\n";
    {
        RecordingFace face;
        TProgZVF window(workspace.Options(std::nullopt), face, ports);
        EXPECT_EQ(window.PortSettingsText(), "COM1:115200,n,8,1") << "nothing remembered yet";
        // The chooser is cancelled first, and the file must not appear.
        face.portChooser = [](TSetPortDlg&) { return false; };
        window.BtnCfgClick();
        EXPECT_EQ(RememberedText(workspace), "") << "a cancelled chooser remembers nothing";
        face.portChooser = chooseRow(0);
        window.BtnCfgClick();
        ASSERT_TRUE(window.PortReady);
        EXPECT_EQ(RememberedText(workspace), remembered);
    }
    {
        RecordingFace face;
        TProgZVF window(workspace.Options(std::nullopt), face, ports);
        EXPECT_TRUE(window.PortReady);
        EXPECT_EQ(face.captions[FormItem::BtnCfg], adapter);
        EXPECT_EQ(window.PortSettingsText(), adapter + ":115200,n,8,1");
    }
    {
        // --port is this run's; the chooser's port stays the one remembered.
        RecordingFace face;
        // The remembered adapter is not held by this window, so the chooser below can list it.
        TProgZVF window(workspace.Options(other.Path()), face, ports);
        EXPECT_EQ(face.captions[FormItem::BtnCfg], other.Path());
        EXPECT_EQ(RememberedText(workspace), remembered);
        // A confirmed port that does not open (listed while free, gone before it is opened) is not the
        // one a technician uses.
        face.portChooser = [&](TSetPortDlg& dialog) {
            EXPECT_EQ(dialog.FormActivate(), std::vector<std::string>{adapter});
            // The adapter vanishes between listing and opening, so the confirmed port does not
            // open and the file keeps the earlier port.
            std::filesystem::rename(adapter, workspace / "dev" / "ttyUSB9");
            return dialog.OKBtnXClick(0);
        };
        window.BtnCfgClick();
        EXPECT_FALSE(window.PortReady);
        EXPECT_EQ(RememberedText(workspace), remembered);
    }
}

// What cannot be used is passed over: the start opens COM1 as it always did, and a remembered port that
// is gone shows "COM ????" as any port that does not open.
TEST(WindowRememberedPort, StartsWithCom1WhenNothingUsableIsRemembered) {
    using Folder = std::filesystem::path;
    struct Case {
        const char* name;
        // Makes the settings; `sim` is the path of a port that opens.
        std::function<void(const Folder& folder, const std::string& sim)> arrange;
        std::string settings;  // PortSettings after the start; "SIM" stands for the port that opens
    };
    // Makes an arrange step that writes the text with every "SIM" replaced by the opening port's
    // path, creating the folder first.
    const auto write = [](std::string text) {
        return [text](const Folder& folder, const std::string& sim) {
            std::string written = text;
            for (std::size_t at; (at = written.find("SIM")) != std::string::npos;)
                written.replace(at, 3, sim);
            std::filesystem::create_directories(folder);
            WriteFile(folder / "settings.ini", written);
        };
    };
    const std::string com1 = "COM1:115200,n,8,1";
    // Only "Windows line ends and a comment" opens the port; "a port that is gone" keeps its name
    // in the settings text but does not open; every other case leaves the start on COM1.
    std::vector<Case> cases = {
        {"no settings folder", [](const Folder&, const std::string&) {}, com1},
        {"Windows line ends and a comment", write("# mine\r\nport=SIM\r\n"), "SIM:115200,n,8,1"},
        {"a port that is gone", write("port=/nonexistent/ttyUSB0\n"), "/nonexistent/ttyUSB0:115200,n,8,1"},
        {"a folder in the file's place",
         [](const Folder& folder, const std::string&) {
             std::filesystem::create_directories(folder / "settings.ini");
         },
         com1},
        {"a FIFO in the file's place, not waited for",
         [](const Folder& folder, const std::string&) {
             std::filesystem::create_directories(folder);
             // Reading a FIFO would block until something writes to it, so this case finishes only
             // if the logic does not read it as a file.
             ASSERT_EQ(mkfifo((folder / "settings.ini").c_str(), 0600), 0);
         },
         com1},
        {"no port line", write("[progzv]\nname=SIM\n"), com1},
        {"an empty name", write("port=\n"), com1},
        {"a control character", write("port=SIM\x1b[2J\n"), com1},
        {"not UTF-8", write("port=SIM\xFE\n"), com1},
        {"longer than a port's name", write("port=" + std::string(300, 'x') + "\n"), com1},
        {"binary bytes",
         write(std::string("\x7F"
                           "ELF\x02\x01\x01\0\0port=SIM\n",
                           18)),
         com1},
        {"a file too large to be the program's", write("port=SIM\n" + std::string(8192, '#')), com1},
        {"a file that cannot be read",
         [&](const Folder& folder, const std::string& sim) {
             write("port=SIM\n")(folder, sim);
             // No permission bits, so the open fails for anyone but root; the root check below
             // drops the case.
             std::filesystem::permissions(folder / "settings.ini", std::filesystem::perms::none);
         },
         com1},
    };
    // Root reads any file whatever its mode.
    if (geteuid() == 0) {
        std::erase_if(cases,
                      [](const Case& c) { return std::string_view(c.name) == "a file that cannot be read"; });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        SimRunner sim;
        c.arrange(workspace.SettingsFolder(), sim.Path());
        RecordingFace face;
        TProgZVF window(workspace.Options(std::nullopt), face);
        std::string settings = c.settings;
        // The expected text starts with the same placeholder the file was written with and is
        // turned into the path.
        if (settings.starts_with("SIM")) settings.replace(0, 3, sim.Path());
        EXPECT_EQ(window.PortSettingsText(), settings);
        if (c.settings.starts_with("SIM")) {
            EXPECT_TRUE(window.PortReady);
            EXPECT_EQ(face.captions[FormItem::BtnCfg], sim.Path());
        } else if (c.settings != com1) {
            EXPECT_FALSE(window.PortReady);
            EXPECT_EQ(face.captions[FormItem::BtnCfg], "COM ????");
        }
        EXPECT_TRUE(face.boxes.empty()) << "the start is silent about the settings";
    }
}

TEST(WindowCommands, LanguageChooserOffersTheFilesAndLoadsTheChosenCode) {
    struct Case {
        const char* name;
        std::function<bool(TWFile&)> answer;
        std::string caption;  // of the main window afterwards; empty: unchanged
    };
    // Makes a script that confirms the row with that text, or -1 when no row has it, and always
    // answers true as OK pressed.
    const auto choose = [](std::string row) {
        return [row](TWFile& dialog) {
            const TWFile::Shown shown = dialog.FormActivate();
            const auto at = std::find(shown.rows.begin(), shown.rows.end(), row);
            dialog.BtnOkClick(at == shown.rows.end() ? -1 : static_cast<int>(at - shown.rows.begin()));
            return true;
        };
    };
    const std::vector<Case> cases = {
        {"English", choose("English"), "Boiler programming"},
        {"OK without a row", choose("nothing like it"), ""},
        {"cancelled", [](TWFile&) { return false; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        workspace.AddShippedLanguages();
        RecordingFace face;
        TProgZVF window(workspace.Options(workspace.NoPort()), face);
        face.captions.clear();
        TWFile::Shown shown;
        face.listChooser = [&](TWFile& dialog) {
            // No earlier choice is marked when the chooser opens.
            EXPECT_EQ(dialog.ChoiceIndex, -1);
            shown = dialog.FormActivate();
            return c.answer(dialog);
        };
        window.Jazyk1Click();
        EXPECT_EQ(face.listChooserShown, 1);
        // No language code was given, so the chooser's texts come from the Slovak file.
        EXPECT_EQ(shown.caption, "Výber jazyka");
        EXPECT_EQ(shown.okCaption, "&Áno");
        EXPECT_EQ(shown.cancelCaption, "&Zrušiť");
        EXPECT_NE(std::find(shown.rows.begin(), shown.rows.end(), "English"), shown.rows.end());
        // Only a confirmed row that names a language changes the main caption; OK with no row and
        // a cancel set none.
        if (c.caption.empty()) {
            EXPECT_EQ(face.captions.count(FormItem::ProgZVF), 0u);
        } else {
            EXPECT_EQ(face.captions[FormItem::ProgZVF], c.caption);
        }
    }
}

// The Win32 face finds a control by its identifier and steps through the table in tab order: a
// duplicate identifier or a gap in the tab order would send a click or a colour to the wrong control.
TEST(WindowFormTable, IdentifiersAreUniqueAndTheTabOrderRunsWithoutGaps) {
    struct Case {
        const char* form;
        std::span<const FormControl> controls;
        int tabStops;
        std::string_view cancel;  // the control with the system's cancel identifier, 2: Esc presses it
    };
    const Case cases[] = {
        {"ProgZVF", MainFormControls(), 3, "Button2"},
        {"InfoF", AboutFormControls(), 1, "Button1"},
        {"SetPortDlg", SetPortFormControls(), 3, "BitBtn1"},
        {"WFile", WFileFormControls(), 3, "BtnZrus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        std::vector<int> ids;
        // Tab stops must number 1, 2, 3 ... in the table's own order; a control with tabOrder 0
        // has none.
        int nextTab = 1;
        for (const FormControl& control : c.controls) {
            SCOPED_TRACE(std::string(control.name));
            // Checked against the identifiers before it, so any repeat fails at its second
            // appearance.
            EXPECT_EQ(std::count(ids.begin(), ids.end(), control.id), 0);
            ids.push_back(control.id);
            if (control.tabOrder > 0) {
                EXPECT_EQ(control.tabOrder, nextTab++) << "created in tab order";
            }
            // 2 is the cancel identifier the dialog system sends for Esc; only the named control
            // may have it.
            if (control.id == 2) {
                EXPECT_EQ(control.name, c.cancel);
            }
        }
        // After the loop, nextTab is one past the last stop, so the number of stops must equal
        // tabStops.
        EXPECT_EQ(nextTab, c.tabStops + 1);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 2), 1) << "Esc presses " << c.cancel;
    }
    // The lookup by identifier must return this very table row, by address, not just an equal one.
    for (const FormControl& control : MainFormControls())
        EXPECT_EQ(MainFormControl(control.id), &control);
    const std::vector<std::pair<FormLabel, std::string_view>> labels = {
        {FormLabel::TxtMeno, "TxtMeno"}, {FormLabel::TxtStav, "TxtStav"}, {FormLabel::TxtL, "TxtL"}};
    for (const auto& [label, name] : labels) {
        EXPECT_EQ(MainFormLabel(label).name, name);
        // Each label is looked up by FormLabel and must not be a button, so a colour or text meant
        // for it cannot reach one.
        EXPECT_NE(MainFormLabel(label).kind, ControlKind::Button);
    }
}

// Both faces build the menu from its rows, each entry appended to its parent: a parent after its entry or
// a gap in the positions would put an entry elsewhere, and a command identifier shared with another
// command or a control would run the wrong one.
TEST(WindowFormTable, TheMenuRowsPlaceEachEntryUnderAMenuBeforeIt) {
    // Starts with the controls' identifiers, so a menu command sharing one with a control fails
    // below as well as one shared with another command.
    std::vector<int> ids;
    for (const FormControl& control : MainFormControls())
        ids.push_back(control.id);
    // Next position under each known menu; the main form is the root of the menu bar and starts at
    // 0.
    std::map<FormItem, int> entries{{FormItem::ProgZVF, 0}};
    std::string menu;
    for (const FormMenuItem& entry : MainMenuItems()) {
        SCOPED_TRACE(std::string(entry.name));
        // A parent must have appeared earlier as an entry without a command, or be the root.
        ASSERT_EQ(entries.count(entry.parent), 1u) << "its menu comes before it";
        EXPECT_EQ(entry.position, entries[entry.parent]++);
        EXPECT_EQ(MainMenuItem(entry.item), &entry);
        // An entry without a command is a menu: it gets its own position counter starting at 0,
        // and identifier 0.
        if (entry.command == nullptr) {
            entries[entry.item] = 0;
            EXPECT_EQ(entry.id, 0);
        } else {
            EXPECT_EQ(std::count(ids.begin(), ids.end(), entry.id), 0);
            ids.push_back(entry.id);
            EXPECT_EQ(MainMenuCommand(entry.id), &entry);
        }
        // An outline of the menu: top-level entries bare, all others indented by two spaces.
        menu += (entry.parent == FormItem::ProgZVF ? "" : "  ") + std::string(entry.caption) + "\n";
    }
    // Two entries under Súbor, then Jazyk and Info on the menu bar.
    EXPECT_EQ(menu, "&Súbor\n  Natiahni\n  Prelož\nJazyk\nInfo\n");
}

TEST(WindowCommands, InfoAndKoniecGoToTheFace) {
    Workspace workspace;
    RecordingFace face;
    TProgZVF window(workspace.Options(workspace.NoPort()), face);
    window.Info1Click();
    EXPECT_EQ(face.aboutShown, 1);
    EXPECT_EQ(face.aboutName, "SW ZV410k") << "the about box is given the texts read at start-up";
    EXPECT_EQ(window.InfoF().Nazov, "SW ZV410k");
    EXPECT_EQ(window.InfoF().Verzia, "2.00.0.001");
    EXPECT_FALSE(face.closed);
    // The second button only asks the face to close the window.
    window.Button2Click();
    EXPECT_TRUE(face.closed);
}

// Bytes of a HEX file that the package leaves out are said in one box after the build, which still
// makes the package.
TEST(WindowCommands, BuildWithBytesLeftOutSaysSoInOneBox) {
    Workspace workspace;
    workspace.AddSamples();
    // One byte at an odd EEPROM address of the 18-family program, which the slot does not keep.
    const auto hex = workspace / "Hex ZEO" / "DISPLEJ.hex";
    const std::vector<std::uint8_t> bytes = ReadFile(hex);
    std::string text(bytes.begin(), bytes.end());
    // The extended address record that starts the EEPROM part; 16 is its length with the newline,
    // so the new record is inserted right after it.
    const std::size_t eeprom = text.find(":0200000400F00A\n");
    ASSERT_NE(eeprom, std::string::npos);
    // The one-byte record whose address the box names as 0xF00001.
    text.insert(eeprom + 16, ":01000100AB53\n");
    WriteFile(hex, text);
    SimRunner sim;
    RecordingFace face;
    TProgZVF window(workspace.Options(sim.Path()), face);
    window.Preloz1Click();
    EXPECT_TRUE(std::filesystem::exists(workspace / "Fw_Zv410k.bin"));
    // Only one box for the build, with all warnings inside it.
    ASSERT_EQ(face.boxes.size(), 1u);
    EXPECT_EQ(
        face.boxes[0].text,
        "Balík je vytvorený, ale s týmito upozorneniami:\nslot 1 (DISPLEJ): Hex ZEO/DISPLEJ.hex: 1 byte "
        "that the file holds is not in the package, at 0xF00001: 1 odd EEPROM byte of an 18-family "
        "file, which is not sent");
    EXPECT_EQ(face.boxes[0].caption, "Upozornenie");
    EXPECT_EQ(face.boxes[0].icon, BoxIcon::Warning);
    // A build with warnings still writes the package and does not end the program.
    EXPECT_FALSE(face.exitCode.has_value());
}

// A build that wrote nothing leaves the previous Fw_Zv410k.bin, which still loads: the maker must not
// take it for the new one, so the window says why in a box.
TEST(WindowCommands, RefusedBuildSaysWhyInABox) {
    struct Case {
        const char* name;
        std::string code;  // the language
        std::function<void(const Workspace&)> arrange;
        std::string reason;  // the box's first line
        std::string
            detail;  // its second line, "DIR" standing for the workspace; "-": none; empty: not checked
        bool packageStaysReady;  // the image was not touched
    };
    // The last line of every refusal box in Slovak; en and de have their own below.
    const std::string kept = "Predchádzajúci balík zostáva bez zmeny.";
    const std::vector<Case> cases = {
        // Looked for in the working folder first, then beside the program (here the same folder).
        {"no configuration", "sk", [](const Workspace& w) { std::filesystem::remove(w / "progzv.Ini"); },
         "Konfiguráciu nemožno načítať, balík nebol vytvorený!",
         "DIR/progzv.Ini: No such file or directory\nHľadaná aj v pracovnom priečinku: DIR", true},
        {"Hex ZEO gone since the start", "sk",
         [](const Workspace& w) { std::filesystem::remove_all(w / "Hex ZEO"); },
         "Priečinok Hex ZEO chýba, balík nebol vytvorený!", "", true},
        {"no HEX file for any slot", "sk",
         [](const Workspace& w) {
             for (const auto& entry : std::filesystem::directory_iterator(w / "Hex ZEO"))
                 std::filesystem::remove(entry.path());
         },
         "Nepreložil sa žiadny program, balík nebol vytvorený!", "-", false},
        {"a HEX file that is a FIFO", "sk",
         [](const Workspace& w) {
             std::filesystem::remove(w / "Hex ZEO" / "HORAK.hex");
             ASSERT_EQ(mkfifo((w / "Hex ZEO" / "HORAK.hex").c_str(), 0644), 0);
         },
         "HEX súbor nemožno čítať, balík nebol vytvorený!",
         "Hex ZEO/HORAK.hex: not a regular file (a FIFO, a device or a socket is not read)", false},
        {"the package would be the configuration", "sk",
         [](const Workspace& w) {
             std::filesystem::remove(w / "Fw_Zv410k.bin");
             std::filesystem::create_symlink("progzv.Ini", w / "Fw_Zv410k.bin");
         },
         "Balík by prepísal svoj vstupný súbor, nebol vytvorený!",
         "the output Fw_Zv410k.bin is the same file as the configuration progzv.Ini, an input of the build; "
         "nothing "
         "was written",
         false},
        {"the package cannot be created", "sk",
         [](const Workspace& w) {
             std::filesystem::remove(w / "Fw_Zv410k.bin");
             std::filesystem::create_directory(w / "Fw_Zv410k.bin");
         },
         "Balík nemožno zapísať!", "Fw_Zv410k.bin: Is a directory", true},
        {"code past the space for code, in English", "en",
         [](const Workspace& w) {
             std::string ini = "[PROCESOR_00]\nMENO=PIC18F452\nDLZKA_KODU=16384\nDLZKA_RAM=256\nLOAD=16\n";
             for (char slot = '0'; slot <= '7'; ++slot)
                 ini += std::string("[PROG0") + slot + "]\nNAZOV=HORAK\nPROCESOR=PIC18F452\n";
             WriteFile(w / "progzv.Ini", ini);
         },
         "The package could not be loaded, so it was not written!", "", false},
        {"no language file: the built-in Slovak texts", "cz",
         [](const Workspace& w) { std::filesystem::remove(w / "progzv.Ini"); },
         "Konfiguráciu nemožno načítať, balík nebol vytvorený!",
         "DIR/progzv.Ini: No such file or directory\nHľadaná aj v pracovnom priečinku: DIR", true},
        {"no configuration, in German", "de",
         [](const Workspace& w) { std::filesystem::remove(w / "progzv.Ini"); },
         "Die Konfiguration ist nicht lesbar; kein Paket erstellt!",
         "DIR/progzv.Ini: No such file or directory\nAuch im Arbeitsordner gesucht: DIR", true},
        {"a configuration that cannot be read names no other place", "sk",
         [](const Workspace& w) {
             std::filesystem::remove(w / "progzv.Ini");
             std::filesystem::create_directory(w / "progzv.Ini");
         },
         "Konfiguráciu nemožno načítať, balík nebol vytvorený!", "DIR/progzv.Ini: Is a directory", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        workspace.AddSamples();
        workspace.AddShippedLanguages();
        // A package from before the build, kept as bytes to prove the refused build leaves it
        // unchanged.
        WritePackageFile(DemoPackage(), workspace / "Fw_Zv410k.bin");
        const auto previous = ReadFile(workspace / "Fw_Zv410k.bin");
        SimRunner sim;
        RecordingFace face;
        TProgZVF window(workspace.Options(sim.Path(), c.code), face);
        face.files.push_back(workspace / "Fw_Zv410k.bin");
        window.Sbor1Click();
        // Loaded before arranging, so each case starts with a ready package and shows whether the
        // refusal touched it.
        ASSERT_TRUE(window.PackageReady);
        // Arranged after the window started, so each trouble appears since the start, as a maker
        // would meet it.
        c.arrange(workspace);

        window.Preloz1Click();
        ASSERT_EQ(face.boxes.size(), 1u);
        const Box& box = face.boxes[0];
        // The reason is the first line and the kept sentence the last; anything between is the
        // build's own detail.
        const auto first = box.text.find('\n'), last = box.text.rfind('\n');
        ASSERT_NE(first, std::string::npos) << box.text;
        EXPECT_EQ(box.text.substr(0, first), c.reason);
        // Only two lines when the case says "-": e.g. "no HEX file for any slot" gives reason and
        // kept sentence alone.
        EXPECT_EQ(first == last, c.detail == "-") << "the build's own words follow the reason";
        if (!c.detail.empty() && c.detail != "-") {
            std::string detail = c.detail;
            // The workspace folder as a string, taken as the parent of a path built under it.
            const std::string dir = (workspace / "x").parent_path().string();
            for (std::size_t at; (at = detail.find("DIR")) != std::string::npos;)
                detail.replace(at, 3, dir);
            EXPECT_EQ(box.text.substr(first + 1, last - first - 1), detail);
        }
        // Only en and de have their own last line and caption; sk and cz, which has no file, use
        // the built-in Slovak ones.
        const std::map<std::string, std::pair<std::string, std::string>> endAndCaption = {
            {"en", {"The previous package stays as it was.", "Error"}},
            {"de", {"Das bisherige Paket bleibt unverändert.", "Fehler"}}};
        const auto own = endAndCaption.find(c.code);
        EXPECT_EQ(box.text.substr(last + 1), own != endAndCaption.end() ? own->second.first : kept);
        EXPECT_EQ(box.caption, own != endAndCaption.end() ? own->second.second : "Chyba");
        EXPECT_EQ(box.icon, BoxIcon::Error);
        EXPECT_FALSE(face.exitCode.has_value()) << "a refusal does not end the program";
        // Refusals found before the image is touched keep the loaded package ready and Send
        // enabled; the others clear both.
        EXPECT_EQ(window.PackageReady, c.packageStaysReady);
        EXPECT_EQ(face.Enabled(FormItem::BtnVysli), c.packageStaysReady);
        // Where the case replaced the file by a folder or a link, the bytes are not compared,
        // since reading the link would read progzv.Ini.
        if (!std::filesystem::is_directory(workspace / "Fw_Zv410k.bin") &&
            !std::filesystem::is_symlink(workspace / "Fw_Zv410k.bin")) {
            EXPECT_EQ(ReadFile(workspace / "Fw_Zv410k.bin"), previous);
        }
    }
}

// The window's link waits patiently for each reply: the tests that upload are about what is sent and shown,
// not about when.
WindowSetting PatientWindow() {
    // Only the wait for the first byte of a reply changes; every other window setting stays at its
    // default.
    WindowSetting setting;
    setting.replyFirstByteWait = PatientFirstByteWait;
    return setting;
}

// A window with the demo package loaded, pointed at a simulated Dorvat.
struct UploadBench {
    // Members are built before the body, in declaration order, so the folder exists when the
    // simulator starts; the window is built in the body, after the languages and samples it reads
    // at start are in place.
    explicit UploadBench(DorvatSimOptions options = {}, bool languages = true, bool samples = false)
        : sim(std::move(options)) {
        if (languages) workspace.AddShippedLanguages();
        if (samples) workspace.AddSamples();
        WritePackageFile(package, workspace / "demo.bin");
        window.emplace(workspace.Options(sim.Path()), face, PatientWindow());
        face.files.push_back(workspace / "demo.bin");
        window->Sbor1Click();
        // EXPECT, not ASSERT, since a constructor cannot return early through it.
        EXPECT_TRUE(face.Enabled(FormItem::BtnVysli));
    }

    Workspace workspace;
    Package package = DemoPackage();
    SimRunner sim;
    RecordingFace face;
    // Declared last, so it is destroyed first, while the face and simulator it uses still exist.
    std::optional<TProgZVF> window;
};

TEST(WindowUpload, ShowsEachSlotAndTheShareSentThenClearsTheLabels) {
    UploadBench bench;
    Upload(*bench.window, bench.face);
    EXPECT_TRUE(bench.face.boxes.empty());

    // The slot's title in blue and the state in red, then the share sent behind the state text, rising.
    std::vector<std::string> titles;
    // -1, so the first share shown, even 0, counts as rising.
    int lastPercent = -1;
    bool sawShare = false;
    for (const ShownLabel& shown : bench.face.labels) {
        if (shown.label == FormLabel::TxtMeno && !shown.text.empty()) {
            EXPECT_EQ(shown.colour, TextColour::Blue);
            titles.push_back(shown.text);
        }
        // Only state texts longer than the bare "Vysielam..." carry a share.
        if (shown.label == FormLabel::TxtStav && shown.text.size() > std::string("Vysielam...").size()) {
            EXPECT_EQ(shown.colour, TextColour::Red);
            int percent = -1;
            ASSERT_EQ(std::sscanf(shown.text.c_str(), "Vysielam... %d %%", &percent), 1) << shown.text;
            // Rebuilt from the scanned number, so extra spaces or text around the share also fail.
            EXPECT_EQ(shown.text, "Vysielam... " + std::to_string(percent) + " %");
            EXPECT_GT(percent, lastPercent);
            EXPECT_LE(percent, 100);
            lastPercent = percent;
            sawShare = true;
        }
    }
    // Titles appear for slots 0 and 3 only, in that order.
    EXPECT_EQ(titles,
              (std::vector{SlotTitleText(*bench.package.image, 0), SlotTitleText(*bench.package.image, 3)}));
    EXPECT_TRUE(sawShare);
    EXPECT_EQ(lastPercent, 100) << "the last frame is always shown";
    // After the end both labels are empty and the state is black again.
    EXPECT_EQ(bench.face.Label(FormLabel::TxtMeno), "");
    EXPECT_EQ(bench.face.Label(FormLabel::TxtStav), "");
    EXPECT_EQ(bench.face.Colour(FormLabel::TxtStav), TextColour::Black);
    // The simulator received exactly the frames the package calls for, none repeated or lost.
    const std::size_t frames = ExpectedRequests(*bench.package.image, *bench.package.directory).size();
    EXPECT_EQ(bench.sim.State().frames.size(), frames);
}

TEST(WindowUpload, EndsEachFailureWithItsBoxAndLabels) {
    struct Case {
        const char* name;
        DorvatSimOptions options;
        bool languages;
        std::string text, caption;
        bool labelsKept;  // the slot's title and the bare state text stay
        std::string state;
    };
    // Builds simulator options from a setter, so each case names only the one fault it sets.
    const auto sim = [](const std::function<void(DorvatSimOptions&)>& set) {
        DorvatSimOptions options;
        set(options);
        return options;
    };
    // The box's own text, then which request and what became of it (the link waits patiently here).
    const std::vector<Case> cases = {
        {"no Dorvat", sim([](auto& o) { o.noReplyFrom = 1; }), true,
         "Dorvat neodpoveda!!!\nPrvý koncový rámec: žiadna odpoveď do 2440 ms (stav 0x80).", "Info", false,
         ""},
        {"a refused write", sim([](auto& o) { o.refuseFrame = 3; }), true,
         "Dorvat zápis neprijal!!!\nRámec 3 (slot 0): Dorvat ho odmietol so stavom 0x03.", "Chyba", true,
         "Vysielam..."},
        // The built-in Slovak texts, never a placeholder.
        {"a refused write, no language file", sim([](auto& o) { o.refuseFrame = 3; }), false,
         "Dorvat zápis neprijal!!!\nRámec 3 (slot 0): Dorvat ho odmietol so stavom 0x03.", "Chyba", true,
         "Vysielam..."},
        {"a refused header of an empty slot", sim([](auto& o) { o.refuseFrame = 14; }), true,
         "Dorvat zápis neprijal!!!\nRámec 14 (slot 1): Dorvat ho odmietol so stavom 0x03.", "Chyba", true,
         "Vysielam..."},
        {"a reply that broke off", sim([](auto& o) { o.shortReplyFrame = 5; }), true,
         "Dorvat zápis neprijal!!!\nRámec 5 (slot 0): odpoveď sa prerušila po 6 z 24 bajtov (stav 0x86).",
         "Chyba", true, "Vysielam..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadBench bench(c.options, c.languages);
        Upload(*bench.window, bench.face);
        ASSERT_EQ(bench.face.boxes.size(), 1u);
        EXPECT_EQ(bench.face.boxes[0].text, c.text);
        EXPECT_EQ(bench.face.boxes[0].caption, c.caption);
        // Upload boxes show no icon, unlike build boxes.
        EXPECT_EQ(bench.face.boxes[0].icon, BoxIcon::None);
        if (c.labelsKept) {
            EXPECT_EQ(bench.face.Label(FormLabel::TxtMeno), SlotTitleText(*bench.package.image, 0));
            EXPECT_EQ(bench.face.Label(FormLabel::TxtStav), c.state);
            EXPECT_EQ(bench.face.Colour(FormLabel::TxtStav), TextColour::Red);
        } else {
            EXPECT_TRUE(bench.face.labels.empty());
        }
        // After any failure the commands are enabled again.
        EXPECT_TRUE(bench.face.Enabled(FormItem::Natiahni1));
        EXPECT_TRUE(bench.face.Enabled(FormItem::BtnCfg));
        EXPECT_TRUE(bench.window->PortReady) << "the upload's reopening does not change it";
    }
}

TEST(WindowUpload, RefusesTheCommandsThatWouldChangeWhatItSends) {
    UploadBench bench({}, true, true);
    RecordingFace& face = bench.face;
    TProgZVF& window = *bench.window;
    // Started without running the posted tasks, so the upload stays running for every command
    // below.
    window.BtnVysliClick();
    ASSERT_TRUE(window.UploadRunning());
    for (FormItem item : {FormItem::Natiahni1, FormItem::Jazyk1, FormItem::BtnCfg})
        EXPECT_FALSE(face.Enabled(item));
    EXPECT_TRUE(face.Enabled(FormItem::BtnVysli)) << "Send stays enabled and ignores clicks";

    // The window's thread has not seen the end yet, so every command meets a running upload.
    const std::size_t asked = face.openRequests.size();
    // Queued so that an asking Sbor1Click would get an answer; the unchanged request count shows
    // it did not ask.
    face.files.push_back(bench.workspace / "demo.bin");
    window.Sbor1Click();
    window.Jazyk1Click();
    window.BtnCfgClick();
    window.Preloz1Click();
    window.BtnVysliClick();
    EXPECT_EQ(face.openRequests.size(), asked);
    EXPECT_EQ(face.listChooserShown, 0);
    EXPECT_EQ(face.portChooserShown, 0);
    // The samples are present, so a build that ran would have written this file.
    EXPECT_FALSE(std::filesystem::exists(bench.workspace / "Fw_Zv410k.bin"));

    ASSERT_TRUE(face.RunPostedUntil([&] { return !window.UploadRunning(); }));
    for (FormItem item : {FormItem::Natiahni1, FormItem::Jazyk1, FormItem::BtnCfg})
        EXPECT_TRUE(face.Enabled(item));
    const std::size_t frames = ExpectedRequests(*bench.package.image, *bench.package.directory).size();
    // The second click on Send started nothing: the frames of one upload only.
    EXPECT_EQ(bench.sim.State().frames.size(), frames) << "one upload only";
    EXPECT_TRUE(face.boxes.empty());
}

// One frame link for the whole run: an end frame carries what the frame before it left, also the first
// end frame of the next upload.
TEST(WindowUpload, EndFramesRepeatThePreviousFrameAcrossUploads) {
    UploadBench bench;
    Upload(*bench.window, bench.face);
    const LinkFrame afterFirst = bench.window->Link().Frame();
    Upload(*bench.window, bench.face);
    const std::vector<SimFrame> frames = bench.sim.State().frames;
    // Two uploads of the same package send the same number of frames, so each is half.
    const std::size_t perUpload = frames.size() / 2;
    ASSERT_EQ(frames.size(), 2 * perUpload);
    // Each upload ends with one end frame after its last write, so the write is second from the
    // end of the first upload.
    const SimFrame& lastWrite = frames[perUpload - 2];
    // The first upload's end frame, the second upload's first frame and its end frame all carry
    // the last write's address; with 20 frames per upload these are frames 19, 20 and 39, after
    // write 18.
    for (std::size_t at : {perUpload - 1, perUpload, 2 * perUpload - 1}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(frames[at].command, EndCommand);
        EXPECT_EQ(frames[at].address, lastWrite.address);
    }
    EXPECT_NE(lastWrite.address, 0u);
    EXPECT_EQ(frames[0].address, 0u) << "all zero before the first frame after start-up";
    // The link's frame after the second upload holds the same data as after the first.
    EXPECT_TRUE(std::equal(afterFirst.data.begin(), afterFirst.data.end(),
                           bench.window->Link().Frame().data.begin()));
    EXPECT_EQ(bench.window->Link().Frame().Address(), lastWrite.address);
}

TEST(WindowUpload, FatalStopRepeatsTheLastFrameOfTheUpload) {
    Workspace workspace;
    workspace.AddSamples();
    const auto hex = workspace / "Hex ZEO" / "KOTOL.hex";
    std::vector<std::uint8_t> bytes = ReadFile(hex);
    // The HEX file is changed at its fourth byte, so the build after the upload stops the program.
    bytes[3] = 'a';
    WriteFile(hex, bytes);
    const Package package = DemoPackage();
    WritePackageFile(package, workspace / "demo.bin");
    SimRunner sim;
    RecordingFace face;
    TProgZVF window(workspace.Options(sim.Path()), face, PatientWindow());
    face.files.push_back(workspace / "demo.bin");
    window.Sbor1Click();
    Upload(window, face);
    const std::size_t sent = sim.State().frames.size();

    // The build meets the broken HEX file: the program ends with code 1, sending first one end
    // frame that repeats the upload's last write.
    window.Preloz1Click();
    EXPECT_EQ(face.exitCode, 1);
    // The end frame's reply has come, so the Dorvat holds it already.
    const std::vector<SimFrame> frames = sim.State().frames;
    ASSERT_EQ(frames.size(), sent + 1);
    EXPECT_EQ(frames.back().command, EndCommand);
    EXPECT_EQ(frames.back().address, frames[sent - 2].address);
    EXPECT_NE(frames.back().address, 0u);
}

// The scenarios of both faces (WindowScenarios.h) on the logic, the recording face in the toolkit's place.
class RecordingDriver final : public WindowDriver {
public:
    // Prepares the folder for the scenario before the simulator and window exist; the window waits
    // patiently unless the scenario sets the link's own waits, and Started() runs only once the
    // window is built.
    explicit RecordingDriver(const WindowStart& start) {
        Prepare(workspace_, Folder(), start);
        sim_.emplace(start.sim);
        WindowSetting setting;
        if (!start.linksOwnWait) setting = PatientWindow();
        window_.emplace(workspace_.Options(sim_->Path()), face_, setting);
        Started(start);
    }

    std::filesystem::path Folder() const override { return workspace_.Path(); }
    TProgZVF& Logic() override { return *window_; }
    void Load(std::optional<std::filesystem::path> file) override {
        face_.files.push_back(std::move(file));
        window_->Sbor1Click();
    }
    void Build() override { window_->Preloz1Click(); }
    // Qualified, since the member Upload hides the free function of that name.
    void Upload() override { test::Upload(*window_, face_); }
    void UnplugDorvat() override { sim_.reset(); }
    bool SendEnabled() override { return face_.Enabled(FormItem::BtnVysli); }
    bool CommandsEnabled() override {
        return face_.Enabled(FormItem::Natiahni1) && face_.Enabled(FormItem::Jazyk1) &&
               face_.Enabled(FormItem::BtnCfg);
    }
    std::string Label(FormLabel label) override { return face_.Label(label); }
    // False also when the state label was never set, since nullopt differs from Red.
    bool StateInRed() override { return face_.Colour(FormLabel::TxtStav) == TextColour::Red; }
    // Copied into the driver's own box type, which both faces' drivers return.
    std::vector<ShownBox> Boxes() override {
        std::vector<ShownBox> boxes;
        for (const Box& box : face_.boxes)
            boxes.push_back({box.text, box.caption, box.icon});
        return boxes;
    }
    std::vector<OpenFileRequest> OpenRequests() override { return face_.openRequests; }
    std::optional<int> ExitCode() override { return face_.exitCode; }
    SimState Dorvat() override { return sim_->State(); }

private:
    Workspace workspace_;
    std::optional<SimRunner> sim_;
    RecordingFace face_;
    std::optional<TProgZVF> window_;
};

class BothFaces : public testing::TestWithParam<WindowScenario> {};

TEST_P(BothFaces, Scenario) {
    RecordingDriver driver(GetParam().start);
    GetParam().run(driver);
}

// Every scenario from WindowScenarios() runs once on the logic, named by ScenarioName.
INSTANTIATE_TEST_SUITE_P(Logic, BothFaces, testing::ValuesIn(WindowScenarios()), ScenarioName);

TEST(UploadProgress, ShowsAChangedShareAtMostOncePerInterval) {
    using Clock = UploadProgress::Clock;
    // Times are offsets from the clock's epoch, so each step states its moment directly.
    const Clock::time_point t0{};
    struct Step {
        int sent;
        Clock::duration at;
        std::optional<int> shown;
    };
    // With 250 ms between shows: at 260 ms, 10 of 200 is 5 %, shown; at 600 ms, 11 of 200 is still
    // 5 %, not shown though the interval passed; at 700 ms, 30 % is shown; at 720 ms, 100 % is
    // shown only 20 ms later; at 2000 ms, 100 % is not shown again.
    const std::vector<Step> steps = {
        {1, 0ms, 0},        // the first report always shows
        {2, 10ms, {}},      // too soon
        {10, 100ms, {}},    // still too soon
        {10, 260ms, 5},     // 10 of 200
        {11, 600ms, {}},    // the same whole percent
        {60, 700ms, 30},    //
        {199, 710ms, {}},   // too soon
        {200, 720ms, 100},  // the last frame always shows
        {200, 2000ms, {}},  // and only once
    };
    UploadProgress progress(250ms);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sent);
        EXPECT_EQ(progress.Next(step.sent, 200, t0 + step.at), step.shown);
    }
    // No frames to send gives 0 %, not a division by zero; 169 of 338 is exactly 50 %.
    EXPECT_EQ(PercentSent(0, 0), 0);
    EXPECT_EQ(PercentSent(338, 338), 100);
    EXPECT_EQ(PercentSent(169, 338), 50);
}

}  // namespace
}  // namespace zv::test
