#include "app/qt/Dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace zv {

std::optional<std::filesystem::path> QtDialogs::OpenFile(QWidget* parent, const OpenFileRequest& request) {
    // "Bin (*.bin)": the filter's name and its pattern as Qt writes them.
    const QString filter = QString::fromStdString(request.filterName + " (" + request.pattern + ")");
    const QString file =
        QFileDialog::getOpenFileName(parent, QString(), QString::fromStdString(request.folder), filter);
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
