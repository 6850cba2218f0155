#pragma once
// The main window ProgZVF in Qt: its controls, the events they forward to the window logic (TProgZVF in
// app/ProgZV1.h), and what the logic asks to be shown.

#include <QMainWindow>
#include <QString>
#include <optional>

#include "app/ProgZV1.h"
#include "app/qt/Dialogs.h"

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
    // Creates the controls, then runs the start-up sequence; the other forms come later through UseForms.
    QtProgZVF(const StartOptions& options, Dialogs& dialogs, WindowSetting setting = {},
              QWidget* parent = nullptr);
    ~QtProgZVF() override;

    // The forms created after this one, which its commands show. The port chooser takes the title of
    // the language loaded at start-up.
    void UseForms(QtSetPortDlg& setPortDlg, QtInfoF& infoF, QtWFile& wFile);

    TProgZVF& Logic() { return *ProgZVF; }
    const TProgZVF& Logic() const { return *ProgZVF; }

private:
    void CreateControls();
    void CreateMenu();

    // ProgZVFace
    void SetCaption(FormItem item, std::string_view text) override;
    void SetEnabled(FormItem item, bool enabled) override;
    void SetLabel(FormLabel label, std::string_view text, TextColour colour) override;
    void RemoveBuildCommand() override;
    std::optional<std::filesystem::path> OpenFile(const OpenFileRequest& request) override;
    void MessageBox(std::string_view text, std::string_view caption, BoxIcon icon, bool owned) override;
    bool ShowPortChooser(TSetPortDlg& dialog) override;
    bool ShowListChooser(TWFile& dialog) override;
    void ShowAbout() override;
    void CloseWindow() override;
    void EndProgram(int exitCode) override;
    void Post(std::function<void()> task) override;

    QAction* MenuItem(FormItem item);

    QPushButton* BtnCfg;
    QPushButton* BtnVysli;
    QPushButton* Button2;
    QMenuBar* MainMenu1;
    QMenu* Sbor1;
    QAction* Jazyk1;
    QAction* Info1;
    QAction* Natiahni1;
    QAction* Preloz1;
    ClickableLabel* TxtMeno;
    QLabel* TxtStav;
    QLabel* TxtL;

    Dialogs& dialogs_;
    QtSetPortDlg* setPortDlg_ = nullptr;
    QtInfoF* infoF_ = nullptr;
    QtWFile* wFile_ = nullptr;
    // The logic, built once the controls exist; its start-up sequence runs through them.
    std::optional<TProgZVF> ProgZVF;
};

}  // namespace zv
