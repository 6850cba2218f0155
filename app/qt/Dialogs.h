#pragma once
// The system's own modal dialogs in Qt (the open dialog and message boxes) and the end of the program
// after a fatal box; tests give a scripted SystemDialogs instead.

#include <filesystem>
#include <optional>

#include "app/ProgZVFace.h"

class QWidget;

namespace zv {

class QtDialogs final : public SystemDialogs {
public:
    // `owner` is the main window the open dialog and the boxes stand over.
    explicit QtDialogs(QWidget* owner) : owner_(owner) {}

    std::optional<std::filesystem::path> OpenFile(const OpenFileRequest& request) override;
    void ShowMessage(std::string_view text, std::string_view caption, BoxIcon icon) override;
    void EndProgram(int exitCode) override;

private:
    QWidget* owner_;
};

}  // namespace zv
