// The main window: start-up state, the Send rule, loading, the language captions, the build command.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "app/StartOptions.h"
#include "image/PackageFile.h"
#include "platform/File.h"
#include "signature/Signature.h"
#include "tests/GuiSupport.h"

namespace zv::test {
namespace {

// Flattens the menu bar into one list: each top entry's text, followed by its items indented two
// spaces. A top entry without items, such as Jazyk or Info here, stands alone.
QStringList MenuTexts(QWidget& window) {
    QStringList texts;
    for (QAction* menu : Control<QMenuBar>(window, "MainMenu1")->actions()) {
        texts << menu->text();
        if (menu->menu() != nullptr) {
            for (QAction* item : menu->menu()->actions())
                texts << "  " + item->text();
        }
    }
    return texts;
}

// Opens the port chooser through BtnCfg and cancels it; the caption it had while shown.
QString ShownPortChooserTitle(Forms& forms) {
    // The caption is captured inside the callback, while the chooser is open, and the chooser is
    // rejected at once. An empty result means it never opened.
    QString title;
    WhenModalShown(*forms.SetPortDlg, [&] {
        title = forms.SetPortDlg->windowTitle();
        forms.SetPortDlg->reject();
    });
    QTest::mouseClick(Control<QPushButton>(*forms.ProgZVF, "BtnCfg"), Qt::LeftButton);
    return title;
}

QColor TextColour(QWidget& widget) {
    // WindowText is the palette role that a QLabel paints its text with, so it gives the label's
    // text colour.
    return widget.palette().color(QPalette::WindowText);
}

// The start-up state has no language file and a port that does not exist. The table's empty colour
// for buttons is never compared, because colour is checked only for labels. Every label starts
// empty and centred horizontally.
TEST(GuiStartUp, ShowsTheFormAsDescribed) {
    Workspace workspace;
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs);
    QtProgZVF& window = *forms.ProgZVF;

    EXPECT_EQ(window.objectName(), "ProgZVF");
    EXPECT_EQ(window.windowTitle(), "Programovanie kotla");
    EXPECT_EQ(window.centralWidget()->size(), QSize(271, 128));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed border";
    EXPECT_EQ(window.pos(), QPoint(594, 295));
    // Neither a minimise nor a maximise button is offered.
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    const QFontInfo font(window.font());
    EXPECT_EQ(font.family(), "Liberation Sans");
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_TRUE(font.bold());

    struct ControlCase {
        const char* name;
        QRect geometry;
        QString text;
        QColor colour;
    };
    const std::vector<ControlCase> controls = {
        {"BtnCfg", {144, 8, 121, 33}, "COM ????", {}},
        {"BtnVysli", {144, 48, 121, 33}, "Vyšli", {}},
        {"Button2", {144, 88, 121, 33}, "Koniec", {}},
        {"TxtMeno", {8, 8, 129, 16}, "", QColor(0, 0, 255)},
        {"TxtStav", {8, 32, 129, 16}, "", QColor(255, 0, 0)},
        {"TxtL", {8, 56, 129, 17}, "", QColor(0, 0, 255)},
    };
    for (const ControlCase& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* control = Control<QWidget>(window, c.name);
        // ASSERT stops the test on a missing control, because the lines after it would use a null
        // pointer.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), c.geometry);
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            EXPECT_EQ(button->text(), c.text);
        }
        if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_EQ(label->text(), c.text);
            EXPECT_EQ(TextColour(*label), c.colour);
            EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        }
    }
    auto* btnCfg = Control<QPushButton>(window, "BtnCfg");
    auto* btnVysli = Control<QPushButton>(window, "BtnVysli");
    auto* button2 = Control<QPushButton>(window, "Button2");
    EXPECT_EQ(NextTabStop(*btnCfg), btnVysli);
    EXPECT_EQ(NextTabStop(*btnVysli), button2);
    EXPECT_EQ(MenuTexts(window), QStringList({"&Súbor", "  Natiahni", "Jazyk", "Info"}));
}

// Before anything is loaded, no package and no port are ready, Send is disabled, every slot's mark
// is 0 and both hex buffers hold 0xFFFF in every word. ASSERT in the buffer loops stops at the
// first wrong word instead of reporting each of them.
TEST(GuiStartUp, LeavesImageFlagsAndBuffersAsDescribed) {
    Workspace workspace;
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs);
    const QtProgZVF& window = *forms.ProgZVF;

    EXPECT_FALSE(window.Logic().PackageReady);
    EXPECT_FALSE(window.Logic().PortReady);
    EXPECT_FALSE(Control<QPushButton>(*forms.ProgZVF, "BtnVysli")->isEnabled());
    for (int slot = 0; slot < SlotCount; ++slot)
        EXPECT_EQ(window.Logic().Image().headerRegion[slot].mark, 0) << "slot " << slot;
    for (std::uint16_t word : window.Logic().Builder().hex.data)
        ASSERT_EQ(word, 0xFFFF);
    for (std::uint16_t word : window.Logic().Builder().hex.config)
        ASSERT_EQ(word, 0xFFFF);
    // No language file: the table holds the placeholders and the captions stay built in.
    EXPECT_EQ(window.Logic().Messages().Text(MsgSendingState), "011 ??TEXT??");
    // The port name is kept in the settings text even though the port could not be opened.
    EXPECT_EQ(window.Logic().PortSettingsText(), (workspace / "no-such-tty").string() + ":115200,n,8,1");
}

// With no port option and no saved setting, COM1 is used as the name.
TEST(GuiStartUp, DefaultPortIsCom1) {
    Workspace workspace;
    ScriptedDialogs dialogs;
    StartOptions options = OptionsFor(workspace, std::nullopt);
    Forms forms = CreateForms(options, dialogs);
    EXPECT_EQ(forms.ProgZVF->Logic().PortSettingsText(), "COM1:115200,n,8,1");
}

// The simulator is named three ways: by its own path, through a link whose name contains colons,
// and through that link followed by ":" and settings. The caption always equals name, so the
// colons inside the link's name are kept and only the trailing settings part is split off. Send
// stays disabled because no package is loaded.
TEST(GuiStartUp, OpensThePortNamedOnTheCommandLine) {
    struct Case {
        std::string link;      // a name for the simulator's line in the workspace, empty: its own path
        std::string settings;  // appended after ':' when not empty
    };
    for (const Case& c : {Case{"", ""}, Case{"pci-0000:00:14.0-usb-0:2:1.0-port0", ""},
                          Case{"pci-0000:00:14.0-usb-0:2:1.0-port0", "115200,n,8,1"}}) {
        SCOPED_TRACE(c.link + ":" + c.settings);
        Workspace workspace;
        RunningSim sim;
        std::string name = sim.Path();
        if (!c.link.empty()) {
            std::filesystem::create_symlink(sim.Path(), workspace / c.link);
            name = (workspace / c.link).string();
        }
        ScriptedDialogs dialogs;
        Forms forms =
            CreateForms(OptionsFor(workspace, c.settings.empty() ? name : name + ":" + c.settings), dialogs);
        EXPECT_TRUE(forms.ProgZVF->Logic().PortReady);
        EXPECT_EQ(Control<QPushButton>(*forms.ProgZVF, "BtnCfg")->text(), QString::fromStdString(name));
        EXPECT_FALSE(Control<QPushButton>(*forms.ProgZVF, "BtnVysli")->isEnabled());
    }
}

// The port confirmed in the port chooser opens at the next start without --port; what cannot be used is
// passed over for COM1, and a port that is gone shows "COM ????".
TEST(GuiStartUp, OpensThePortConfirmedInTheLastRun) {
    Workspace workspace;
    RunningSim sim;
    std::filesystem::create_directory(workspace / "dev");
    std::filesystem::create_symlink(sim.Path(), workspace / "dev" / "ttyUSB0");
    const std::string adapter = (workspace / "dev" / "ttyUSB0").string();
    const WindowSetting ports{PortListRoots{workspace / "dev", workspace / "sys"}};
    {
        ScriptedDialogs dialogs;
        Forms forms = CreateForms(OptionsFor(workspace, std::nullopt), dialogs, ports);
        auto* list = Control<QListWidget>(*forms.SetPortDlg, "LB");
        WhenModalShown(*forms.SetPortDlg, [&] {
            ClickRow(*list, 0);
            QTest::mouseClick(Control<QPushButton>(*forms.SetPortDlg, "OKBtn"), Qt::LeftButton);
        });
        QTest::mouseClick(Control<QPushButton>(*forms.ProgZVF, "BtnCfg"), Qt::LeftButton);
        ASSERT_TRUE(forms.ProgZVF->Logic().PortReady);
    }
    struct Case {
        const char* name;
        std::string settingsFile;  // empty: as the run above left it
        QString caption;
        std::string portSettings;
    };
    // The cases run in order, and the first must stay first, because it relies on the file as the
    // block above left it, while the later cases overwrite that file.
    const std::vector<Case> cases = {
        {"the adapter chosen in the last run", "", QString::fromStdString(adapter),
         adapter + ":115200,n,8,1"},
        {"a port that is gone", "port=" + (workspace / "dev" / "ttyUSB7").string() + "\n", "COM ????",
         (workspace / "dev" / "ttyUSB7").string() + ":115200,n,8,1"},
        {"a damaged file", std::string("\0\0\x01port", 7), "", "COM1:115200,n,8,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.settingsFile.empty()) WriteFile(workspace.SettingsFolder() / "settings.ini", c.settingsFile);
        ScriptedDialogs dialogs;
        Forms forms = CreateForms(OptionsFor(workspace, std::nullopt), dialogs, ports);
        EXPECT_EQ(forms.ProgZVF->Logic().PortSettingsText(), c.portSettings);
        if (!c.caption.isEmpty()) {
            EXPECT_EQ(Control<QPushButton>(*forms.ProgZVF, "BtnCfg")->text(), c.caption);
        }
        // None of the three cases, not even the damaged file or the missing port, shows a message
        // box.
        EXPECT_TRUE(dialogs.Boxes().empty());
    }
}

// Preloz1 exists only when an entry named "Hex ZEO" is in the workspace. A folder or a file
// counts, in any letter case, but "Hex" alone does not. The menu list checked with it shows where
// the item appears.
TEST(GuiStartUp, OffersTheBuildCommandOnlyBesideHexZeo) {
    struct Case {
        const char* name;
        std::function<void(const Workspace&)> prepare;
        bool offered;
    };
    const std::vector<Case> cases = {
        {"nothing", [](const Workspace&) {}, false},
        {"folder", [](const Workspace& w) { std::filesystem::create_directory(w / "Hex ZEO"); }, true},
        {"file", [](const Workspace& w) { WriteFile(w / "Hex ZEO", "x"); }, true},
        {"folder in other case", [](const Workspace& w) { std::filesystem::create_directory(w / "hex zeo"); },
         true},
        {"other name", [](const Workspace& w) { std::filesystem::create_directory(w / "Hex"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        c.prepare(workspace);
        ScriptedDialogs dialogs;
        Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs);
        EXPECT_EQ(forms.ProgZVF->findChild<QAction*>("Preloz1") != nullptr, c.offered);
        const QStringList expected = c.offered
                                         ? QStringList({"&Súbor", "  Natiahni", "  Prelož", "Jazyk", "Info"})
                                         : QStringList({"&Súbor", "  Natiahni", "Jazyk", "Info"});
        EXPECT_EQ(MenuTexts(*forms.ProgZVF), expected);
    }
}

// The first free argument is the language code, and later ones are ignored, so "de", "en" gives
// de. --port takes its name either after '=' or as the next argument, and a name containing colons
// is kept whole. After "--", even "-x" is taken as the language. The executable path is passed
// through unchanged.
TEST(GuiStartUp, TakesTheLanguageAndPortFromTheArguments) {
    struct Case {
        std::vector<std::string> arguments;
        std::string code;
        std::optional<std::string> port;
    };
    const std::vector<Case> cases = {
        {{}, "", std::nullopt},
        {{"en"}, "en", std::nullopt},
        {{"--port=/dev/pts/7", "de", "en"}, "de", "/dev/pts/7"},
        {{"--port", "/dev/ttyUSB0"}, "", "/dev/ttyUSB0"},
        {{"cs", "--port", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"},
         "cs",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"},
        {{"--port=COM3"}, "", "COM3"},
        {{"--", "-x"}, "-x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const StartCommand command = ParseStartCommand(c.arguments, "/opt/progzv");
        ASSERT_EQ(command.action, StartAction::Run) << command.text;
        EXPECT_EQ(command.options.languageCode, c.code);
        EXPECT_EQ(command.options.portName, c.port);
        EXPECT_EQ(command.options.executable, "/opt/progzv");
    }
}

// text holds what the program would print, and each case checks only that the given piece appears
// in it. --version wins even after a language code. For "/port" the piece is "", which find always
// locates, so only the Run action is really checked there.
TEST(GuiStartUp, AnswersHelpVersionAndUsageErrors) {
    struct Case {
        std::vector<std::string> arguments;
        StartAction action;
        std::string text;  // a line of it
    };
    const std::vector<Case> cases = {
        {{"--version"}, StartAction::Version, "progzv 2.00.0.001\n"},
        {{"en", "--version"}, StartAction::Version, "progzv 2.00.0.001\n"},
        {{"-h"}, StartAction::Help, "\nUsage: progzv [OPTIONS] [LANGUAGE...]\n"},
        {{"--help"}, StartAction::Help, "\n  --port NAME "},
        {{"--verbose", "cs"},
         StartAction::Usage,
         "progzv: The following argument was not expected: --verbose\nRun 'progzv --help' for usage.\n"},
        {{"--port"}, StartAction::Usage, "progzv: --port: 1 required NAME missing\n"},
        {{"/port"}, StartAction::Run, ""},  // a path, never a Windows-style option
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const StartCommand command = ParseStartCommand(c.arguments, "/opt/progzv");
        EXPECT_EQ(command.action, c.action);
        EXPECT_NE(command.text.find(c.text), std::string::npos) << command.text;
    }
}

TEST(GuiStartUp, EscClosesTheWindow) {
    Workspace workspace;
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs);
    // The window is shown and exposed first, so that the key event reaches a visible window; the
    // check then waits rather than reading visibility at once.
    forms.ProgZVF->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(forms.ProgZVF.get()));
    QTest::keyClick(forms.ProgZVF.get(), Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return !forms.ProgZVF->isVisible(); }));
}

// The maker's public key beside the executable: a package loads only when its signature holds for it.
TEST(GuiSendRule, RefusesAPackageWhoseSignatureDoesNotHold) {
    // The steps run in order on one window and share files, so each step starts from the state
    // that the previous one left.
    const std::filesystem::path keys = std::filesystem::path(ZV_SOURCE_DIR) / "tests" / "data" / "signature";
    auto keyText = [&](const char* name) {
        const auto bytes = ReadFile(keys / name);
        return std::string(bytes.begin(), bytes.end());
    };
    Workspace workspace;
    const Package package = DemoPackage();
    const auto file = workspace / "Fw_Zv410k.bin";
    WritePackageFile(package, file);
    const auto bytes = ReadFile(file);
    // Every signature is made over the bytes read once above. The package file is never rewritten,
    // so the only thing a step changes is the key, the signature file or the trusted key.
    const auto sign = [&](const char* key) {
        const SignatureMade made = SignBytes(bytes, keyText(key));
        ASSERT_TRUE(made.Ok()) << made.error;
        WriteFile(workspace / "Fw_Zv410k.bin.sig", made.der);
    };
    struct Step {
        const char* name;
        std::function<void()> arrange;
        std::string language;  // "": none
        bool packageReady;
        QString box;  // the box's first line; empty: no box
        QString caption;
    };
    const QString slovak = "Balík nie je podpísaný výrobcom, nemožno ho vyslať!";
    const QString unusableKey = "Dôveryhodný kľúč progzv.pub je nepoužiteľný, balík nemožno vyslať!";
    const std::vector<Step> steps = {
        {"signed by the maker", [&] { sign("p256.key"); }, "sk", true, {}, {}},
        {"signed with another key", [&] { sign("other-p256.key"); }, "sk", false, slovak, "Chyba"},
        {"the maker's signature again", [&] { sign("p256.key"); }, "sk", true, {}, {}},
        {"no signature", [&] { std::filesystem::remove(workspace / "Fw_Zv410k.bin.sig"); }, "sk", false,
         slovak, "Chyba"},
        {"an empty signature, English", [&] { WriteFile(workspace / "Fw_Zv410k.bin.sig", ""); }, "en", false,
         "The package is not signed by the maker; it cannot be sent!", "Error"},
        {"no language file: the built-in Slovak text", [&] { sign("other-p256.key"); }, "xx", false, slovak,
         "Chyba"},
        {"the trusted key is a private key by mistake",
         [&] {
             sign("p256.key");
             WriteFile(workspace / "progzv.pub", keyText("p256.key"));
         },
         "sk", false, unusableKey, "Chyba"},
        {"no trusted key: as before",
         [&] { std::filesystem::remove(workspace / "progzv.pub"); },
         "sk",
         true,
         {},
         {}},
    };
    // The step lambdas run only in the loop, so these files exist before the first step.
    // progzv.pub starts as the maker's public key.
    workspace.AddShippedLanguages();
    WriteFile(workspace / "progzv.pub", keyText("p256.pub"));
    RunningSim sim;
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, sim.Path()), dialogs);
    QtProgZVF& window = *forms.ProgZVF;
    auto* send = Control<QPushButton>(window, "BtnVysli");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.arrange();
        // Each step loads its language before loading the package, so the box comes in that
        // language; "xx" has no file, so the built-in Slovak text appears.
        window.Logic().LoadLanguage(step.language);
        // Boxes are counted before loading, so each step's check sees only the boxes that step
        // caused.
        const std::size_t boxes = dialogs.Boxes().size();
        // Scripts the file that the open-file dialog raised by Natiahni1 will return.
        dialogs.AnswerOpenFile(file);
        Control<QAction>(window, "Natiahni1")->trigger();
        EXPECT_EQ(window.Logic().PackageReady, step.packageReady);
        EXPECT_EQ(send->isEnabled(), step.packageReady);
        if (step.box.isEmpty()) {
            EXPECT_EQ(dialogs.Boxes().size(), boxes);
        } else {
            ASSERT_EQ(dialogs.Boxes().size(), boxes + 1);
            // Only the box text's first line is compared.
            EXPECT_EQ(dialogs.Boxes().back().text.section('\n', 0, 0), step.box);
            EXPECT_EQ(dialogs.Boxes().back().caption, step.caption);
        }
    }
}

// Send needs both a loaded package and an open port. The package alone leaves Send disabled, and
// choosing a port later enables it without loading again.
TEST(GuiSendRule, FollowsAPortChosenLater) {
    Workspace workspace;
    const Package package = DemoPackage();
    WritePackageFile(package, workspace / "good.bin");
    RunningSim sim;
    std::filesystem::create_directory(workspace / "dev");
    std::filesystem::create_symlink(sim.Path(), workspace / "dev" / "ttyUSB0");
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs,
                              WindowSetting{PortListRoots{workspace / "dev", workspace / "sys"}});
    QtProgZVF& window = *forms.ProgZVF;
    auto* send = Control<QPushButton>(window, "BtnVysli");

    dialogs.AnswerOpenFile(workspace / "good.bin");
    Control<QAction>(window, "Natiahni1")->trigger();
    EXPECT_TRUE(window.Logic().PackageReady);
    EXPECT_FALSE(send->isEnabled()) << "no port yet";

    auto* list = Control<QListWidget>(*forms.SetPortDlg, "LB");
    WhenModalShown(*forms.SetPortDlg, [&] {
        ClickRow(*list, 0);
        QTest::mouseClick(Control<QPushButton>(*forms.SetPortDlg, "OKBtn"), Qt::LeftButton);
    });
    QTest::mouseClick(Control<QPushButton>(window, "BtnCfg"), Qt::LeftButton);
    EXPECT_TRUE(window.Logic().PortReady);
    EXPECT_TRUE(send->isEnabled());
}

TEST(GuiLanguage, SwitchSetsTheCaptionsAndThePortChoosersTitle) {
    Workspace workspace;
    workspace.AddShippedLanguages();
    std::filesystem::create_directory(workspace / "Hex ZEO");
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string(), "en"), dialogs);
    QtProgZVF& window = *forms.ProgZVF;
    EXPECT_EQ(window.windowTitle(), "Boiler programming");
    EXPECT_EQ(ShownPortChooserTitle(forms), "Communication port settings");
    EXPECT_EQ(MenuTexts(window), QStringList({"&File", "  Load", "  Build", "Language", "Info"}));

    auto* rows = Control<QListWidget>(*forms.WFile, "Zoznam");
    WhenModalShown(*forms.WFile, [&] {
        const auto found = rows->findItems("Deutsch", Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        ClickRow(*rows, rows->row(found.front()));
        QTest::mouseClick(Control<QPushButton>(*forms.WFile, "BtnOk"), Qt::LeftButton);
    });
    Control<QAction>(window, "Jazyk1")->trigger();

    EXPECT_EQ(window.windowTitle(), "Kesselprogrammierung");
    EXPECT_EQ(Control<QPushButton>(window, "BtnVysli")->text(), "Senden");
    EXPECT_EQ(Control<QPushButton>(window, "Button2")->text(), "Beenden");
    EXPECT_EQ(ShownPortChooserTitle(forms), "Einstellung der Schnittstelle");
    EXPECT_EQ(MenuTexts(window), QStringList({"&Datei", "  Laden", "  Übersetzen", "Sprache", "Info"}));
    EXPECT_EQ(Control<QPushButton>(window, "BtnCfg")->text(), "COM ????") << "not a language text";
}

TEST(GuiLanguage, SkipsTheBuildItemWhenItIsGone) {
    Workspace workspace;
    workspace.AddShippedLanguages();
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string(), "sk"), dialogs);
    // No "Hex ZEO" exists, so loading another language does not bring back a build item that was
    // never created.
    forms.ProgZVF->Logic().LoadLanguage("cs");
    EXPECT_EQ(forms.ProgZVF->windowTitle(), "Programování kotle");
    EXPECT_EQ(MenuTexts(*forms.ProgZVF), QStringList({"&Soubor", "  Načíst", "Jazyk", "Info"}));
}

// Loading "xx", which has no file, leaves the English captions and chooser title in place but
// resets the message table to its placeholders.
TEST(GuiLanguage, MissingFileKeepsTheCaptionsButNotTheTable) {
    Workspace workspace;
    workspace.AddShippedLanguages();
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string(), "en"), dialogs);
    forms.ProgZVF->Logic().LoadLanguage("xx");
    EXPECT_EQ(forms.ProgZVF->windowTitle(), "Boiler programming");
    EXPECT_EQ(ShownPortChooserTitle(forms), "Communication port settings");
    EXPECT_EQ(forms.ProgZVF->Logic().Messages().Text(MsgSendingState), "011 ??TEXT??");
}

// Where the file lacks a line, the built-in Slovak text stands in for it, never a placeholder.
TEST(GuiLanguage, LineMissingFromTheFileShowsTheBuiltInText) {
    Workspace workspace;
    workspace.WriteLanguage(
        "Zedaz_sk.lng",
        "Slovenčina\r\n[000] \"Kotol\"\r\n[006] \"Súbor\"\r\n[009] \"Jazyk\"\r\n[010] \"O programe\"\r\n");
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs);
    EXPECT_EQ(forms.ProgZVF->windowTitle(), "Kotol");
    EXPECT_EQ(MenuTexts(*forms.ProgZVF), QStringList({"Súbor", "  Natiahni", "Jazyk", "O programe"}));
    EXPECT_EQ(Control<QPushButton>(*forms.ProgZVF, "BtnVysli")->text(), "Vyšli");
}

// The maker works in the folder of "Hex ZEO" and keeps progzv.Ini there; the program lives elsewhere.
TEST(GuiBuild, TakesTheConfigurationFromTheWorkingFolder) {
    Workspace workspace;
    workspace.AddSamples();
    ScriptedDialogs dialogs;
    StartOptions options = OptionsFor(workspace, (workspace / "no-such-tty").string());
    // The executable is moved to a bin folder so that the build cannot find its configuration
    // beside the program, only in the workspace.
    options.executable = workspace / "bin" / "progzv";
    Forms forms = CreateForms(options, dialogs);
    Control<QAction>(*forms.ProgZVF, "Preloz1")->trigger();
    // The built package is read back from disk and must load with all four slots valid.
    InputFile in;
    ASSERT_TRUE(in.Open(workspace / "Fw_Zv410k.bin"));
    Package loaded;
    const PackageLoad load = LoadPackage(in, *loaded.image, *loaded.directory);
    EXPECT_TRUE(load.Ready()) << DescribeLoad(load);
    EXPECT_EQ(load.validSlots, 4);
}

// A build that wrote nothing keeps the previous package and says why in a box over the window, so the
// maker does not take the previous package for the new one.
TEST(GuiBuild, RefusedBuildKeepsThePreviousPackageAndSaysSo) {
    struct Case {
        const char* name;
        std::function<void(const Workspace&)> prepare;
        std::string language;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"no configuration, no language file",
         [](const Workspace& w) { std::filesystem::create_directory(w / "Hex ZEO"); }, "",
         "Konfiguráciu nemožno načítať, balík nebol vytvorený!"},
        {"no HEX files, in German",
         [](const Workspace& w) {
             w.AddSamples();
             w.AddShippedLanguages();
             std::filesystem::remove_all(w / "Hex ZEO");
             std::filesystem::create_directory(w / "Hex ZEO");
         },
         "de", "Kein Programm übersetzt; kein Paket erstellt!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        c.prepare(workspace);
        const Package package = DemoPackage();
        WritePackageFile(package, workspace / "Fw_Zv410k.bin");
        const auto before = ReadFile(workspace / "Fw_Zv410k.bin");
        ScriptedDialogs dialogs;
        Forms forms =
            CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string(), c.language), dialogs);
        Control<QAction>(*forms.ProgZVF, "Preloz1")->trigger();
        EXPECT_EQ(ReadFile(workspace / "Fw_Zv410k.bin"), before);
        ASSERT_EQ(dialogs.Boxes().size(), 1u);
        EXPECT_EQ(dialogs.Boxes()[0].text.section('\n', 0, 0), c.reason);
        EXPECT_EQ(dialogs.Boxes()[0].caption, c.language == "de" ? "Fehler" : "Chyba");
        EXPECT_EQ(dialogs.Boxes()[0].icon, BoxIcon::Error);
        EXPECT_FALSE(dialogs.ExitCode().has_value());
    }
}

// The program's own boxes belong to the window: children of it, modal to it alone, on its middle, so that
// none opens behind it.
TEST(GuiBoxes, StandOnTheMiddleOfTheWindowTheyConcern) {
    Workspace workspace;
    std::filesystem::create_directory(workspace / "Hex ZEO");
    // No ScriptedDialogs is passed, so the refusal opens a real QMessageBox that the timer below
    // can inspect.
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()));
    QtProgZVF& window = *forms.ProgZVF;
    window.show();
    // Off the screen's middle, where a box stands that no one placed, and away from its edges, where the
    // box would be moved back onto the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The window's centre is placed one third of the way across and down the screen, so that a box
    // centred on the screen would not also be centred on the window.
    window.move(screen.topLeft() + QPoint(screen.width() / 3, screen.height() / 3) -
                QPoint(window.frameGeometry().width() / 2, window.frameGeometry().height() / 2));
    bool seen = false;
    // A zero timer fires inside the modal box's own event loop, after the trigger below has opened
    // it.
    QTimer::singleShot(0, &window, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "the refusal's box";
        seen = true;
        EXPECT_EQ(box->parentWidget(), &window);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(box->text().startsWith("Konfiguráciu nemožno načítať")) << box->text().toStdString();
        const QPoint offset = box->frameGeometry().center() - window.frameGeometry().center();
        // Up to 2 pixels of total offset are allowed, to cover rounding when centring frames of
        // odd size.
        EXPECT_LE(offset.manhattanLength(), 2)
            << "the box's middle is " << offset.x() << ", " << offset.y() << " from the window's";
        // Accepting closes the box, so the trigger returns and seen can be checked.
        box->accept();
    });
    Control<QAction>(window, "Preloz1")->trigger();
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace zv::test
