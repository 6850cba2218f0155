#include "app/SetPort.h"

namespace zv {

const std::vector<std::string>& TSetPortDlg::FormActivate() {
    portName_.clear();
    rows_.clear();
    for (const PortInfo& port : ListSerialPorts(roots_)) {
        if (port.openableNow) rows_.push_back(port.device);
    }
    return rows_;
}

bool TSetPortDlg::OKBtnXClick(int selectedRow) {
    if (selectedRow < 0 || selectedRow >= static_cast<int>(rows_.size())) return false;
    portName_ = rows_[static_cast<std::size_t>(selectedRow)];
    return true;
}

}  // namespace zv
