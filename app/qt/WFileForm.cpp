#include "app/qt/WFileForm.h"

#include <QPushButton>

#include "app/qt/FormLooks.h"

namespace zv {

// The form's outer size is 249 x 480, of which its frame and title bar take 8 x 27.
QtWFile::QtWFile(QWidget* parent) : QtListDialog(parent, WFileFormFrame(), WFileFormControls()) {}

bool QtWFile::Show(TWFile& dialog) {
    logic_ = &dialog;
    return exec() == QDialog::Accepted;
}

void QtWFile::Activate() {
    if (logic_ == nullptr) return;
    const TWFile::Shown shown = logic_->FormActivate();
    OkButton()->setText(QString::fromStdString(shown.okCaption));
    CancelButton()->setText(QString::fromStdString(shown.cancelCaption));
    FitGlyph(*OkButton());
    FitGlyph(*CancelButton());
    setWindowTitle(QString::fromStdString(shown.caption));
    ShowRows(shown.rows);
}

bool QtWFile::Choose(int selectedRow) {
    if (logic_ != nullptr) logic_->BtnOkClick(selectedRow);
    return true;
}

}  // namespace zv
