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

}  // namespace

Forms CreateForms(const StartOptions& options, Dialogs& dialogs, WindowSetting setting) {
    Forms forms;
    forms.ProgZVF = std::make_unique<QtProgZVF>(options, dialogs, std::move(setting));
    TProgZVF& logic = forms.ProgZVF->Logic();
    forms.SetPortDlg = std::make_unique<QtSetPortDlg>(forms.ProgZVF.get(), logic.SetPortDlg());
    forms.InfoF = std::make_unique<QtInfoF>(forms.ProgZVF.get(), logic.InfoF());
    forms.WFile = std::make_unique<QtWFile>(forms.ProgZVF.get(), logic.WFile());
    forms.ProgZVF->UseForms(*forms.SetPortDlg, *forms.InfoF, *forms.WFile);
    return forms;
}

bool SaveScreenshots(Forms& forms, const std::filesystem::path& dir) {
    forms.ProgZVF->show();
    bool ok = SavePicture(*forms.ProgZVF, dir / "progzv-main.png");
    forms.SetPortDlg->show();
    ok = SavePicture(*forms.SetPortDlg, dir / "progzv-port-chooser.png") && ok;
    forms.SetPortDlg->hide();
    forms.InfoF->show();
    ok = SavePicture(*forms.InfoF, dir / "progzv-about.png") && ok;
    forms.InfoF->hide();
    return ok;
}

}  // namespace zv
