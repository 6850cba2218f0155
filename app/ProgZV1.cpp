#include "app/ProgZV1.h"

#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "app/FormTable.h"
#include "app/RememberedPort.h"
#include "builder/BuilderConfig.h"
#include "i18n/LanguageList.h"
#include "image/PackageFile.h"
#include "link/LinkFaultText.h"
#include "link/UploadProgress.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/FileLookup.h"
#include "platform/TextPattern.h"
#include "platform/UserSettings.h"
#include "signature/PackageSignature.h"

namespace zv {
namespace {

// The share sent goes to the state label a few times a second at most.
constexpr auto ProgressInterval = std::chrono::milliseconds(250);

// Brings the upload's reports onto the window's thread. Runs on the upload's thread; the window outlives
// every upload it starts, and the face drops what it has not run when it goes away.
class WindowUploadReport final : public UploadObserver {
public:
    using SlotHandler = std::function<void(const std::string&, const std::string&)>;
    using ProgressHandler = std::function<void(int)>;
    using EndHandler = std::function<void(const UploadResult&)>;

    WindowUploadReport(ProgZVFace& face, SlotHandler slot, ProgressHandler progress, EndHandler end)
        : face_(face), slot_(std::move(slot)), progress_(std::move(progress)), end_(std::move(end)) {}

    void SlotStarted(int /*slot*/, std::string_view title, std::string_view stateText) override {
        face_.Post([slot = slot_, t = Cp1250ToUtf8(title), s = std::string(stateText)] { slot(t, s); });
    }
    void FrameDone(int framesSent, int totalFrames) override {
        if (const auto percent = throttle_.Next(framesSent, totalFrames)) {
            face_.Post([progressHandler = progress_, p = *percent] { progressHandler(p); });
        }
    }
    void Finished(const UploadResult& result) override {
        face_.Post([end = end_, result] { end(result); });
    }

private:
    ProgZVFace& face_;
    SlotHandler slot_;
    ProgressHandler progress_;
    EndHandler end_;
    UploadProgress throttle_{ProgressInterval};
};

// A port named on the command line keeps the line settings it names, or gets the default ones. Without
// one, the port last confirmed in the port chooser (a name alone), else COM1.
std::string StartPortSettings(const std::optional<std::string>& portName,
                              const std::optional<std::filesystem::path>& settingsFolder) {
    if (!portName) {
        const auto remembered = settingsFolder ? ReadRememberedPort(*settingsFolder) : std::nullopt;
        return remembered.value_or(std::string(DefaultPortName)) + ":" + std::string(DefaultLineSettings);
    }
    if (!SplitPortSettings(*portName).settings.empty()) return *portName;
    return SplitPortSettings(*portName).name + ":" + std::string(DefaultLineSettings);
}

// The working folder's "Language" first; an installed program finds the shipped ones in its data folder.
std::filesystem::path InstalledLanguageRoot(const std::filesystem::path& executable) {
    const std::filesystem::path dir = executable.parent_path();
    if (dir.empty()) return LanguageRoot({});
    return LanguageRoot({dir, (dir / ZV_DATA_FROM_BIN).lexically_normal()});
}

}  // namespace

TProgZVF::TProgZVF(const StartOptions& options, ProgZVFace& face, WindowSetting setting)
    : options_(options),
      face_(face),
      setPortDlg_(std::move(setting.portRoots)),
      infoF_(options.executable, setting.version),
      wFile_(messages_) {
    link_.SetFirstByteWait(setting.replyFirstByteWait);
    random_.emplace(RandomBytes::SeededFromClock());
    FillImageAtStartUp(*image_, *random_);
    PackageReady = false;
    PortReady = false;
    builder_->hex.data.fill(0xFFFF);
    builder_->hex.config.fill(0xFFFF);
    settingsFolder_ = UserSettingsFolder();
    PortSettings = StartPortSettings(options_.portName, settingsFolder_);
    languageRoot_ = InstalledLanguageRoot(options_.executable);
    LoadLanguage(options_.languageCode);
    // The build command is offered only where its HEX files are: a file or folder "Hex ZEO" (any case).
    if (!FindIgnoringCase(".", std::string(HexFolderName))) {
        face_.RemoveBuildCommand();
        buildCommandOffered_ = false;
    }
    if (OpenPort()) {
        face_.SetCaption(FormItem::BtnCfg, SplitPortSettings(PortSettings).name);
        PortReady = true;
    } else {
        face_.SetCaption(FormItem::BtnCfg, UnknownPortCaption);
        PortReady = false;
    }
    ApplySendRule();
}

TProgZVF::~TProgZVF() {
    if (UploadThreadHandle.joinable()) UploadThreadHandle.join();
}

std::string TProgZVF::Message(int slot) const {
    return ShownMessage(messages_, slot);
}

void TProgZVF::LoadLanguage(std::string_view code) {
    if (!zv::LoadLanguage(messages_, code, languageRoot_)) return;
    face_.SetCaption(FormItem::ProgZVF, Message(MsgMainCaption));
    face_.SetCaption(FormItem::BtnVysli, Message(MsgSendButton));
    face_.SetCaption(FormItem::Button2, Message(MsgExitButton));
    portChooserTitle_ = Message(MsgPortChooserCaption);
    for (const FormMenuItem& entry : MainMenuItems()) {
        // The build command may be gone; then its text is skipped without a word.
        if (entry.item != FormItem::Preloz1 || buildCommandOffered_)
            face_.SetCaption(entry.item, Message(entry.slot));
    }
}

bool TProgZVF::OpenPort() {
    const PortSpec port = SplitPortSettings(PortSettings);
    PortOpen open = OpenSerialPort(port.device, port.settings);
    // A device that opened but refused its settings stays held until the next reopen closes it.
    PortHandle = std::move(open.port);
    link_.SetPort(PortHandle.get());
    return open.error == PortError::None && PortHandle != nullptr;
}

void TProgZVF::ClosePort() {
    link_.SetPort(nullptr);
    if (PortHandle == nullptr) return;
    PortHandle->Flush();
    PortHandle.reset();
}

void TProgZVF::ApplySendRule() {
    face_.SetEnabled(FormItem::BtnVysli, PortReady && PackageReady);
}

// While an upload runs, the commands that would change what it sends or the port it sends through are
// refused; Send stays enabled and ignores clicks.
void TProgZVF::EnableCommands(bool enabled) {
    face_.SetEnabled(FormItem::Natiahni1, enabled);
    if (buildCommandOffered_) face_.SetEnabled(FormItem::Preloz1, enabled);
    face_.SetEnabled(FormItem::Jazyk1, enabled);
    face_.SetEnabled(FormItem::BtnCfg, enabled);
}

void TProgZVF::BtnCfgClick() {
    if (UploadRunning()) return;
    if (!face_.ShowPortChooser(setPortDlg_, portChooserTitle_)) return;
    const std::string name = setPortDlg_.PortName();
    if (name.empty()) return;
    ClosePort();
    PortSettings = name + ":" + std::string(ChosenPortLineSettings);
    PortReady = OpenPort();
    // The next start opens it too; a port that did not open leaves the one remembered before. Nothing is
    // said when the settings folder cannot be written: the port is open all the same.
    if (PortReady && settingsFolder_) RememberPort(*settingsFolder_, name);
    face_.SetCaption(FormItem::BtnCfg, PortReady ? std::string_view(name) : UnknownPortCaption);
    ApplySendRule();
}

void TProgZVF::Button2Click() {
    face_.CloseWindow();
}

void TProgZVF::Info1Click() {
    face_.ShowAbout(infoF_);
}

// "Natiahni": silent for a file that is damaged or cannot be read, only the Send button tells; but a
// package refused for its signature or for an unusable trusted key gets a box, since the technician must
// not take it for a damaged file.
void TProgZVF::Sbor1Click() {
    if (UploadRunning()) return;
    const auto file = face_.Dialogs().OpenFile(OpenFileRequest{});
    if (!file) return;
    const std::string refusal = LoadChosenPackage(*file);
    ApplySendRule();
    if (!refusal.empty()) face_.Dialogs().ShowMessage(refusal, Message(MsgRefusedCaption), BoxIcon::Error);
}

// Only beside the executable: whoever supplies the packages to the working folder must not supply the key
// they are checked with too.
std::optional<std::filesystem::path> TProgZVF::TrustedKeyFile() const {
    const std::filesystem::path dir = options_.executable.parent_path();
    if (dir.empty()) return std::nullopt;
    return FindIgnoringCase(dir, std::string(TrustedKeyFileName));
}

std::string TProgZVF::LoadChosenPackage(const std::filesystem::path& file) {
    // Whatever the chosen file holds, the package loaded before is no longer the one the user means: a
    // file that does not open leaves no package ready rather than the previous one.
    PackageReady = false;
    // The key is looked for at every load, so that installing it needs no restart. A key entry that is
    // there but cannot be read or holds no usable key refuses every package rather than letting them
    // through unchecked.
    std::optional<TrustedKey> key;
    if (const auto keyFile = TrustedKeyFile()) {
        key = ReadTrustedKey(*keyFile);
        if (!key->Ok()) return Message(MsgTrustedKeyUnusable) + "\n" + key->error;
    }
    const GuardedLoad load = LoadPackageGuarded(file, key ? &*key : nullptr, *image_, *directory_);
    if (load.trust && load.trust->state == SignatureState::KeyUnusable)
        return Message(MsgTrustedKeyUnusable) + "\n" + load.trust->reason;
    if (load.trust && !load.trust->Verified()) return Message(MsgUnsignedPackage);
    PackageReady = load.Ready();
    return {};
}

void TProgZVF::Preloz1Click() {
    if (UploadRunning() || !buildCommandOffered_) return;
    BuildPaths paths;
    paths.iniFile = LocateBuilderIni(options_.executable);
    const BuildReport report = BuildPackage(paths, *image_, *directory_, *builder_, *random_);
    if (report.status == BuildStatus::HexFault && report.fault) {
        // The file and line with the fixed text, so that a maker with twenty HEX files knows which one.
        FatalStop(DescribeHexFault(*report.fault, report.faultFile));
        return;
    }
    // These leave the image and the loaded package as they were; after any other build the image holds
    // the scrambled forms, and the new package has to be loaded before it can be sent.
    if (report.status != BuildStatus::CannotCreate && report.status != BuildStatus::NoConfig &&
        report.status != BuildStatus::NoHexFolder) {
        PackageReady = false;
        ApplySendRule();
    }
    // The previous package file stays after a refused build; the maker must not take it for the new one.
    if (!report.Ok()) {
        face_.Dialogs().ShowMessage(BuildRefusalText(report), Message(MsgRefusedCaption), BoxIcon::Error);
        return;
    }
    // What the package leaves out of a HEX file, and clamped configuration values, are said once.
    if (!report.warnings.empty()) {
        std::string text = Message(MsgBuildWarnings);
        for (const std::string& warning : report.warnings)
            text += "\n" + warning;
        face_.Dialogs().ShowMessage(text, Message(MsgWarningCaption), BoxIcon::Warning);
    }
}

std::string TProgZVF::BuildRefusalText(const BuildReport& report) const {
    int reason = MsgBuildWriteFailed;
    switch (report.status) {
        case BuildStatus::NoConfig:
            reason = MsgBuildNoConfig;
            break;
        case BuildStatus::NoHexFolder:
            reason = MsgBuildNoHexFolder;
            break;
        case BuildStatus::NothingCompiled:
            reason = MsgBuildNothingCompiled;
            break;
        case BuildStatus::HexUnreadable:
            reason = MsgBuildHexUnreadable;
            break;
        case BuildStatus::OutputIsInput:
            reason = MsgBuildOutputIsInput;
            break;
        case BuildStatus::Unloadable:
            reason = MsgBuildUnloadable;
            break;
        case BuildStatus::Ok:
        case BuildStatus::HexFault:
        case BuildStatus::CannotCreate:
        case BuildStatus::WriteFailed:
        case BuildStatus::Warned:  // the window's build is never strict
            break;
    }
    std::string text = Message(reason);
    if (!report.error.empty()) text += "\n" + report.error;
    // The reason names the file beside the program; the working folder, looked in first, has none either.
    if (report.status == BuildStatus::NoConfig && !report.configFound) {
        std::error_code ec;
        const std::filesystem::path here = std::filesystem::current_path(ec);
        text += "\n" + FillPlaceholders(Message(MsgBuildConfigLookedFor), {Utf8Of(ec ? "." : here)});
    }
    return text + "\n" + Message(MsgBuildPreviousKept);
}

void TProgZVF::FatalStop(std::string_view text) {
    if (PortHandle != nullptr) link_.SendEndFrame();
    face_.Dialogs().ShowMessage(text, FatalCaption, BoxIcon::Error);
    face_.Dialogs().EndProgram(1);
}

void TProgZVF::Jazyk1Click() {
    if (UploadRunning()) return;
    const std::vector<LanguageEntry> entries = ListLanguages(languageRoot_);
    wFile_.ChoiceIndex = -1;
    wFile_.TitleText = Message(MsgLanguageChooserCaption);
    wFile_.Choices.clear();
    for (const LanguageEntry& entry : entries)
        wFile_.Choices.push_back(Cp1250ToUtf8(entry.row));
    const bool accepted = face_.ShowListChooser(wFile_);
    wFile_.Choices.clear();
    const int chosen = wFile_.ChoiceIndex;
    if (!accepted || chosen < 0 || chosen >= static_cast<int>(entries.size())) return;
    if (const auto code =
            LanguageCodeOf(entries[static_cast<std::size_t>(chosen)].path.filename().string())) {
        LoadLanguage(*code);
    }
}

void TProgZVF::BtnVysliClick() {
    if (UploadThreadHandle.joinable()) return;
    // The texts are taken now, so that the upload never reads the table while the window could change it.
    UploadTexts texts{Message(MsgSendingState), Message(MsgRefusedText), Message(MsgRefusedCaption)};
    sendingState_ = texts.sending;
    EnableCommands(false);
    try {
        UploadThreadHandle = std::thread(&TProgZVF::UploadThread, this, std::move(texts));
    } catch (const std::system_error&) {
        EnableCommands(true);
    }
}

// On the upload's own thread: nothing here touches the face but through Post.
void TProgZVF::UploadThread(UploadTexts texts) {
    ClosePort();
    // A port that does not open shows up as a Dorvat that does not answer.
    OpenPort();
    WindowUploadReport report(
        face_, [this](const std::string& title, const std::string& state) { ShowSendingSlot(title, state); },
        [this](int percent) { ShowProgress(percent); },
        [this](const UploadResult& result) { UploadEnded(result); });
    RunUpload(link_, *image_, *directory_, *imageCopy_, texts, report);
}

// What happened, in the chosen language and in the words of zvtool send's line (link/LinkFaultText.h):
// the failing request and what became of it, and where the adapter's latency timer is to blame, that
// and how to set it.
std::string TProgZVF::UploadFailureText(const UploadResult& result) const {
    const std::string where =
        result.outcome == UploadOutcome::NoDevice
            ? Message(MsgFaultEndFrame)
            : FillPlaceholders(Message(MsgFaultFrame),
                               {std::to_string(result.failedFrame), std::to_string(result.failedSlot)});
    const FaultWords words{Message(MsgFaultRefused),    Message(MsgFaultNoReply),
                           Message(MsgFaultLineFailed), Message(MsgFaultShortReply),
                           Message(MsgFaultLateReply),  Message(MsgFaultBadChecksum)};
    std::string text = ReplyFaultText(result.fault, result.status, link_.FirstByteWait(), words, {where});
    const PortSpec port = SplitPortSettings(PortSettings);
    if (const auto timer = AdapterLatencyToBlame(port, result.status, setPortDlg_.Roots())) {
        const LatencyWords latency{Message(MsgLatencyCause), Message(MsgLatencyFix),
                                   Message(MsgLatencyFixOnReplug)};
        for (const std::string& line :
             LatencyCauseLines(port.name, *timer, result.status, SystemLatencyTimerRules(), latency))
            text += "\n" + line;
    }
    return text;
}

void TProgZVF::ShowSendingSlot(const std::string& title, const std::string& state) {
    stateShown_ = true;
    face_.SetLabel(FormLabel::TxtMeno, title, TextColour::Blue);
    face_.SetLabel(FormLabel::TxtStav, state, TextColour::Red);
}

// The state text keeps its words and adds the share sent: "Vysielam... 45 %". Before the first slot
// there is no state text yet, and after the end the labels are the end's.
void TProgZVF::ShowProgress(int percent) {
    face_.ShowUploadShare(percent);
    if (!stateShown_) return;
    face_.SetLabel(FormLabel::TxtStav, sendingState_ + " " + std::to_string(percent) + " %", TextColour::Red);
}

void TProgZVF::UploadEnded(const UploadResult& result) {
    if (UploadThreadHandle.joinable()) UploadThreadHandle.join();
    const bool stateShown = std::exchange(stateShown_, false);
    face_.ShowUploadShare(std::nullopt);
    if (result.outcome == UploadOutcome::Done) {
        face_.SetLabel(FormLabel::TxtMeno, "", TextColour::Blue);
        face_.SetLabel(FormLabel::TxtStav, "", TextColour::Black);
    } else {
        // A refused upload leaves the slot's title and the state text, without the share, so the user sees
        // where it stopped; a missing Dorvat leaves the labels as they were.
        if (stateShown) face_.SetLabel(FormLabel::TxtStav, sendingState_, TextColour::Red);
        face_.Dialogs().ShowMessage(result.boxText + "\n" + UploadFailureText(result), result.boxCaption,
                                    BoxIcon::None);
    }
    EnableCommands(true);
}

}  // namespace zv
