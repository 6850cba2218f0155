// "Vyšli": a whole upload from the window to the simulated Dorvat on a pseudo-terminal. The device fault
// matrix and the port that vanished are scenarios of both faces (GuiScenarioTests.cpp).

#include <gtest/gtest.h>

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <functional>
#include <vector>

#include "link/Upload.h"
#include "tests/GuiSupport.h"
#include "tests/support/PatientWait.h"
#include "tests/support/UploadWire.h"

namespace zv::test {
namespace {

// Snapshot of the slot-name label (TxtMeno), the state label (TxtStav) and the state label's text
// colour, so a test can ask afterwards whether a slot was ever shown in red.
struct LabelState {
    QString name;
    QString state;
    QColor stateColour;
};

// Keeps the labels as they are after every report of the upload the window handles, and runs `during`
// once while the window still counts the upload as running.
class UploadWatcher : public QObject {
public:
    // The filter is installed here and removed in the destructor, so watching lasts exactly as
    // long as the watcher; each UploadBench::Upload call builds a fresh one, so snapshots never
    // mix across uploads.
    UploadWatcher(QtProgZVF& window, std::function<void()> during)
        : window_(window), during_(std::move(during)) {
        window_.installEventFilter(this);
    }
    ~UploadWatcher() override { window_.removeEventFilter(this); }

    const std::vector<LabelState>& Seen() const { return seen_; }
    bool SawRunning() const { return sawRunning_; }

    // Only queued calls to the window (QEvent::MetaCall) are taken. The window's own event()
    // handles the report first, so the labels are read after the change, and returning true stops
    // Qt from delivering it twice. The cast to QObject& reaches the public QObject::event while
    // virtual dispatch still runs the window's handler.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_ || event->type() != QEvent::MetaCall) return false;
        static_cast<QObject&>(window_).event(event);
        seen_.push_back(Current());
        // during_ runs at most once, inside the event processing that WaitFor drives, the first
        // time a handled report leaves the upload still running; a test can thus act mid-upload on
        // the GUI thread.
        if (window_.Logic().UploadRunning() && !sawRunning_) {
            sawRunning_ = true;
            during_();
        }
        return true;
    }

    // Looks up both labels by object name and dereferences them unchecked, so both must exist on
    // the window.
    LabelState Current() const {
        auto* name = window_.findChild<QLabel*>("TxtMeno");
        auto* state = window_.findChild<QLabel*>("TxtStav");
        return {name->text(), state->text(), state->palette().color(QPalette::WindowText)};
    }

private:
    QtProgZVF& window_;
    std::function<void()> during_;
    std::vector<LabelState> seen_;
    bool sawRunning_ = false;
};

// The window pointed at a simulated Dorvat, with a package loaded.
class UploadBench {
public:
    // The window's link waits patiently for each reply.
    UploadBench(DorvatSimOptions simOptions, bool withLanguages, std::string language = {}) {
        // Order matters here. The simulator must exist before the forms, because OptionsFor takes
        // its line path as the port. The open-file answer must be queued before Natiahni1 is
        // triggered, because that action asks the scripted dialogs for a file.
        if (withLanguages) workspace_.AddShippedLanguages();
        WritePackageFile(package_, workspace_ / "demo.bin");
        sim_ = std::make_unique<RunningSim>(std::move(simOptions));
        WindowSetting setting;
        setting.replyFirstByteWait = PatientFirstByteWait;
        forms_ = CreateForms(OptionsFor(workspace_, sim_->Path(), std::move(language)), dialogs_,
                             std::move(setting));
        dialogs_.AnswerOpenFile(workspace_ / "demo.bin");
        Control<QAction>(Window(), "Natiahni1")->trigger();
        EXPECT_TRUE(Send()->isEnabled());
    }

    // Clicks Send and waits until the window has handled the upload's end.
    void Upload(const std::function<void()>& during = [] {}) {
        // The watcher exists before the click so the first report is captured. UploadRunning must
        // already be true right after the click. WaitFor then pumps events until it turns false,
        // and the snapshots are copied out before the watcher goes out of scope.
        UploadWatcher watcher(Window(), during);
        QTest::mouseClick(Send(), Qt::LeftButton);
        ASSERT_TRUE(Window().Logic().UploadRunning());
        ASSERT_TRUE(WaitFor([&] { return !Window().Logic().UploadRunning(); }));
        seen_ = watcher.Seen();
        final_ = watcher.Current();
    }

    QtProgZVF& Window() { return *forms_.ProgZVF; }
    Forms& AllForms() { return forms_; }
    QPushButton* Send() { return Control<QPushButton>(Window(), "BtnVysli"); }
    const Package& Sent() const { return package_; }
    RunningSim& Sim() { return *sim_; }
    // What the upload of the loaded package must put on the wire.
    std::vector<WireRequest> Wire() {
        // Built from the image and directory the window itself loaded, not from package_, so it
        // reflects what the window read from demo.bin.
        return ExpectedRequests(Window().Logic().Image(), Window().Logic().Directory());
    }
    ScriptedDialogs& Dialogs() { return dialogs_; }
    const LabelState& Final() const { return final_; }

    // Only snapshots whose state text was red (ClRed) count, so the same texts in another colour
    // do not satisfy it.
    bool SawLabels(const QString& name, const QString& state) const {
        return std::any_of(seen_.begin(), seen_.end(), [&](const LabelState& s) {
            return s.name == name && s.state == state && s.stateColour == ClRed;
        });
    }
    // True only when loading, language choice and port configuration are all enabled.
    bool CommandsEnabled() {
        return Control<QAction>(Window(), "Natiahni1")->isEnabled() &&
               Control<QAction>(Window(), "Jazyk1")->isEnabled() &&
               Control<QPushButton>(Window(), "BtnCfg")->isEnabled();
    }

private:
    // Members are constructed in this order and destroyed in reverse, so forms_, built from
    // dialogs_ and from sim_'s path, is destroyed before both of them.
    Workspace workspace_;
    Package package_ = DemoPackage();
    std::unique_ptr<RunningSim> sim_;
    ScriptedDialogs dialogs_;
    Forms forms_;
    std::vector<LabelState> seen_;
    LabelState final_;
};

TEST(GuiUpload, SendsThePackageShowingEachSlotThenClearsTheLabels) {
    UploadBench bench({}, true);
    bool refusedWhileRunning = false;
    bench.Upload([&] {
        // While it runs, the commands that would change what it sends are off and a second Send does nothing.
        refusedWhileRunning = !bench.CommandsEnabled() && bench.Send()->isEnabled();
        QTest::mouseClick(bench.Send(), Qt::LeftButton);
        const std::size_t asked = bench.Dialogs().OpenRequests().size();
        Control<QAction>(bench.Window(), "Natiahni1")->trigger();
        Control<QAction>(bench.Window(), "Jazyk1")->trigger();
        QTest::mouseClick(Control<QLabel>(bench.Window(), "TxtMeno"), Qt::LeftButton);
        // Each attempt must leave the count of open-file requests unchanged and must show neither
        // WFile nor SetPortDlg, all while Send itself stays enabled.
        refusedWhileRunning = refusedWhileRunning && bench.Dialogs().OpenRequests().size() == asked &&
                              !bench.AllForms().WFile->isVisible() &&
                              !bench.AllForms().SetPortDlg->isVisible();
    });
    EXPECT_TRUE(refusedWhileRunning);

    // Slots 0 and 3 must each have appeared with the sending text in red; afterwards both labels
    // are empty and the colour is back to black.
    EXPECT_TRUE(bench.SawLabels(SlotTitle(bench.Sent(), 0), "Vysielam..."));
    EXPECT_TRUE(bench.SawLabels(SlotTitle(bench.Sent(), 3), "Vysielam..."));
    EXPECT_EQ(bench.Final().name, "");
    EXPECT_EQ(bench.Final().state, "");
    EXPECT_EQ(bench.Final().stateColour, ClBlack);
    EXPECT_TRUE(bench.Dialogs().Boxes().empty());
    EXPECT_TRUE(bench.CommandsEnabled());
    EXPECT_TRUE(bench.Send()->isEnabled());

    const std::vector<WireRequest> wire = bench.Wire();
    // The simulator runs on its own thread, so its state is read only once it has counted two end
    // frames; every expected request except those two is a write frame.
    ASSERT_TRUE(WaitFor([&] { return bench.Sim().State().endFrames == 2; }));
    const SimState state = bench.Sim().State();
    EXPECT_TRUE(HoldsExactly(state, wire, wire.size())) << "one upload only";
    EXPECT_EQ(state.writeFrames, wire.size() - 2);
    // Slot 0's first program words arrived where its header says.
    const auto code = static_cast<std::size_t>(bench.Sent().directory->codeAddress[0]);
    // codeRegion[0] is read as raw bytes, so the check covers its first 16 bytes in storage order.
    const auto* words = reinterpret_cast<const std::uint8_t*>(bench.Sent().image->codeRegion[0].data());
    EXPECT_TRUE(std::equal(words, words + 16, state.memory.begin() + static_cast<std::ptrdiff_t>(code)));
}

// A refusal at frame 3 must give exactly one box in the chosen language, with no icon, while the
// labels keep slot 0's title and the red sending state.
TEST(GuiUpload, RefusedRequestShowsTheLanguagesBoxAndKeepsTheLabels) {
    struct Case {
        const char* name;
        bool withLanguages;
        std::string language;
        QString state, text, caption;
    };
    // The language's text, then what happened, in its words.
    const std::vector<Case> cases = {
        {"Slovak", true, "", "Vysielam...",
         "Dorvat zápis neprijal!!!\nRámec 3 (slot 0): Dorvat ho odmietol so stavom 0x03.", "Chyba"},
        {"no language file: the built-in Slovak texts", false, "", "Vysielam...",
         "Dorvat zápis neprijal!!!\nRámec 3 (slot 0): Dorvat ho odmietol so stavom 0x03.", "Chyba"},
        {"English", true, "en", "Sending...",
         "The Dorvat refused the data!!!\nFrame 3 (slot 0): the Dorvat refused it with status 0x03.",
         "Error"},
        {"German", true, "de", "Sende...",
         "Der Dorvat hat die Daten abgelehnt!!!\nRahmen 3 (Slot 0): der Dorvat lehnte ihn mit Status 0x03 "
         "ab.",
         "Fehler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DorvatSimOptions options;
        options.refuseFrame = 3;  // slot 0's second request of program words
        UploadBench bench(options, c.withLanguages, c.language);
        bench.Upload();

        ASSERT_EQ(bench.Dialogs().Boxes().size(), 1u);
        EXPECT_EQ(bench.Dialogs().Boxes()[0].text, c.text);
        EXPECT_EQ(bench.Dialogs().Boxes()[0].caption, c.caption);
        EXPECT_EQ(bench.Dialogs().Boxes()[0].icon, BoxIcon::None);
        EXPECT_EQ(bench.Final().name, SlotTitle(bench.Sent(), 0));
        EXPECT_EQ(bench.Final().state, c.state);
        EXPECT_EQ(bench.Final().stateColour, ClRed);
        EXPECT_TRUE(bench.CommandsEnabled());
        const SimState state = bench.Sim().State();
        // Three frames in all: the refused request is the last the simulator received, with a
        // single end frame among them.
        EXPECT_EQ(state.frames.size(), 3u) << "nothing after the refused request";
        EXPECT_EQ(state.endFrames, 1u);
    }
}

TEST(GuiUpload, ClosingTheWindowDoesNotWaitForTheUpload) {
    UploadBench bench({}, true);
    bench.Window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bench.Window()));
    bool closedWhileRunning = false;
    bench.Upload([&] {
        // close() must succeed and hide the window while the worker still runs. Upload then keeps
        // waiting for the end, because the watcher stays installed on the hidden window.
        EXPECT_TRUE(bench.Window().close());
        closedWhileRunning = !bench.Window().isVisible() && bench.Window().Logic().UploadRunning();
    });
    EXPECT_TRUE(closedWhileRunning);
}

TEST(GuiUpload, AfterAHangUpTheProgramGoesOn) {
    DorvatSimOptions options;
    // The simulator stops answering after 40 frames. The first box must carry the refusal
    // headline, and the wire must hold exactly the first 40 expected requests.
    options.hangUpAfter = 40;
    UploadBench bench(options, true);
    bench.Upload();
    ASSERT_EQ(bench.Dialogs().Boxes().size(), 1u);
    EXPECT_EQ(bench.Dialogs().Boxes()[0].text.section('\n', 0, 0), "Dorvat zápis neprijal!!!");
    EXPECT_TRUE(HoldsExactly(bench.Sim().State(), bench.Wire(), 40));
    // The commands work again, and a new upload finds nobody on the line.
    EXPECT_TRUE(bench.CommandsEnabled());
    EXPECT_TRUE(bench.Send()->isEnabled());
    // A second upload on the same bench finds the line dead. Its box reports the failed first end
    // frame under the Info caption, and the simulator's frame count stays at 40.
    bench.Upload();
    ASSERT_EQ(bench.Dialogs().Boxes().size(), 2u);
    EXPECT_EQ(
        bench.Dialogs().Boxes()[1].text,
        Utf8("Dorvat neodpoveda!!!\nPrvý koncový rámec: linka zlyhala, port alebo jeho adaptér zmizol (stav "
             "0x80)."));
    EXPECT_EQ(bench.Dialogs().Boxes()[1].caption, "Info");
    EXPECT_TRUE(bench.CommandsEnabled());
    EXPECT_EQ(bench.Sim().State().frames.size(), 40u) << "the Dorvat hung up: nothing more reached it";
}

}  // namespace
}  // namespace zv::test
