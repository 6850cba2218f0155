#pragma once
// What the window logic asks of a face (Qt on Linux, Win32 on Windows): captions, enabled states, the
// two labels with their colours, the system's own dialogs, the program's dialogs shown modally with what
// they show, and a way back onto the window's thread. Texts are UTF-8; the face converts them for its
// toolkit.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

class TInfoF;
class TSetPortDlg;
class TWFile;

// The controls and menu items whose captions or enabled states the logic changes. ProgZVF is the main
// window's own caption.
enum class FormItem { ProgZVF, BtnCfg, BtnVysli, Button2, Sbor1, Natiahni1, Preloz1, Jazyk1, Info1 };

// The labels that show text: the slot's name, the state, and one no operation writes.
enum class FormLabel { TxtMeno, TxtStav, TxtL };

enum class TextColour { Black, Blue, Red };

// What the open dialog of the load command asks for: "Bin|*.bin" in the filter notation NAME|PATTERN,
// starting in the working folder.
struct OpenFileRequest {
    std::string filterName = "Bin";
    std::string pattern = "*.bin";
    std::string folder = ".";
};

enum class BoxIcon { None, Error, Warning };

// The system's own modal dialogs and the end of the program: the part of a face that tests answer from a
// script while the rest of the face is real.
class SystemDialogs {
public:
    virtual ~SystemDialogs() = default;

    // The chosen file, or nothing when the user cancelled.
    virtual std::optional<std::filesystem::path> OpenFile(const OpenFileRequest& request) = 0;
    // A box with an OK button, owned by the main window: modal to it and centred on it, so that it never
    // opens behind it.
    virtual void ShowMessage(std::string_view text, std::string_view caption, BoxIcon icon) = 0;
    // Ends the program with an exit code, without going back to what the user was doing.
    virtual void EndProgram(int exitCode) = 0;
};

class ProgZVFace {
public:
    virtual ~ProgZVFace() = default;

    // Where the face's system dialogs are.
    virtual SystemDialogs& Dialogs() = 0;

    virtual void SetCaption(FormItem item, std::string_view text) = 0;
    virtual void SetEnabled(FormItem item, bool enabled) = 0;
    virtual void SetLabel(FormLabel label, std::string_view text, TextColour colour) = 0;
    // The share of the running upload sent, for a face that shows it beside the labels (the taskbar
    // button on Windows); nothing when no upload runs any more.
    virtual void ShowUploadShare(std::optional<int> /*percent*/) {}
    // Takes "Prelož" out of the first menu for the rest of the run.
    virtual void RemoveBuildCommand() = 0;

    // The port chooser, shown modally under `title`: the face fills its list from dialog.FormActivate() and
    // passes OK or a double click to dialog.OKBtnXClick. True when it closed with OK.
    virtual bool ShowPortChooser(TSetPortDlg& dialog, std::string_view title) = 0;
    // The list chooser, shown modally: the face takes its texts and rows from dialog.FormActivate() and
    // passes OK or a double click to dialog.BtnOkClick. True when it closed with OK.
    virtual bool ShowListChooser(TWFile& dialog) = 0;
    // The about box, shown modally with the texts read at start-up.
    virtual void ShowAbout(const TInfoF& texts) = 0;

    // Closes the main window, which ends the program.
    virtual void CloseWindow() = 0;

    // Runs `task` later on the window's thread; callable from any thread. The face drops what it has not
    // run when it goes away.
    virtual void Post(std::function<void()> task) = 0;
};

}  // namespace zv
