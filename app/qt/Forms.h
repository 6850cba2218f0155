#pragma once
// The four forms of the program, created in their fixed order: the main window (whose construction runs
// the start-up sequence), the port chooser, the about box and the list chooser.

#include <memory>

#include "app/StartOptions.h"
#include "app/qt/Dialogs.h"
#include "app/qt/Info.h"
#include "app/qt/ProgZV1.h"
#include "app/qt/SetPort.h"
#include "app/qt/WFileForm.h"

namespace zv {

// Destroyed in the reverse order, the dialogs before the window that is their parent.
struct Forms {
    std::unique_ptr<QtProgZVF> ProgZVF;
    std::unique_ptr<QtSetPortDlg> SetPortDlg;
    std::unique_ptr<QtInfoF> InfoF;
    std::unique_ptr<QtWFile> WFile;
};

// `setting` tells the port chooser where to look for ports, and the about box where its version is.
Forms CreateForms(const StartOptions& options, Dialogs& dialogs, WindowSetting setting = {});

// Saves pictures of the main window, the port chooser and the about box into `dir` (progzv-main.png,
// progzv-port-chooser.png, progzv-about.png); false when one cannot be written.
bool SaveScreenshots(Forms& forms, const std::filesystem::path& dir);

}  // namespace zv
