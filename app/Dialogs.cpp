#include "app/Dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace zv {

std::optional<std::filesystem::path> QtDialogs::OpenFile(QWidget* parent, const OpenFileRequest& request) {
    const QString file = QFileDialog::getOpenFileName(parent, QString(), request.folder, request.filter);
    if (file.isEmpty()) return std::nullopt;
    return std::filesystem::path(file.toStdString());
}

void QtDialogs::MessageBox(QWidget* parent, const QString& text, const QString& caption, BoxIcon icon) {
    QMessageBox box(icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
                    QMessageBox::Ok, parent);
    box.exec();
}

void QtDialogs::EndProgram(int exitCode) {
    // The message loop ends with this code as soon as the current command has returned; main returns it.
    QCoreApplication::exit(exitCode);
}

}  // namespace zv
