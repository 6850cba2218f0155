// The scenarios of both window layers (WindowScenarios.h) on the Qt face: the open dialog answered from a
// script, the commands triggered and the buttons clicked as a user would, the labels and boxes read back
// from the widgets and the dialogs.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "tests/GuiSupport.h"
#include "tests/WindowScenarios.h"
#include "tests/support/PatientWait.h"

namespace zv::test {
namespace {

class QtDriver final : public WindowDriver {
public:
    // Builds the pieces in the order they depend on each other: the workspace is prepared first,
    // then the simulator is started so that `sim_->Path()` can be given as the port, and the forms
    // come last. The patient first-byte wait is set only when the start does not bring its own
    // wait, and `Started` runs once the forms exist.
    explicit QtDriver(const WindowStart& start) {
        Prepare(workspace_, Folder(), start);
        sim_ = std::make_unique<RunningSim>(start.sim);
        WindowSetting setting;
        if (!start.linksOwnWait) setting.replyFirstByteWait = PatientFirstByteWait;
        forms_ = CreateForms(OptionsFor(workspace_, sim_->Path()), dialogs_, std::move(setting));
        Started(start);
    }

    std::filesystem::path Folder() const override { return workspace_.Path(); }
    TProgZVF& Logic() override { return Window().Logic(); }
    // The answer is queued before the action is triggered, because the open dialog the action
    // shows reads it from the scripted dialogs.
    void Load(std::optional<std::filesystem::path> file) override {
        dialogs_.AnswerOpenFile(std::move(file));
        Control<QAction>(Window(), "Natiahni1")->trigger();
    }
    void Build() override { Control<QAction>(Window(), "Preloz1")->trigger(); }
    // Asserts that the click started the upload at once, then pumps events until it ends or
    // `WaitFor` gives up after 120000 ms.
    void Upload() override {
        QTest::mouseClick(Send(), Qt::LeftButton);
        ASSERT_TRUE(Logic().UploadRunning());
        ASSERT_TRUE(WaitFor([&] { return !Logic().UploadRunning(); }));
    }
    // Destroying the simulator stops and joins its thread, so the port goes away as if the device
    // were unplugged.
    void UnplugDorvat() override { sim_.reset(); }
    bool SendEnabled() override { return Send()->isEnabled(); }
    bool CommandsEnabled() override {
        return Control<QAction>(Window(), "Natiahni1")->isEnabled() &&
               Control<QAction>(Window(), "Jazyk1")->isEnabled() &&
               Control<QPushButton>(Window(), "BtnCfg")->isEnabled();
    }
    std::string Label(FormLabel label) override { return LabelWidget(label)->text().toStdString(); }
    // Red is judged by the status label's WindowText palette colour compared with `ClRed`.
    bool StateInRed() override {
        return LabelWidget(FormLabel::TxtStav)->palette().color(QPalette::WindowText) == ClRed;
    }
    std::vector<ShownBox> Boxes() override {
        std::vector<ShownBox> boxes;
        for (const ScriptedDialogs::Box& box : dialogs_.Boxes())
            boxes.push_back({box.text.toStdString(), box.caption.toStdString(), box.icon});
        return boxes;
    }
    std::vector<OpenFileRequest> OpenRequests() override { return dialogs_.OpenRequests(); }
    std::optional<int> ExitCode() override { return dialogs_.ExitCode(); }
    SimState Dorvat() override { return sim_->State(); }

private:
    QtProgZVF& Window() { return *forms_.ProgZVF; }
    QPushButton* Send() { return Control<QPushButton>(Window(), "BtnVysli"); }
    QLabel* LabelWidget(FormLabel label) {
        // Any label other than TxtMeno is looked up as TxtStav.
        return Control<QLabel>(Window(), label == FormLabel::TxtMeno ? "TxtMeno" : "TxtStav");
    }

    // Members are destroyed in reverse order: the forms go before the dialogs they report to, and
    // the simulator goes before the workspace it was prepared in.
    Workspace workspace_;
    std::unique_ptr<RunningSim> sim_;
    ScriptedDialogs dialogs_;
    Forms forms_;
};

class BothFaces : public testing::TestWithParam<WindowScenario> {};

TEST_P(BothFaces, Scenario) {
    QtDriver driver(GetParam().start);
    GetParam().run(driver);
}

// Only the shared scenarios marked `onQt` are run on this face.
std::vector<WindowScenario> OnQt() {
    std::vector<WindowScenario> scenarios = WindowScenarios();
    std::erase_if(scenarios, [](const WindowScenario& s) { return !s.onQt; });
    return scenarios;
}

INSTANTIATE_TEST_SUITE_P(Qt, BothFaces, testing::ValuesIn(OnQt()), ScenarioName);

}  // namespace
}  // namespace zv::test
