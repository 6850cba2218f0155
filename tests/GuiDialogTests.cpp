// The port chooser, the language chooser and the about box.

#include <gtest/gtest.h>

#include <QAction>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <ctime>

#include <unistd.h>

#include "app/Info.h"
#include "platform/PseudoTerminal.h"
#include "tests/GuiSupport.h"
#include "tests/support/FakeAdapters.h"
#include "version/VersionResource.h"

namespace zv::test {
namespace {

// Collects every row's text in list order, so a test can compare everything a chooser showed with
// one QStringList in one assertion; an empty list gives an empty QStringList.
QStringList Rows(const QListWidget& list) {
    QStringList rows;
    for (int i = 0; i < list.count(); ++i)
        rows << list.item(i)->text();
    return rows;
}

// Pseudo-terminals standing in for serial adapters: dev/ttyUSBn links to their other sides.
class PortFolder {
public:
    // Only dev_ is created. sys_ is handed on through Roots() but never made, so the port lister
    // finds the links under dev_ and nothing under sys_.
    explicit PortFolder(const Workspace& workspace) : dev_(workspace / "dev"), sys_(workspace / "sys") {
        std::filesystem::create_directories(dev_);
    }
    // Closes the master side of each pseudo-terminal this folder opened. The links under dev_ are
    // not removed here.
    ~PortFolder() {
        for (const PseudoTerminal& pty : ptys_)
            ::close(pty.master);
    }
    // Copying is deleted because a copy would close the same master descriptors a second time in
    // its own destructor.
    PortFolder(const PortFolder&) = delete;
    PortFolder& operator=(const PortFolder&) = delete;

    // Opens a fresh pseudo-terminal and links dev_/name to its slave path. The master is kept in
    // ptys_ so the slave stays open for as long as the folder lives. Returns the link's path,
    // which is the name the chooser lists. If the terminal cannot be opened, this throws with the
    // opener's message before any link exists. create_symlink throws when the name already exists,
    // so each name can be added only once.
    std::string Add(const std::string& name) {
        std::string error;
        auto pty = OpenPseudoTerminal(&error);
        if (!pty) throw std::runtime_error(error);
        std::filesystem::create_symlink(pty->slavePath, dev_ / name);
        ptys_.push_back(*pty);
        return (dev_ / name).string();
    }
    // Links name to dev_/gone, which is never created, so the link has no target; the first test
    // adds one to show that such a link is not listed.
    std::string AddDangling(const std::string& name) {
        std::filesystem::create_symlink(dev_ / "gone", dev_ / name);
        return (dev_ / name).string();
    }
    // The two folders in which the window looks for ports; tests pass them through WindowSetting.
    PortListRoots Roots() const { return {dev_, sys_}; }

private:
    std::filesystem::path dev_;
    std::filesystem::path sys_;
    // Filled only by Add and emptied by nobody; the destructor walks it to close each master.
    std::vector<PseudoTerminal> ptys_;
};

// Opens the port chooser through BtnCfg and lets `act` answer it.
void ChoosePort(Forms& forms, const std::function<void(QListWidget&)>& act) {
    // The list is looked up before the click so that the callback already holds it when the dialog
    // opens modally.
    auto* list = Control<QListWidget>(*forms.SetPortDlg, "LB");
    // Registered before the click, because the click opens the dialog modally and the code after
    // the click runs only once act has answered it.
    WhenModalShown(*forms.SetPortDlg, [list, act] { act(*list); });
    QTest::mouseClick(Control<QPushButton>(*forms.ProgZVF, "BtnCfg"), Qt::LeftButton);
}

// The ports are added out of order (10 before 2), and ttyUSB1 is the port given to the program at
// start. A plain string sort would put ttyUSB10 before ttyUSB2 because '1' < '2'; natural order
// compares the numbers, 2 < 10. The dangling ttyUSB3 has no target and is left out as well.
TEST(GuiPortChooser, ListsTheFreePortsInNaturalOrder) {
    Workspace workspace;
    PortFolder ports(workspace);
    const std::string usb10 = ports.Add("ttyUSB10");
    const std::string usb2 = ports.Add("ttyUSB2");
    const std::string held = ports.Add("ttyUSB1");
    ports.AddDangling("ttyUSB3");
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, held), dialogs, WindowSetting{ports.Roots()});
    // Confirms that ttyUSB1 really was opened, so its absence from the list comes from the program
    // holding it and not from a failed open.
    ASSERT_TRUE(forms.ProgZVF->Logic().PortReady);

    QStringList shown;
    ChoosePort(forms, [&](QListWidget& list) {
        shown = Rows(list);
        // No row is preselected when the chooser opens.
        EXPECT_EQ(SelectedRow(list), -1);
        // Closes the chooser without a choice, so only the rows shown are under test.
        forms.SetPortDlg->reject();
    });
    EXPECT_EQ(shown, QStringList({QString::fromStdString(usb2), QString::fromStdString(usb10)}))
        << "the port the program holds is not free";
}

// A row names the port and what the system says it is; choosing it keeps the name alone.
TEST(GuiPortChooser, ShowsWhatEachPortIsAndKeepsItsName) {
    // The fake adapters give four devices. The expected rows show three forms: a port with a known
    // description gets " — " plus that description and its ids, a plain serial port shows only its
    // path, and an adapter with no description shows "USB" and its ids. Row 3 is the last one,
    // ttyUSB1. After OK, both the kept name and the button caption are the bare path, without the
    // description.
    Workspace workspace;
    FakeAdapters adapters;
    adapters.AddBareUsbAdapter();
    ScriptedDialogs dialogs;
    // The start port is a path that does not exist, so no port is held at start and every adapter
    // is offered.
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs,
                              WindowSetting{adapters.Roots()});
    QStringList shown;
    ChoosePort(forms, [&](QListWidget& list) {
        shown = Rows(list);
        ClickRow(list, 3);
        QTest::mouseClick(Control<QPushButton>(*forms.SetPortDlg, "OKBtn"), Qt::LeftButton);
    });
    const auto device = [&](const char* name) { return QString::fromStdString(adapters.Device(name)); };
    EXPECT_EQ(shown, QStringList({device("ttyACM0") + " — Arduino Uno (2341:0043)", device("ttyS0"),
                                  device("ttyUSB0") + " — FTDI FT232R USB UART (0403:6001)",
                                  device("ttyUSB1") + " — USB 1a86:7523"}));
    EXPECT_EQ(forms.SetPortDlg->PortName(), adapters.Device("ttyUSB1"));
    EXPECT_EQ(Control<QPushButton>(*forms.ProgZVF, "BtnCfg")->text(), device("ttyUSB1"));
    EXPECT_TRUE(forms.ProgZVF->Logic().PortReady);
}

// Both ways of confirming must open the port and give the same result: a single click on a row
// followed by OK, or a double click on the row.
TEST(GuiPortChooser, ConfirmedPortIsOpenedWithFixedSettings) {
    struct Case {
        const char* name;
        bool doubleClick;
    };
    for (const Case& c : {Case{"row and OK", false}, Case{"double click", true}}) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        PortFolder ports(workspace);
        const std::string port = ports.Add("ttyUSB0");
        ScriptedDialogs dialogs;
        Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs,
                                  WindowSetting{ports.Roots()});
        // Nothing is open before choosing, so the PortReady checked afterwards can only come from
        // the chooser.
        ASSERT_FALSE(forms.ProgZVF->Logic().PortReady);

        ChoosePort(forms, [&](QListWidget& list) {
            // The third argument makes ClickRow double-click, which confirms on its own; OK is
            // therefore clicked only in the single-click case.
            ClickRow(list, 0, c.doubleClick);
            if (!c.doubleClick)
                QTest::mouseClick(Control<QPushButton>(*forms.SetPortDlg, "OKBtn"), Qt::LeftButton);
        });
        EXPECT_EQ(forms.SetPortDlg->PortName(), port);
        EXPECT_TRUE(forms.ProgZVF->Logic().PortReady);
        EXPECT_EQ(Control<QPushButton>(*forms.ProgZVF, "BtnCfg")->text(), QString::fromStdString(port));
        // The port is opened at 115200 baud with no parity, eight data bits and one stop bit,
        // whichever way it was confirmed.
        EXPECT_EQ(forms.ProgZVF->Logic().PortSettingsText(), port + ":115200,n, 8, 1");
    }
}

// Three ways to leave the chooser without a confirmed row. In each of them the port held at start
// must stay open, with its caption and settings unchanged.
TEST(GuiPortChooser, NoConfirmedRowChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(Forms&)> answer;
    };
    // BitBtn1 is the button whose text is "Cancel", as ShowsTheFormAsDescribed asserts.
    const std::vector<Case> cases = {
        {"OK without a row",
         [](Forms& f) { QTest::mouseClick(Control<QPushButton>(*f.SetPortDlg, "OKBtn"), Qt::LeftButton); }},
        {"Cancel",
         [](Forms& f) { QTest::mouseClick(Control<QPushButton>(*f.SetPortDlg, "BitBtn1"), Qt::LeftButton); }},
        {"Esc", [](Forms& f) { QTest::keyClick(f.SetPortDlg, Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace workspace;
        PortFolder ports(workspace);
        // ttyUSB0 is held at start, so the chooser can offer only ttyUSB1; hence the count of 1
        // checked inside the callback.
        const std::string current = ports.Add("ttyUSB0");
        ports.Add("ttyUSB1");
        ScriptedDialogs dialogs;
        Forms forms = CreateForms(OptionsFor(workspace, current), dialogs, WindowSetting{ports.Roots()});
        auto* list = Control<QListWidget>(*forms.SetPortDlg, "LB");
        // The chooser must really have been shown: a dialog that never opened also changes nothing.
        bool shown = false;
        WhenModalShown(*forms.SetPortDlg, [&] {
            shown = true;
            EXPECT_EQ(list->count(), 1);
            c.answer(forms);
        });
        QTest::mouseClick(Control<QPushButton>(*forms.ProgZVF, "BtnCfg"), Qt::LeftButton);
        EXPECT_TRUE(shown);
        EXPECT_FALSE(forms.SetPortDlg->isVisible());
        // Every case, including OK clicked with no row selected, ends as Rejected and leaves
        // PortName empty.
        EXPECT_EQ(forms.SetPortDlg->result(), QDialog::Rejected);
        EXPECT_TRUE(forms.SetPortDlg->PortName().empty());
        EXPECT_TRUE(forms.ProgZVF->Logic().PortReady);
        EXPECT_EQ(Control<QPushButton>(*forms.ProgZVF, "BtnCfg")->text(), QString::fromStdString(current));
        EXPECT_EQ(forms.ProgZVF->Logic().PortSettingsText(), current + ":115200,n,8,1");
    }
}

// The label TxtMeno is a second way to open the chooser. No ports are added, and the dialog is
// rejected as soon as it is shown.
TEST(GuiPortChooser, OpensFromTheNameLabelToo) {
    Workspace workspace;
    ScriptedDialogs dialogs;
    PortFolder ports(workspace);
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs,
                              WindowSetting{ports.Roots()});
    bool shown = false;
    WhenModalShown(*forms.SetPortDlg, [&] {
        shown = true;
        forms.SetPortDlg->reject();
    });
    QTest::mouseClick(Control<QLabel>(*forms.ProgZVF, "TxtMeno"), Qt::LeftButton);
    EXPECT_TRUE(shown);
}

// Checks the dialog's fixed layout, colours and tab order. Equal minimum and maximum sizes mean
// the dialog cannot be resized.
TEST(GuiPortChooser, ShowsTheFormAsDescribed) {
    Workspace workspace;
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs);
    QtSetPortDlg& dlg = *forms.SetPortDlg;
    EXPECT_EQ(dlg.objectName(), "SetPortDlg");
    EXPECT_EQ(dlg.windowTitle(), "Nastavenie komunikačného portu");
    EXPECT_EQ(dlg.size(), QSize(356, 179));
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    // The list's rectangle, (24, 24) to (216, 160), lies inside the bevel's rectangle, (8, 8) to
    // (232, 168), and starts 16 pixels in from the bevel's left and top edges.
    EXPECT_EQ(Control<QWidget>(dlg, "Bevel1")->geometry(), QRect(8, 8, 225, 161));
    auto* list = Control<QListWidget>(dlg, "LB");
    EXPECT_EQ(list->geometry(), QRect(24, 24, 193, 137));
    EXPECT_EQ(list->palette().color(QPalette::Base), ClAqua);
    EXPECT_EQ(list->palette().color(QPalette::Text), ClBlue);
    EXPECT_EQ(Control<QPushButton>(dlg, "OKBtn")->geometry(), QRect(248, 8, 97, 33));
    EXPECT_EQ(Control<QPushButton>(dlg, "OKBtn")->text(), "OK");
    EXPECT_EQ(Control<QPushButton>(dlg, "BitBtn1")->geometry(), QRect(248, 56, 97, 33));
    EXPECT_EQ(Control<QPushButton>(dlg, "BitBtn1")->text(), "Cancel");
    // Tab moves from the list to OK and then to Cancel.
    EXPECT_EQ(NextTabStop(*list), Control<QPushButton>(dlg, "OKBtn"));
    EXPECT_EQ(NextTabStop(*Control<QPushButton>(dlg, "OKBtn")), Control<QPushButton>(dlg, "BitBtn1"));
}

// Opens the language chooser and lets `act` answer it; returns the rows it showed.
QStringList ChooseLanguage(Forms& forms, const std::function<void(QListWidget&)>& act) {
    // Zoznam is the list on the language chooser WFile.
    auto* list = Control<QListWidget>(*forms.WFile, "Zoznam");
    QStringList shown;
    // The rows are read and the empty selection is checked on entry, before act can select
    // anything. shown is filled only if the chooser really opened, so an empty result can also
    // mean it never appeared.
    WhenModalShown(*forms.WFile, [&] {
        shown = Rows(*list);
        EXPECT_EQ(SelectedRow(*list), -1);
        act(*list);
    });
    // Triggering Jazyk1 opens the chooser modally; shown is returned only after act has closed it.
    Control<QAction>(*forms.ProgZVF, "Jazyk1")->trigger();
    return shown;
}

// A single click selects the row and BtnOk confirms it. This must be called inside the modal
// callback, while WFile is open.
void ChooseRow(Forms& forms, QListWidget& list, int row) {
    ClickRow(list, row);
    QTest::mouseClick(Control<QPushButton>(*forms.WFile, "BtnOk"), Qt::LeftButton);
}

// Each case picks a row by the text of its file's first line, then checks which entry [000] became
// the window's caption. The code loaded is the part of the chosen file's name after the
// underscore, and the texts are read from Zedaz_<code>.lng. So choosing Texts_de.lng loads
// Zedaz_de.lng, and Nocode.lng loads nothing.
TEST(GuiLanguageChooser, OffersFirstLinesAndLoadsTheCodeOfTheName) {
    struct Case {
        const char* row;
        QString title;  // the main window's caption afterwards
    };
    const std::vector<Case> cases = {
        {"English", "Boiler programming"},     // Zedaz_en.Lng: en
        {"Deutsch?", "Kesselprogrammierung"},  // Texts_de.lng: de, from Zedaz_de.lng
        {"Nothing", "Kotol"},                  // Nocode.lng: no code, nothing loaded
        {"", "Kotol SK"},                      // Zedaz_sk.lng: an empty first line is a row too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Workspace workspace;
        workspace.WriteLanguage("Zedaz_en.Lng", "English\r\n[000] \"Boiler programming\"\r\n");
        workspace.WriteLanguage("Texts_de.lng", "Deutsch?\r\n[000] \"Not this one\"\r\n");
        workspace.WriteLanguage("Zedaz_de.lng", "Deutsch\n[000] \"Kesselprogrammierung\"\n");
        // Bare CR line ends also end the first line, since "Nothing" is offered as a row.
        workspace.WriteLanguage("Nocode.lng", "Nothing\r[000] \"Nothing at all\"\r");
        workspace.WriteLanguage("Broken_cs.lng", std::string(300, 'x'));
        workspace.WriteLanguage("Zedaz_sk.lng", "\r\n[000] \"Kotol SK\"\r\n");
        ScriptedDialogs dialogs;
        Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs);
        // Set by hand so that a choice that loads nothing can be seen: the caption simply stays as
        // set here.
        forms.ProgZVF->setWindowTitle("Kotol");

        const QStringList shown = ChooseLanguage(forms, [&](QListWidget& list) {
            // An exact match tells "Deutsch" and "Deutsch?" apart, and the assertion below
            // requires that the text names exactly one row.
            const auto found = list.findItems(Utf8(c.row), Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            ChooseRow(forms, list, list.row(found.front()));
        });
        // Name order, letter case ignored; the file without a line end is not offered.
        EXPECT_EQ(shown, QStringList({"Nothing", "Deutsch?", "Deutsch", "English", ""}));
        EXPECT_EQ(forms.ProgZVF->windowTitle(), c.title);
    }
}

// The shipped languages are installed and no code is given at start, so the first opening shows
// the Slovak texts. Choosing English there makes the second opening show English texts. The
// caption checked before either opening differs from both, so the chooser's texts are set when it
// opens.
TEST(GuiLanguageChooser, TakesItsTextsFromTheCurrentLanguage) {
    Workspace workspace;
    workspace.AddShippedLanguages();
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs);
    QtWFile& chooser = *forms.WFile;
    EXPECT_EQ(chooser.objectName(), "WFile");
    EXPECT_EQ(chooser.windowTitle(), "???????");
    EXPECT_EQ(chooser.pos(), QPoint(500, 114));
    EXPECT_EQ(Control<QWidget>(chooser, "Zoznam")->geometry(), QRect(16, 16, 209, 393));
    EXPECT_EQ(Control<QWidget>(chooser, "BtnZrus")->geometry(), QRect(16, 424, 89, 25));
    EXPECT_EQ(Control<QWidget>(chooser, "BtnOk")->geometry(), QRect(136, 424, 89, 25));
    EXPECT_EQ(NextTabStop(*Control<QWidget>(chooser, "Zoznam")), Control<QWidget>(chooser, "BtnZrus"));
    EXPECT_EQ(NextTabStop(*Control<QWidget>(chooser, "BtnZrus")), Control<QWidget>(chooser, "BtnOk"));

    struct Shown {
        QString title, ok, cancel;
    };
    // Captures the caption and both button texts on entry, before act can change the language.
    // Each Shown therefore holds the texts of the language in force when that opening began.
    auto open = [&](const std::function<void(QListWidget&)>& act) {
        Shown shown;
        ChooseLanguage(forms, [&](QListWidget& list) {
            shown = {chooser.windowTitle(), Control<QPushButton>(chooser, "BtnOk")->text(),
                     Control<QPushButton>(chooser, "BtnZrus")->text()};
            act(list);
        });
        return shown;
    };
    const Shown slovak = open([&](QListWidget& list) {
        ChooseRow(forms, list, list.row(list.findItems("English", Qt::MatchExactly).front()));
    });
    EXPECT_EQ(slovak.title, "Výber jazyka");
    EXPECT_EQ(slovak.ok, "&Áno");
    EXPECT_EQ(slovak.cancel, "&Zrušiť");
    // English here comes from the first opening's choice; Esc then closes the chooser without a
    // choice.
    const Shown english = open([&](QListWidget&) { QTest::keyClick(&chooser, Qt::Key_Escape); });
    EXPECT_EQ(english.title, "Choose a language");
    EXPECT_EQ(english.ok, "&Yes");
    EXPECT_EQ(english.cancel, "&Cancel");
    EXPECT_EQ(forms.ProgZVF->windowTitle(), "Boiler programming") << "Esc loads nothing";
}

// Without a language file the built-in Slovak texts stand in, never a placeholder.
TEST(GuiLanguageChooser, ShowsTheBuiltInTextsWithoutLanguageFiles) {
    // With no language files at all, the list is empty, OK can still be clicked, ChoiceIndex stays
    // -1, and the window keeps its built-in Slovak caption.
    Workspace workspace;
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs);
    QString title;
    QString ok;
    const QStringList shown = ChooseLanguage(forms, [&](QListWidget&) {
        title = forms.WFile->windowTitle();
        ok = Control<QPushButton>(*forms.WFile, "BtnOk")->text();
        QTest::mouseClick(Control<QPushButton>(*forms.WFile, "BtnOk"), Qt::LeftButton);
    });
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(title, "Výber jazyka");
    EXPECT_EQ(ok, "&Áno");
    EXPECT_EQ(forms.WFile->ChoiceIndex(), -1);
    EXPECT_EQ(forms.ProgZVF->windowTitle(), "Programovanie kotla");
}

// A file dated in March 2009, standing in for the executable.
std::filesystem::path DatedExecutable(const Workspace& workspace) {
    // Writes a one-byte file at the workspace's executable path and gives it a fixed modification
    // time, which the about box shows in its Datum label.
    const auto path = workspace.Executable();
    WriteFile(path, "x");
    // Zero-initialised, so the fields not set below, such as minutes and seconds, are 0. As
    // std::tm defines, tm_year counts from 1900 and tm_mon from 0. Noon keeps the calendar day the
    // same under any time-zone offset, and tm_isdst = -1 lets mktime decide on daylight saving.
    std::tm march{};
    march.tm_year = 2009 - 1900;
    march.tm_mon = 2;
    march.tm_mday = 15;
    march.tm_hour = 12;
    march.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&march));
    // from_sys converts the system_clock time to the clock that filesystem timestamps use.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::from_sys(when));
    return path;
}

// Size and position are checked before opening. The labels are read inside the modal callback,
// after the box has filled them from the version data and the file date.
TEST(GuiAboutBox, ShowsTheVersionTableAndTheFileDate) {
    Workspace workspace;
    DatedExecutable(workspace);
    ScriptedDialogs dialogs;
    Forms forms = CreateForms(OptionsFor(workspace, (workspace / "no-such-tty").string()), dialogs);
    QtInfoF& about = *forms.InfoF;
    EXPECT_EQ(about.objectName(), "InfoF");
    EXPECT_EQ(about.windowTitle(), "Informácia o programe");
    EXPECT_EQ(about.size(), QSize(295, 280));
    EXPECT_EQ(about.pos(), QPoint(435, 178));

    // The texts read at start-up, as the box shows them.
    bool shown = false;
    WhenModalShown(about, [&] {
        struct LabelCase {
            const char* name;
            QString text;
        };
        const std::vector<LabelCase> labels = {
            {"Nazov", "SW ZV410k"},
            {"Verzia", "2.00.0.001"},
            {"Koment", "Nahrávanie do programátoru kotla ZV410k"},
            {"Autor",
             Utf8(*QueryVersionString(ProgramVersionResource(), "\\StringFileInfo\\041B04E2\\Author"))},
            // The system's language is Slovak here (LC_ALL of the test).
            {"Datum", "marec 2009"},
            {"Label1", "Autor:"},
            {"Label2", "Názov:"},
            {"Label3", "Verzia:"},
        };
        for (const LabelCase& c : labels) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Control<QLabel>(about, c.name)->text(), c.text);
        }
        // Makes sure the comparison above did not pass on two empty strings.
        EXPECT_FALSE(Control<QLabel>(about, "Autor")->text().isEmpty());
        EXPECT_EQ(Control<QLabel>(about, "Nazov")->geometry(), QRect(88, 8, 137, 17));
        EXPECT_EQ(QFontInfo(Control<QLabel>(about, "Nazov")->font()).pixelSize(), 13);
        EXPECT_EQ(Control<QLabel>(about, "Image1")->pixmap().size(), QSize(32, 32));
        shown = true;
        // Esc closes the box so the trigger below returns; the box must then be hidden.
        QTest::keyClick(&about, Qt::Key_Escape);
    });
    Control<QAction>(*forms.ProgZVF, "Info1")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(about.isVisible());
}

TEST(GuiAboutBox, GetAFVInfoSplitsTheVersionText) {
    struct Case {
        const char* version;  // nullptr: no FileVersion key
        std::string shown;
        std::array<int, 4> parts;
        bool failed;
    };
    const std::vector<Case> cases = {
        {"2.0.0.1", "2.00.0.001", {2, 0, 0, 1}, false},
        {"10.20.30.40", "10.20.30.040", {10, 20, 30, 40}, false},
        {"3.1", "3.1", {3, 0, 0, 1}, false},
        {"2.x.0.1", "2.x.0.1", {2, 0, 0, 1}, false},
        {nullptr, "", {0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version == nullptr ? "none" : c.version);
        // ProductName is present in every case, so GetValue always has one key it can find.
        std::vector<VersionString> strings = {{"ProductName", "Test"}};
        if (c.version != nullptr) strings.push_back({"FileVersion", c.version});
        // The language 0x041B and code page 0x04E2 are the pair that the sub-block name 041B04E2
        // spells out in hex.
        const VersionResource resource{{0x041B, 0x04E2}, strings};
        GetAFVInfo info(&resource);
        EXPECT_EQ(FormatVersion(info), c.shown);
        EXPECT_EQ((std::array{info.Major(), info.Minor(), info.Release(), info.BuildNo()}), c.parts);
        EXPECT_EQ(info.Failed(), c.failed);
        // Finding a key does not clear an error set earlier; in the nullptr case Failed stays
        // true.
        EXPECT_EQ(info.GetValue("ProductName"), "Test");
        EXPECT_EQ(info.GetValue("Missing"), "");
        EXPECT_TRUE(info.Failed()) << "a missing key sets the error flag for good";
    }
}

// A sub-block path is "\StringFileInfo\", then the language and code page in hex, then the key.
// The lower-case 041b04e2 still finds its value, so the hex is matched regardless of case. A
// different block, an unknown key or a path ending at the separator gives nullopt. LegalCopyright
// exists with an empty value and gives "", so nullopt and "" tell an absent key from an empty one.
TEST(GuiAboutBox, QueriesTheTableBySubBlock) {
    const VersionResource& resource = ProgramVersionResource();
    struct Case {
        const char* subBlock;
        std::optional<std::string_view> value;
    };
    const std::vector<Case> cases = {
        {"\\StringFileInfo\\041B04E2\\ProductName", "SW ZV410k"},
        {"\\StringFileInfo\\041b04e2\\FileVersion", "2.0.0.1"},
        {"\\StringFileInfo\\041B04E2\\ProductVersion", "2.0.0.1"},
        {"\\StringFileInfo\\041B04E2\\FileDescription", "Programovanie kotla"},
        {"\\StringFileInfo\\041B04E2\\LegalCopyright", ""},
        {"\\StringFileInfo\\040904E4\\ProductName", std::nullopt},
        {"\\StringFileInfo\\041B04E2\\NoSuchKey", std::nullopt},
        {"\\StringFileInfo\\041B04E2\\", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subBlock);
        EXPECT_EQ(QueryVersionString(resource, c.subBlock), c.value);
    }
    // The translation pair is read from its own path and must equal the block named in the string
    // queries.
    const auto translation = QueryTranslation(resource, "\\VarFileInfo\\Translation");
    ASSERT_TRUE(translation.has_value());
    EXPECT_EQ(translation->language, 0x041B);
    EXPECT_EQ(translation->codePage, 0x04E2);
    // Only checked for being non-empty, so the test does not depend on that value.
    EXPECT_FALSE(QueryVersionString(resource, "\\StringFileInfo\\041B04E2\\CompanyName")->empty());
}

// With no version data, Failed is set at once, and every lookup and the formatted version are
// empty.
TEST(GuiAboutBox, NoVersionInformationGivesEmptyTexts) {
    GetAFVInfo info(nullptr);
    EXPECT_TRUE(info.Failed());
    EXPECT_EQ(info.GetValue("ProductName"), "");
    EXPECT_EQ(FormatVersion(info), "");
}

}  // namespace
}  // namespace zv::test
