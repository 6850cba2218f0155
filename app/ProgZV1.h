#pragma once
// The main window ProgZVF: the start-up sequence, the readiness flags PortReady and PackageReady with the
// Send rule, the serial port, and every command of the program.

#include <QMainWindow>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/Dialogs.h"
#include "app/StartOptions.h"
#include "builder/BuildPackage.h"
#include "i18n/MessageTable.h"
#include "image/FirmwareImage.h"
#include "link/Upload.h"
#include "platform/Random.h"
#include "platform/SerialPort.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;

namespace zv {

class ClickableLabel;
class TInfoF;
class TSetPortDlg;
class TWFile;

// The port at start-up, unless the command line names another: "COM1:115200,n,8,1".
inline constexpr std::string_view DefaultPortName = "COM1";
inline constexpr std::string_view DefaultLineSettings = "115200,n,8,1";
inline constexpr std::string_view UnknownPortCaption = "COM ????";

class TProgZVF : public QMainWindow {
    Q_OBJECT
public:
    // Runs the whole start-up sequence; the other forms come later through UseForms.
    TProgZVF(const StartOptions& options, Dialogs& dialogs, QWidget* parent = nullptr);
    // Waits for an upload still running; the program itself never gets here with one (see main).
    ~TProgZVF() override;

    // The forms created after this one, which its commands show. The port chooser takes the title of
    // the language loaded at start-up.
    void UseForms(TSetPortDlg& setPortDlg, TInfoF& infoF, TWFile& wFile);

    // Fills the message table from the language file of `code` and, when the file opened, sets the
    // captions of slots 0-3 and 6-10 (8 only while the build command is in the menu).
    void LoadLanguage(std::string_view code);

    bool UploadRunning() const { return UploadThreadHandle.joinable(); }
    const std::string& PortSettingsText() const { return PortSettings; }
    const FirmwareImage& Image() const { return *image_; }
    const PackageDirectory& Directory() const { return *directory_; }
    const MessageTable& Messages() const { return messages_; }
    const BuilderState& Builder() const { return *builder_; }

    // The form's own fields.
    bool PackageReady = false;
    bool PortReady = false;

private:
    void CreateControls();
    void CreateMenu();
    void RemoveBuildCommandUnlessHexFolder();
    QString Message(int slot) const;

    bool OpenPort();
    void ClosePort();
    void ApplySendRule();
    void EnableCommands(bool enabled);

    void BtnCfgClick();
    void BtnVysliClick();
    void Button2Click();
    void Sbor1Click();
    void Preloz1Click();
    void Jazyk1Click();
    void Info1Click();
    void FatalStop(const QString& text);

    void UploadThread(UploadTexts texts);
    void ShowSendingSlot(const QString& title, const QString& state);
    void UploadEnded(const UploadResult& result);

    QPushButton* BtnCfg;
    QPushButton* BtnVysli;
    QPushButton* Button2;
    QMenuBar* MainMenu1;
    QMenu* Sbor1;
    QAction* Jazyk1;
    QAction* Info1;
    OpenFileRequest Nacitaj;
    QAction* Natiahni1;
    QAction* Preloz1;
    ClickableLabel* TxtMeno;
    QLabel* TxtStav;
    QLabel* TxtL;

    StartOptions options_;
    Dialogs& dialogs_;
    TSetPortDlg* setPortDlg_ = nullptr;
    TInfoF* infoF_ = nullptr;
    TWFile* wFile_ = nullptr;
    QString portChooserTitle_;  // slot 3 of the last language that loaded, empty before

    // Program-wide state; the image, its copy and the builder's buffers are too large for a stack.
    std::unique_ptr<FirmwareImage> image_ = std::make_unique<FirmwareImage>();
    std::unique_ptr<FirmwareImage> imageCopy_ = std::make_unique<FirmwareImage>();
    std::unique_ptr<PackageDirectory> directory_ = std::make_unique<PackageDirectory>();
    std::unique_ptr<BuilderState> builder_ = std::make_unique<BuilderState>();
    MessageTable messages_{};
    std::optional<RandomBytes> random_;
    std::string PortSettings;
    std::unique_ptr<SerialPort> PortHandle;
    // The running upload; joined on the GUI thread when the upload reports its end.
    std::thread UploadThreadHandle;
};

}  // namespace zv
