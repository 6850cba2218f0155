#pragma once
// The four forms of the program: the main window (whose construction runs the start-up sequence) and the
// port chooser, the about box and the list chooser it creates after itself.

#include <memory>

#include "app/StartOptions.h"
#include "app/qt/Info.h"
#include "app/qt/ProgZV1.h"
#include "app/qt/SetPort.h"
#include "app/qt/WFileForm.h"

namespace zv {

// The dialogs are the window's children and go with it.
struct Forms {
    std::unique_ptr<QtProgZVF> ProgZVF;
    QtSetPortDlg* SetPortDlg = nullptr;
    QtInfoF* InfoF = nullptr;
    QtWFile* WFile = nullptr;
};

// `setting` tells the port chooser where to look for ports, and the about box where its version is. The
// system's dialogs are the real ones, or `dialogs` (tests answer them).
Forms CreateForms(const StartOptions& options, WindowSetting setting = {});
Forms CreateForms(const StartOptions& options, SystemDialogs& dialogs, WindowSetting setting = {});

// Saves pictures of the main window, the port chooser and the about box into `dir` (progzv-main.png,
// progzv-port-chooser.png, progzv-about.png); false when one cannot be written.
bool SaveScreenshots(Forms& forms, const std::filesystem::path& dir);

}  // namespace zv
