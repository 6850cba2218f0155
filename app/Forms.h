#pragma once
// The four forms of the program, created in their fixed order: the main window (whose construction runs
// the start-up sequence), the port chooser, the about box and the list chooser.

#include <memory>

#include "app/Dialogs.h"
#include "app/Info.h"
#include "app/ProgZV1.h"
#include "app/SetPort.h"
#include "app/StartOptions.h"
#include "app/WFileForm.h"
#include "platform/PortList.h"

namespace zv {

// Destroyed in the reverse order, the dialogs before the window that is their parent.
struct Forms {
    std::unique_ptr<TProgZVF> ProgZVF;
    std::unique_ptr<TSetPortDlg> SetPortDlg;
    std::unique_ptr<TInfoF> InfoF;
    std::unique_ptr<TWFile> WFile;
};

// `portRoots` tells the port chooser where to look for ports.
Forms CreateForms(const StartOptions& options, Dialogs& dialogs, const PortListRoots& portRoots = {});

// Saves pictures of the main window, the port chooser and the about box into `dir` (progzv-main.png,
// progzv-port-chooser.png, progzv-about.png); false when one cannot be written.
bool SaveScreenshots(Forms& forms, const std::filesystem::path& dir);

}  // namespace zv
