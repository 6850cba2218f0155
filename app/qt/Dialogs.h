#pragma once
// The modal dialogs of the system's own kind (the open dialog and message boxes) and the end of the
// program after a fatal box, behind one interface: the program shows them, tests answer them.

#include <QString>
#include <filesystem>
#include <optional>

#include "app/ProgZVFace.h"

class QWidget;

namespace zv {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The chosen file, or nothing when the user cancelled.
    virtual std::optional<std::filesystem::path> OpenFile(QWidget* parent,
                                                          const OpenFileRequest& request) = 0;
    // A modal box with an OK button; returns when the user has closed it.
    virtual void MessageBox(QWidget* parent, const QString& text, const QString& caption, BoxIcon icon) = 0;
    // Ends the program with an exit code, without going back to what the user was doing.
    virtual void EndProgram(int exitCode) = 0;
};

class QtDialogs final : public Dialogs {
public:
    std::optional<std::filesystem::path> OpenFile(QWidget* parent, const OpenFileRequest& request) override;
    void MessageBox(QWidget* parent, const QString& text, const QString& caption, BoxIcon icon) override;
    void EndProgram(int exitCode) override;
};

}  // namespace zv
