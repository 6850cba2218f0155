#include "app/ProgZV1.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <functional>
#include <system_error>

#include "app/FormLooks.h"
#include "app/Info.h"
#include "app/SetPort.h"
#include "app/WFileForm.h"
#include "builder/BuilderConfig.h"
#include "i18n/LanguageList.h"
#include "image/PackageFile.h"
#include "link/FrameLink.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/FileLookup.h"

namespace zv {
namespace {

QString FromCp1250(std::string_view text) {
    return QString::fromStdString(Cp1250ToUtf8(text));
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Brings the upload's reports onto the GUI thread; the window outlives every upload it starts.
class WindowUploadReport final : public UploadObserver {
public:
    using SlotHandler = std::function<void(const QString&, const QString&)>;
    using EndHandler = std::function<void(const UploadResult&)>;

    WindowUploadReport(QObject* window, SlotHandler slot, EndHandler end)
        : window_(window), slot_(std::move(slot)), end_(std::move(end)) {}

    void SlotStarted(int /*slot*/, std::string_view title, std::string_view stateText) override {
        QMetaObject::invokeMethod(
            window_, [slot = slot_, t = FromCp1250(title), s = FromUtf8(stateText)] { slot(t, s); },
            Qt::QueuedConnection);
    }
    void Finished(const UploadResult& result) override {
        QMetaObject::invokeMethod(
            window_, [end = end_, result] { end(result); }, Qt::QueuedConnection);
    }

private:
    QObject* window_;
    SlotHandler slot_;
    EndHandler end_;
};

}  // namespace

TProgZVF::TProgZVF(const StartOptions& options, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), options_(options), dialogs_(dialogs) {
    CreateControls();
    random_.emplace(RandomBytes::SeededFromClock());
    FillImageAtStartUp(*image_, *random_);
    PackageReady = false;
    PortReady = false;
    builder_->hex.data.fill(0xFFFF);
    builder_->hex.config.fill(0xFFFF);
    PortSettings =
        options_.portName.value_or(std::string(DefaultPortName)) + ":" + std::string(DefaultLineSettings);
    LoadLanguage(options_.languageCode);
    RemoveBuildCommandUnlessHexFolder();
    if (OpenPort()) {
        BtnCfg->setText(QString::fromStdString(SplitPortSettings(PortSettings).name));
        PortReady = true;
    } else {
        BtnCfg->setText(QString::fromLatin1(UnknownPortCaption));
        PortReady = false;
    }
    ApplySendRule();
}

TProgZVF::~TProgZVF() {
    if (UploadThreadHandle.joinable()) UploadThreadHandle.join();
}

void TProgZVF::UseForms(TSetPortDlg& setPortDlg, TInfoF& infoF, TWFile& wFile) {
    setPortDlg_ = &setPortDlg;
    infoF_ = &infoF;
    wFile_ = &wFile;
    if (!portChooserTitle_.isEmpty()) setPortDlg_->setWindowTitle(portChooserTitle_);
}

void TProgZVF::CreateControls() {
    setObjectName(QStringLiteral("ProgZVF"));
    setWindowTitle(QStringLiteral("Programovanie kotla"));
    setFont(ArialFont(13, true));

    auto* client = new QWidget(this);
    client->setFixedSize(271, 128);
    setCentralWidget(client);

    auto button = [client](const char* name, const char* caption, int top) {
        auto* b = new QPushButton(QString::fromUtf8(caption), client);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(144, top, 121, 33);
        return b;
    };
    BtnCfg = button("BtnCfg", "COMX", 8);
    BtnVysli = button("BtnVysli", "Vyšli", 48);
    Button2 = button("Button2", "Koniec", 88);
    connect(BtnCfg, &QPushButton::clicked, this, &TProgZVF::BtnCfgClick);
    connect(BtnVysli, &QPushButton::clicked, this, &TProgZVF::BtnVysliClick);
    connect(Button2, &QPushButton::clicked, this, &TProgZVF::Button2Click);
    setTabOrder(BtnCfg, BtnVysli);
    setTabOrder(BtnVysli, Button2);
    // Button2 is the window's cancel button.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, Button2, &QPushButton::click);

    CreateMenu();

    auto label = [](auto* l, const char* name, int top, int height, const QColor& colour) {
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(8, top, 129, height);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        SetTextColour(*l, colour);
        return l;
    };
    TxtMeno = label(new ClickableLabel(client), "TxtMeno", 8, 16, ClBlue);
    TxtStav = label(new QLabel(client), "TxtStav", 32, 16, ClRed);
    TxtL = label(new QLabel(client), "TxtL", 56, 17, ClBlue);
    connect(TxtMeno, &ClickableLabel::clicked, this, &TProgZVF::BtnCfgClick);

    MakeFixedWindow(*this, 271, 128 + MainMenu1->sizeHint().height());
    move(594, 295);
}

void TProgZVF::CreateMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // Menus keep the system's menu font, as they always did, not the window's bold one.
    QFont menuFont = QApplication::font("QMenuBar");
    menuFont.setResolveMask(QFont::AllPropertiesResolved);
    MainMenu1->setFont(menuFont);

    Sbor1 = MainMenu1->addMenu(QStringLiteral("&Súbor"));
    Sbor1->setObjectName(QStringLiteral("Sbor1"));
    Sbor1->menuAction()->setObjectName(QStringLiteral("Sbor1"));
    Sbor1->setFont(menuFont);
    Natiahni1 = Sbor1->addAction(QStringLiteral("Natiahni"));
    Natiahni1->setObjectName(QStringLiteral("Natiahni1"));
    Preloz1 = Sbor1->addAction(QStringLiteral("Prelož"));
    Preloz1->setObjectName(QStringLiteral("Preloz1"));
    Jazyk1 = MainMenu1->addAction(QStringLiteral("Jazyk"));
    Jazyk1->setObjectName(QStringLiteral("Jazyk1"));
    Info1 = MainMenu1->addAction(QStringLiteral("Info"));
    Info1->setObjectName(QStringLiteral("Info1"));

    connect(Natiahni1, &QAction::triggered, this, &TProgZVF::Sbor1Click);
    connect(Preloz1, &QAction::triggered, this, &TProgZVF::Preloz1Click);
    connect(Jazyk1, &QAction::triggered, this, &TProgZVF::Jazyk1Click);
    connect(Info1, &QAction::triggered, this, &TProgZVF::Info1Click);
}

// The build command is offered only where its HEX files are: a file or folder "Hex ZEO" (any case).
void TProgZVF::RemoveBuildCommandUnlessHexFolder() {
    if (FindIgnoringCase(".", std::string(HexFolderName))) return;
    QMenu* first = MainMenu1->actions().value(0)->menu();
    const auto items = first->actions();
    if (items.size() < 2) return;
    QAction* item = items[1];
    first->removeAction(item);
    if (item == Preloz1) Preloz1 = nullptr;
    delete item;
}

QString TProgZVF::Message(int slot) const {
    return FromCp1250(messages_.Text(slot));
}

void TProgZVF::LoadLanguage(std::string_view code) {
    if (!zv::LoadLanguage(messages_, code)) return;
    setWindowTitle(Message(MsgMainCaption));
    BtnVysli->setText(Message(MsgSendButton));
    Button2->setText(Message(MsgExitButton));
    portChooserTitle_ = Message(MsgPortChooserCaption);
    if (setPortDlg_ != nullptr) setPortDlg_->setWindowTitle(portChooserTitle_);
    // The menu is addressed by position; the second item of the first menu may be gone.
    const auto menus = MainMenu1->actions();
    menus.value(0)->setText(Message(MsgFileMenu));
    const auto items = menus.value(0)->menu()->actions();
    items.value(0)->setText(Message(MsgLoadItem));
    if (items.size() > 1) items[1]->setText(Message(MsgBuildItem));
    menus.value(1)->setText(Message(MsgLanguageMenu));
    menus.value(2)->setText(Message(MsgInfoMenu));
}

bool TProgZVF::OpenPort() {
    const PortSpec port = SplitPortSettings(PortSettings);
    PortOpen open = OpenSerialPort(port.device, port.settings);
    // A device that opened but refused its settings stays held until the next reopen closes it.
    PortHandle = std::move(open.port);
    return open.error == PortError::None && PortHandle != nullptr;
}

void TProgZVF::ClosePort() {
    if (PortHandle == nullptr) return;
    PortHandle->Flush();
    PortHandle.reset();
}

void TProgZVF::ApplySendRule() {
    BtnVysli->setEnabled(PortReady && PackageReady);
}

// While an upload runs, the commands that would change what it sends or the port it sends through are
// refused; Send stays enabled and ignores clicks.
void TProgZVF::EnableCommands(bool enabled) {
    for (QAction* item : {Natiahni1, Preloz1, Jazyk1}) {
        if (item != nullptr) item->setEnabled(enabled);
    }
    BtnCfg->setEnabled(enabled);
}

void TProgZVF::BtnCfgClick() {
    if (UploadRunning() || setPortDlg_ == nullptr) return;
    if (setPortDlg_->exec() != QDialog::Accepted) return;
    const std::string name = setPortDlg_->PortName();
    if (name.empty()) return;
    ClosePort();
    PortSettings = name + ":" + std::string(ChosenPortLineSettings);
    PortReady = OpenPort();
    BtnCfg->setText(PortReady ? QString::fromStdString(name) : QString::fromLatin1(UnknownPortCaption));
    ApplySendRule();
}

void TProgZVF::Button2Click() {
    close();
}

void TProgZVF::Info1Click() {
    if (infoF_ != nullptr) infoF_->exec();
}

// "Natiahni": silent whatever happens; only the Send button tells.
void TProgZVF::Sbor1Click() {
    if (UploadRunning()) return;
    const auto file = dialogs_.OpenFile(this, Nacitaj);
    if (!file) return;
    InputFile in;
    if (!in.Open(*file)) return;
    PackageReady = LoadPackage(in, *image_, *directory_).Ready();
    ApplySendRule();
}

void TProgZVF::Preloz1Click() {
    if (UploadRunning()) return;
    BuildPaths paths;
    paths.iniFile = BuilderIniPath(options_.executable);
    const BuildReport report = BuildPackage(paths, *image_, *directory_, *builder_, *random_);
    if (report.status == BuildStatus::CannotCreate) return;
    if (report.status == BuildStatus::HexFault && report.fault) {
        FatalStop(QString::fromStdString(report.fault->text));
        return;
    }
    // The image now holds the scrambled forms; the new package has to be loaded before it can be sent.
    PackageReady = false;
    ApplySendRule();
}

// A faulty HEX file ends the program: the Dorvat is told the session is over, the user sees why.
void TProgZVF::FatalStop(const QString& text) {
    if (PortHandle != nullptr) {
        FrameLink link(PortHandle.get());
        link.SendEndFrame();
    }
    dialogs_.MessageBox(nullptr, text, QStringLiteral("Error"), BoxIcon::Error);
    dialogs_.EndProgram(1);
}

void TProgZVF::Jazyk1Click() {
    if (UploadRunning() || wFile_ == nullptr) return;
    const std::vector<LanguageEntry> entries = ListLanguages(".");
    QStringList rows;
    for (const LanguageEntry& entry : entries)
        rows << FromCp1250(entry.row);
    wFile_->ChoiceIndex = -1;
    wFile_->TitleText = Message(MsgLanguageChooserCaption);
    wFile_->Choices = &rows;
    const int result = wFile_->exec();
    wFile_->Choices = nullptr;
    const int chosen = wFile_->ChoiceIndex;
    if (result != QDialog::Accepted || chosen < 0 || chosen >= static_cast<int>(entries.size())) return;
    if (const auto code =
            LanguageCodeOf(entries[static_cast<std::size_t>(chosen)].path.filename().string())) {
        LoadLanguage(*code);
    }
}

void TProgZVF::BtnVysliClick() {
    if (UploadThreadHandle.joinable()) return;
    // The texts are taken now, so that the upload never reads the table while the window could change it.
    UploadTexts texts{Cp1250ToUtf8(messages_.Text(MsgSendingState)),
                      Cp1250ToUtf8(messages_.Text(MsgRefusedText)),
                      Cp1250ToUtf8(messages_.Text(MsgRefusedCaption))};
    EnableCommands(false);
    try {
        UploadThreadHandle = std::thread(&TProgZVF::UploadThread, this, std::move(texts));
    } catch (const std::system_error&) {
        EnableCommands(true);
    }
}

// On the upload's own thread: nothing here touches a widget.
void TProgZVF::UploadThread(UploadTexts texts) {
    ClosePort();
    // A port that does not open shows up as a Dorvat that does not answer.
    OpenPort();
    FrameLink link(PortHandle.get());
    WindowUploadReport report(
        this, [this](const QString& title, const QString& state) { ShowSendingSlot(title, state); },
        [this](const UploadResult& result) { UploadEnded(result); });
    RunUpload(link, *image_, *directory_, *imageCopy_, texts, report);
}

void TProgZVF::ShowSendingSlot(const QString& title, const QString& state) {
    SetTextColour(*TxtMeno, ClBlue);
    TxtMeno->setText(title);
    SetTextColour(*TxtStav, ClRed);
    TxtStav->setText(state);
}

void TProgZVF::UploadEnded(const UploadResult& result) {
    if (UploadThreadHandle.joinable()) UploadThreadHandle.join();
    if (result.outcome == UploadOutcome::Done) {
        TxtMeno->clear();
        SetTextColour(*TxtStav, ClBlack);
        TxtStav->clear();
    } else {
        // A failed upload leaves its labels as they were, so the user sees where it stopped.
        dialogs_.MessageBox(this, FromUtf8(result.boxText), FromUtf8(result.boxCaption), BoxIcon::None);
    }
    EnableCommands(true);
}

}  // namespace zv
