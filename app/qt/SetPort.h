#pragma once
// The port chooser SetPortDlg in Qt: the list of the ports that are free when it is shown, OK and Cancel.
// What it lists and keeps is the window logic's TSetPortDlg (app/SetPort.h).

#include <QDialog>
#include <string>

#include "app/SetPort.h"

class QFrame;
class QListWidget;
class QPushButton;

namespace zv {

class QtSetPortDlg : public QDialog {
    Q_OBJECT
public:
    QtSetPortDlg(QWidget* parent, TSetPortDlg& dialog);

    // Shown modally; true when it closed with OK.
    bool Show() { return exec() == QDialog::Accepted; }
    // The confirmed port's device; empty while none is confirmed.
    const std::string& PortName() const { return logic_.PortName(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void FormActivate();
    void OKBtnXClick();

    TSetPortDlg& logic_;
    QFrame* Bevel1;
    QListWidget* LB;
    QPushButton* OKBtn;
    QPushButton* BitBtn1;
};

}  // namespace zv
