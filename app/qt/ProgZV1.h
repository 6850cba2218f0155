#pragma once
// The main window ProgZVF in Qt: its controls, the events they forward to the window logic (TProgZVF in
// app/ProgZV1.h), and what the logic asks to be shown.

#include <QMainWindow>
#include <QString>
#include <memory>
#include <optional>

#include "app/ProgZV1.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;

namespace zv {

class ClickableLabel;
class QtInfoF;
class QtSetPortDlg;
class QtWFile;

class QtProgZVF : public QMainWindow, private ProgZVFace {
    Q_OBJECT
public:
    // Creates the controls and the dialogs, then runs the start-up sequence. The system's dialogs are
    // `dialogs` when given (tests answer them), the real ones otherwise.
    QtProgZVF(const StartOptions& options, SystemDialogs* dialogs = nullptr, WindowSetting setting = {},
              QWidget* parent = nullptr);
    ~QtProgZVF() override;

    TProgZVF& Logic() { return *ProgZVF; }
    const TProgZVF& Logic() const { return *ProgZVF; }
    // The program's dialogs, children of this window; each is given what it shows when it is shown.
    QtSetPortDlg& SetPortDlg() { return *setPortDlg_; }
    QtInfoF& InfoF() { return *infoF_; }
    QtWFile& WFile() { return *wFile_; }

private:
    void CreateControls();
    void CreateMenu();

    // ProgZVFace
    SystemDialogs& Dialogs() override { return *dialogs_; }
    void SetCaption(FormItem item, std::string_view text) override;
    void SetEnabled(FormItem item, bool enabled) override;
    void SetLabel(FormLabel label, std::string_view text, TextColour colour) override;
    void RemoveBuildCommand() override;
    bool ShowPortChooser(TSetPortDlg& dialog, std::string_view title) override;
    bool ShowListChooser(TWFile& dialog) override;
    void ShowAbout(const TInfoF& texts) override;
    void CloseWindow() override;
    void Post(std::function<void()> task) override;

    // The action of a menu entry; nullptr for an entry that is not (or no longer) there.
    QAction* MenuItem(FormItem item);

    QPushButton* BtnCfg;
    QPushButton* BtnVysli;
    QPushButton* Button2;
    // The menu's entries are the menu bar's children by their names in the menu's table.
    QMenuBar* MainMenu1;
    ClickableLabel* TxtMeno;
    QLabel* TxtStav;
    QLabel* TxtL;

    std::unique_ptr<SystemDialogs> ownDialogs_;
    SystemDialogs* dialogs_;
    QtSetPortDlg* setPortDlg_ = nullptr;
    QtInfoF* infoF_ = nullptr;
    QtWFile* wFile_ = nullptr;
    // The logic, built once the controls exist; its start-up sequence runs through them.
    std::optional<TProgZVF> ProgZVF;
};

}  // namespace zv
