// progzv: loads a firmware package and sends it to the Dorvat over a serial port; builds packages for the
// maker where the HEX files are.

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/StartOptions.h"
#include "app/qt/Dialogs.h"
#include "app/qt/Forms.h"
#include "app/qt/ProgramIcon.h"
#include "platform/File.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setWindowIcon(zv::ProgramIcon());

    std::vector<std::string> arguments;
    const QStringList qtArguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < qtArguments.size(); ++i)
        arguments.push_back(qtArguments[i].toStdString());
    const zv::StartOptions options = zv::ParseStartOptions(arguments, zv::ExecutablePath(argv[0]));

    zv::QtDialogs dialogs;
    try {
        zv::Forms forms = zv::CreateForms(options, dialogs);
        if (options.screenshotDir) return zv::SaveScreenshots(forms, *options.screenshotDir) ? 0 : 1;
        forms.ProgZVF->show();
        const int exitCode = QApplication::exec();
        // Closing the window ends the program at once, also while an upload runs; nothing waits for it.
        if (forms.ProgZVF->Logic().UploadRunning()) {
            std::fflush(nullptr);
            std::_Exit(exitCode);
        }
        return exitCode;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("progzv"), QString::fromLocal8Bit(e.what()));
        return 0;
    }
}
