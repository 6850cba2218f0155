#pragma once
// The port chooser SetPortDlg: lists the serial ports that can be opened at the moment it is shown and
// hands the confirmed one to the main window.

#include <QDialog>
#include <string>

#include "platform/PortList.h"

class QFrame;
class QListWidget;
class QPushButton;

namespace zv {

// The fixed line settings every chosen port is opened with, blanks as they were always written.
inline constexpr std::string_view ChosenPortLineSettings = "115200,n, 8, 1";

class TSetPortDlg : public QDialog {
    Q_OBJECT
public:
    // `roots` tells where the ports are looked for; tests give folders of their own.
    explicit TSetPortDlg(QWidget* parent, PortListRoots roots = {});

    // The confirmed port's device; empty while none is confirmed.
    const std::string& PortName() const { return portName_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void FormActivate();
    void OKBtnXClick();

    QFrame* Bevel1;
    QListWidget* LB;
    QPushButton* OKBtn;
    QPushButton* BitBtn1;
    std::string portName_;
    PortListRoots roots_;
};

}  // namespace zv
