#pragma once
// What the port chooser SetPortDlg does: it lists the serial ports that can be opened at the moment it is
// shown and keeps the one the user confirms. A face shows it (Qt: app/qt/SetPort.h).

#include <string>
#include <string_view>
#include <vector>

#include "platform/PortList.h"

namespace zv {

// The fixed line settings every chosen port is opened with, blanks as they were always written.
inline constexpr std::string_view ChosenPortLineSettings = "115200,n, 8, 1";
// Between a port's name and what the system tells of it in a row of the list: "COM5 — FT232R USB UART".
inline constexpr std::string_view RowSeparator = " \u2014 ";
// The port chooser's caption until a language file gives another.
inline constexpr std::string_view DefaultPortChooserTitle = "Nastavenie komunikačného portu";

class TSetPortDlg {
public:
    // `roots` tells where the ports are looked for; tests give folders of their own.
    explicit TSetPortDlg(PortListRoots roots = {}) : roots_(std::move(roots)) {}

    // Each time the dialog is shown: empties PortName and gives the rows of LB, the ports that can be
    // opened exclusively just now, in natural order, each name followed by what the port is where the
    // system tells it (PortDescription). The port the program holds itself is not free.
    const std::vector<std::string>& FormActivate();
    // OK or a double click with `selectedRow` (-1 for none): true closes the dialog with OK and keeps the
    // row's port name (without its description) in PortName; false closes it as cancelled.
    bool OKBtnXClick(int selectedRow);

    // The confirmed port's device; empty while none is confirmed.
    const std::string& PortName() const { return portName_; }
    const std::vector<std::string>& Rows() const { return rows_; }
    // Where the ports are looked for.
    const PortListRoots& Roots() const { return roots_; }
    // The port names of the rows, in the same order.
    const std::vector<std::string>& Ports() const { return ports_; }

private:
    PortListRoots roots_;
    std::vector<std::string> rows_;
    std::vector<std::string> ports_;
    std::string portName_;
};

}  // namespace zv
