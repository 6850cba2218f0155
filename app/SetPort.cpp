/*
 * Rebuilds the chooser's two parallel lists each time it is shown and maps the confirmed row index
 * back to its bare device name.
 */
#include "app/SetPort.h"

namespace zv {

const std::vector<std::string>& TSetPortDlg::FormActivate() {
    portName_.clear();
    rows_.clear();
    ports_.clear();
    for (const PortInfo& port : ListSerialPorts(roots_)) {
        if (!port.openableNow) continue;
        const std::string description = PortDescription(port);
        ports_.push_back(port.device);
        rows_.push_back(description.empty() ? port.device
                                            : port.device + std::string(RowSeparator) + description);
    }
    return rows_;
}

bool TSetPortDlg::OKBtnXClick(int selectedRow) {
    // Row indices match ports_ because unopenable ports are skipped in both lists; -1 or an index
    // past the end cancels.
    if (selectedRow < 0 || selectedRow >= static_cast<int>(ports_.size())) return false;
    portName_ = ports_[static_cast<std::size_t>(selectedRow)];
    return true;
}

}  // namespace zv
