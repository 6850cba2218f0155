#pragma once
// The port chooser SetPortDlg in Qt: the list of the ports that are free when it is shown, OK and Cancel.
// What it lists and keeps, and its caption, come from the window logic (TSetPortDlg, app/SetPort.h) each
// time it is shown.

#include <QDialog>
#include <QString>
#include <string>

#include "app/SetPort.h"

class QFrame;
class QListWidget;
class QPushButton;

namespace zv {

class QtSetPortDlg : public QDialog {
    Q_OBJECT
public:
    explicit QtSetPortDlg(QWidget* parent);

    // Takes what the next showing lists and keeps, and the caption.
    void Present(TSetPortDlg& dialog, const QString& title);
    // Shown modally; true when it closed with OK.
    bool Show(TSetPortDlg& dialog, const QString& title);
    // The confirmed port's device; empty while none is confirmed.
    const std::string& PortName() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void FormActivate();
    void OKBtnXClick();

    TSetPortDlg* logic_ = nullptr;
    QFrame* Bevel1;
    QListWidget* LB;
    QPushButton* OKBtn;
    QPushButton* BitBtn1;
};

}  // namespace zv
