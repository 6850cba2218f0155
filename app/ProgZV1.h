#pragma once
// The main window ProgZVF, what it does: the start-up sequence, the readiness flags PortReady and
// PackageReady with the Send rule, the serial port, every command of the program, the upload thread, and
// the way its labels and boxes reach the window's thread. No toolkit: a face (Qt on Linux, Win32 on
// Windows) creates the controls, forwards their events to the handlers below and shows what they ask.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/Info.h"
#include "app/ProgZVFace.h"
#include "app/SetPort.h"
#include "app/StartOptions.h"
#include "app/WFileForm.h"
#include "builder/BuildPackage.h"
#include "i18n/MessageTable.h"
#include "image/FirmwareImage.h"
#include "link/FrameLink.h"
#include "link/Upload.h"
#include "platform/PortList.h"
#include "platform/Random.h"
#include "platform/SerialPort.h"

namespace zv {

// The port at start-up, unless the command line names another or the port chooser confirmed one in an
// earlier run: "COM1:115200,n,8,1".
inline constexpr std::string_view DefaultPortName = "COM1";
inline constexpr std::string_view DefaultLineSettings = "115200,n,8,1";
inline constexpr std::string_view UnknownPortCaption = "COM ????";
// The box of a faulty HEX file; not a language text.
inline constexpr std::string_view FatalCaption = "Error";

// Where the window's surroundings are; tests give their own.
struct WindowSetting {
    PortListRoots portRoots;  // where the port chooser looks for ports
    const VersionResource* version = &ProgramVersionResource();
    // How long the link waits for a reply's first byte: the Dorvat's 40 ms; tests about what an upload
    // sends rather than when may wait longer on a loaded machine.
    std::chrono::milliseconds replyFirstByteWait = ReplyFirstByteWait;
};

class TProgZVF {
public:
    // Runs the whole start-up sequence through `face`, whose controls exist already.
    TProgZVF(const StartOptions& options, ProgZVFace& face, WindowSetting setting = {});
    // Waits for an upload still running; the program itself never gets here with one (it ends at once).
    ~TProgZVF();
    TProgZVF(const TProgZVF&) = delete;
    TProgZVF& operator=(const TProgZVF&) = delete;

    // Fills the message table from the language file of `code` and, when the file opened, sets the
    // captions of slots 0-3 and 6-10 (8 only while the build command is in the menu).
    void LoadLanguage(std::string_view code);

    // The handlers the face's events run.
    void BtnCfgClick();    // BtnCfg and TxtMeno: the port chooser
    void BtnVysliClick();  // starts the upload unless one runs
    void Button2Click();   // closes the window
    // "Natiahni": loads a package; with the maker's public key "progzv.pub" beside the executable, only one
    // whose signature holds for it. A chosen file that cannot be loaded leaves no package ready.
    void Sbor1Click();
    // "Prelož": builds one; a build that wrote nothing says why in a box.
    void Preloz1Click();
    void Jazyk1Click();  // the language chooser
    void Info1Click();   // the about box

    // A faulty HEX file ends the program: an end frame through the run's link, the box, exit code 1.
    void FatalStop(std::string_view text);

    bool UploadRunning() const { return UploadThreadHandle.joinable(); }
    bool BuildCommandOffered() const { return buildCommandOffered_; }
    const std::string& PortSettingsText() const { return PortSettings; }
    const FirmwareImage& Image() const { return *image_; }
    const PackageDirectory& Directory() const { return *directory_; }
    const MessageTable& Messages() const { return messages_; }
    const BuilderState& Builder() const { return *builder_; }
    const FrameLink& Link() const { return link_; }
    // What the port chooser, the about box and the list chooser show and keep.
    TSetPortDlg& SetPortDlg() { return setPortDlg_; }
    const TInfoF& InfoF() const { return infoF_; }
    TWFile& WFile() { return wFile_; }
    // The port chooser's caption when it is shown: slot 3 of the last language that loaded, or the built-in
    // one.
    const std::string& PortChooserTitle() const { return portChooserTitle_; }

    // The form's own fields.
    bool PackageReady = false;
    bool PortReady = false;

private:
    // Slot k in UTF-8, the built-in Slovak text where the table holds none.
    std::string Message(int slot) const;
    // The entry "progzv.pub" beside the executable (letter case ignored), whatever it is; nothing without
    // one.
    std::optional<std::filesystem::path> TrustedKeyFile() const;
    // Loads the chosen package and sets PackageReady; returns the text of the box that says why it was
    // refused, or nothing where the refusal is silent (a damaged file, one that cannot be read).
    std::string LoadChosenPackage(const std::filesystem::path& file);
    // The box of a build that wrote nothing: what failed, the file and the system's reason, and that the
    // previous package stays.
    std::string BuildRefusalText(const BuildReport& report) const;
    bool OpenPort();
    void ClosePort();
    void ApplySendRule();
    void EnableCommands(bool enabled);

    void UploadThread(UploadTexts texts);
    void ShowSendingSlot(const std::string& title, const std::string& state);
    void ShowProgress(int percent);
    void UploadEnded(const UploadResult& result);
    // The lines below a failed upload's box: what happened, in the chosen language.
    std::string UploadFailureText(const UploadResult& result) const;

    StartOptions options_;
    ProgZVFace& face_;
    bool buildCommandOffered_ = true;
    std::string portChooserTitle_{DefaultPortChooserTitle};
    std::filesystem::path languageRoot_;  // the folder whose "Language" is read
    // Where the port confirmed in the port chooser is kept for the next start (app/RememberedPort.h).
    std::optional<std::filesystem::path> settingsFolder_;

    // Program-wide state; the image, its copy and the builder's buffers are too large for a stack.
    std::unique_ptr<FirmwareImage> image_ = std::make_unique<FirmwareImage>();
    std::unique_ptr<FirmwareImage> imageCopy_ = std::make_unique<FirmwareImage>();
    std::unique_ptr<PackageDirectory> directory_ = std::make_unique<PackageDirectory>();
    std::unique_ptr<BuilderState> builder_ = std::make_unique<BuilderState>();
    MessageTable messages_{};
    std::optional<RandomBytes> random_;
    std::string PortSettings;
    std::unique_ptr<SerialPort> PortHandle;
    // One frame link for the whole run: an end frame repeats what the previous frame left in bytes 5-22
    // and AddressPage, across uploads and in FatalStop.
    FrameLink link_;

    // The dialogs' own parts, built after the window's start-up as the forms are.
    TSetPortDlg setPortDlg_;
    TInfoF infoF_;
    TWFile wFile_;

    // The running upload; joined on the window's thread when the upload reports its end. The state text
    // is kept for the share sent that follows it in TxtStav.
    std::thread UploadThreadHandle;
    std::string sendingState_;
    bool stateShown_ = false;  // a slot's labels are up; only the window's thread reads or writes it
};

}  // namespace zv
