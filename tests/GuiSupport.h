#pragma once
// What the GUI tests share: the application object, a working folder of their own, the scripted answers
// to the system's modal dialogs, the simulator on a pseudo-terminal, and ways to reach the forms' controls.

#include <gtest/gtest.h>

#include <QLabel>
#include <QString>
#include <QWidget>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/qt/FormLooks.h"
#include "app/qt/Forms.h"
#include "sim/DorvatSim.h"
#include "tests/support/SampleImages.h"
#include "tests/support/TempDir.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace zv::test {

// Answers the open dialog from a queue (nothing left: cancelled) and keeps every box and program end.
class ScriptedDialogs final : public SystemDialogs {
public:
    struct Box {
        QString text;
        QString caption;
        BoxIcon icon;
    };

    std::optional<std::filesystem::path> OpenFile(const OpenFileRequest& request) override;
    void ShowMessage(std::string_view text, std::string_view caption, BoxIcon icon) override;
    void EndProgram(int exitCode) override { exitCode_ = exitCode; }

    void AnswerOpenFile(std::optional<std::filesystem::path> file) { files_.push_back(std::move(file)); }
    const std::vector<OpenFileRequest>& OpenRequests() const { return openRequests_; }
    const std::vector<Box>& Boxes() const { return boxes_; }
    std::optional<int> ExitCode() const { return exitCode_; }

private:
    std::deque<std::optional<std::filesystem::path>> files_;
    std::vector<OpenFileRequest> openRequests_;
    std::vector<Box> boxes_;
    std::optional<int> exitCode_;
};

// A fresh temporary folder as the working folder for the test's lifetime, with the user's settings (the
// remembered port) in a folder of its own.
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::filesystem::path& Path() const { return dir_.Path(); }
    std::filesystem::path operator/(std::string_view name) const { return dir_ / name; }
    // The language files the program ships, in Language/.
    void AddShippedLanguages() const;
    // A language file in Language/, text given in UTF-8 and written in code page 1250.
    void WriteLanguage(std::string_view fileName, std::string_view utf8Text) const;
    // The demo workspace: progzv.Ini beside `executable` and "Hex ZEO" here.
    void AddSamples() const;
    // Where the program's executable is taken to be (its INI and its date).
    std::filesystem::path Executable() const { return dir_ / "progzv"; }
    // The program's folder among the user's settings.
    std::filesystem::path SettingsFolder() const { return dir_ / "config" / "progzv"; }

private:
    TempDir dir_;
    std::filesystem::path previous_;
    std::optional<std::string> previousConfig_;
};

// The simulated Dorvat on a new pseudo-terminal, serving on a thread of its own.
class RunningSim {
public:
    explicit RunningSim(DorvatSimOptions options = {});
    ~RunningSim();
    RunningSim(const RunningSim&) = delete;
    RunningSim& operator=(const RunningSim&) = delete;

    const std::string& Path() const { return sim_.LinePath(); }
    SimState State() const { return sim_.State(); }

private:
    DorvatSim sim_;
    std::thread thread_;
};

// The title the upload shows for a slot of the package: its header's bytes from 12 to the terminator.
QString SlotTitle(const Package& package, int slot);

StartOptions OptionsFor(const Workspace& workspace, std::optional<std::string> port,
                        std::string languageCode = {});

template <typename T>
T* Control(QWidget& form, const char* name) {
    T* control = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

QString Utf8(std::string_view text);

// The widget the Tab key moves to from `from`: the next in the focus chain that takes Tab focus and is
// none of `from`'s own parts.
QWidget* NextTabStop(QWidget& from);
// Runs `act` on the next modal dialog once it is shown (from inside its own message loop).
void WhenModalShown(QWidget& dialog, std::function<void()> act);
// Clicks a row of a list box, or double-clicks it.
void ClickRow(class QListWidget& list, int row, bool doubleClick = false);
// Waits (processing events) until `done` holds; generous, for work on other threads.
bool WaitFor(const std::function<bool()>& done);

}  // namespace zv::test
