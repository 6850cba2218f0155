#pragma once
// The port chooser SetPortDlg in Qt: the list of the ports that are free when it is shown, OK and Cancel.
// What it lists and keeps, and its caption, come from the window logic (TSetPortDlg, app/SetPort.h) each
// time it is shown.

#include <QString>
#include <string>

#include "app/SetPort.h"
#include "app/qt/ListDialog.h"

namespace zv {

class QtSetPortDlg : public QtListDialog {
    Q_OBJECT
public:
    explicit QtSetPortDlg(QWidget* parent);

    // Takes what the next showing lists and keeps, and the caption.
    void Present(TSetPortDlg& dialog, const QString& title);
    // Shown modally; true when it closed with OK.
    bool Show(TSetPortDlg& dialog, const QString& title);
    // The confirmed port's device; empty while none is confirmed.
    const std::string& PortName() const;

private:
    // FormActivate: the ports that are free just now.
    void Activate() override;
    // OKBtnXClick: OK, or a double click on a row.
    bool Choose(int selectedRow) override;

    TSetPortDlg* logic_ = nullptr;
};

}  // namespace zv
