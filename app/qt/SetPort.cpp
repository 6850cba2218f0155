/*
 * Qt side of the port chooser. Present or Show stores the logic object, and the list dialog's
 * Activate and Choose hooks forward to its FormActivate and OKBtnXClick. With no logic stored yet,
 * the list is empty, Choose refuses and PortName is empty.
 */
#include "app/qt/SetPort.h"

#include "app/FormTable.h"

namespace zv {

QtSetPortDlg::QtSetPortDlg(QWidget* parent)
    : QtListDialog(parent, SetPortFormFrame(), SetPortFormControls()) {}

void QtSetPortDlg::Present(TSetPortDlg& dialog, const QString& title) {
    logic_ = &dialog;
    setWindowTitle(title);
}

bool QtSetPortDlg::Show(TSetPortDlg& dialog, const QString& title) {
    Present(dialog, title);
    return exec() == QDialog::Accepted;
}

const std::string& QtSetPortDlg::PortName() const {
    static const std::string none;
    return logic_ != nullptr ? logic_->PortName() : none;
}

void QtSetPortDlg::Activate() {
    ShowRows(logic_ != nullptr ? logic_->FormActivate() : std::vector<std::string>{});
}

bool QtSetPortDlg::Choose(int selectedRow) {
    return logic_ != nullptr && logic_->OKBtnXClick(selectedRow);
}

}  // namespace zv
