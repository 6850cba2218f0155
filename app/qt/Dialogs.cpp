#include "app/qt/Dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "app/qt/FormLooks.h"

namespace zv {

std::optional<std::filesystem::path> QtDialogs::OpenFile(const OpenFileRequest& request) {
    // "Bin (*.bin)": the filter's name and its pattern as Qt writes them.
    const QString filter = QString::fromStdString(request.filterName + " (" + request.pattern + ")");
    const QString file =
        QFileDialog::getOpenFileName(owner_, QString(), QString::fromStdString(request.folder), filter);
    if (file.isEmpty()) return std::nullopt;
    return std::filesystem::path(file.toStdString());
}

namespace {

QMessageBox::Icon QtIconOf(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Error:
            return QMessageBox::Critical;
        case BoxIcon::Warning:
            return QMessageBox::Warning;
        case BoxIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

// A child of the main window: Qt centres it on the window when it is shown, and it blocks that window
// alone.
void QtDialogs::ShowMessage(std::string_view text, std::string_view caption, BoxIcon icon) {
    QMessageBox box(QtIconOf(icon), FormText(caption), FormText(text), QMessageBox::Ok, owner_);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

void QtDialogs::EndProgram(int exitCode) {
    // The message loop ends with this code as soon as the current command has returned; main returns it.
    QCoreApplication::exit(exitCode);
}

}  // namespace zv
