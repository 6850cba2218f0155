/*
 * Builds the program's four forms and takes pictures of them. MakeForms creates the main window,
 * whose constructor also creates the three dialogs as its children, and then copies pointers to
 * those dialogs into Forms. SaveScreenshots shows the main window, then presents each dialog with
 * the texts its command would show, grabs it into a PNG and hides it again.
 */
#include "app/qt/Forms.h"

#include <QApplication>
#include <QPixmap>

namespace zv {
namespace {

bool SavePicture(QWidget& form, const std::filesystem::path& file) {
    // Let the form lay itself out and paint once before it is taken.
    QApplication::processEvents();
    return form.grab().save(QString::fromStdString(file.string()), "PNG");
}

// A null `dialogs` makes the window create its own Qt dialogs. The dialog pointers are borrowed
// from the window, so they stay valid only while forms.ProgZVF lives.
Forms MakeForms(const StartOptions& options, SystemDialogs* dialogs, WindowSetting setting) {
    Forms forms;
    forms.ProgZVF = std::make_unique<QtProgZVF>(options, dialogs, std::move(setting));
    forms.SetPortDlg = &forms.ProgZVF->SetPortDlg();
    forms.InfoF = &forms.ProgZVF->InfoF();
    forms.WFile = &forms.ProgZVF->WFile();
    return forms;
}

}  // namespace

Forms CreateForms(const StartOptions& options, WindowSetting setting) {
    return MakeForms(options, nullptr, std::move(setting));
}

Forms CreateForms(const StartOptions& options, SystemDialogs& dialogs, WindowSetting setting) {
    return MakeForms(options, &dialogs, std::move(setting));
}

bool SaveScreenshots(Forms& forms, const std::filesystem::path& dir) {
    forms.ProgZVF->show();
    // Each later save is written before `&& ok`, so every picture is still tried after an earlier
    // one has failed.
    bool ok = SavePicture(*forms.ProgZVF, dir / "progzv-main.png");
    // The dialogs as their commands show them, without waiting for an answer.
    TProgZVF& logic = forms.ProgZVF->Logic();
    const std::string& title = logic.PortChooserTitle();
    forms.SetPortDlg->Present(logic.SetPortDlg(),
                              QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    forms.SetPortDlg->show();
    ok = SavePicture(*forms.SetPortDlg, dir / "progzv-port-chooser.png") && ok;
    forms.SetPortDlg->hide();
    forms.InfoF->Present(logic.InfoF());
    forms.InfoF->show();
    ok = SavePicture(*forms.InfoF, dir / "progzv-about.png") && ok;
    forms.InfoF->hide();
    return ok;
}

}  // namespace zv
