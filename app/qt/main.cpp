// progzv: loads a firmware package and sends it to the Dorvat over a serial port; builds packages for the
// maker where the HEX files are.

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/qt/Dialogs.h"
#include "app/qt/Forms.h"
#include "app/qt/ProgramIcon.h"
#include "app/qt/StartCommand.h"
#include "platform/File.h"
#include "platform/Signals.h"
#include "platform/StandardDescriptors.h"

namespace {

// Help and the version are printed and usage errors reported without a window.
std::optional<int> Answer(const zv::StartCommand& command) {
    switch (command.action) {
        case zv::StartAction::Run:
            return std::nullopt;
        case zv::StartAction::Help:
        case zv::StartAction::Version:
            std::fputs(command.text.c_str(), stdout);
            return 0;
        case zv::StartAction::Usage:
            std::fputs(command.text.c_str(), stderr);
            return 2;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: the window's port must never become standard output or error.
    if (!zv::KeepStandardDescriptorsTaken()) return 1;
    // Killed by Ctrl-C, SIGTERM or SIGHUP, the program puts the window's port back and removes its lock.
    zv::CleanUpOnStop();
    const std::filesystem::path executable = zv::ExecutablePath(argv[0]);
    // --help and --version answer before the application object exists, so they need no display; Qt's
    // own options (-platform ...) are known only once it has taken them out.
    const zv::StartCommand early =
        zv::ParseStartCommand(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), executable);
    if (early.action == zv::StartAction::Help || early.action == zv::StartAction::Version)
        return *Answer(early);

    QApplication app(argc, argv);
    QApplication::setWindowIcon(zv::ProgramIcon());

    std::vector<std::string> arguments;
    const QStringList qtArguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < qtArguments.size(); ++i)
        arguments.push_back(qtArguments[i].toStdString());
    const zv::StartCommand command = zv::ParseStartCommand(arguments, executable);
    if (const auto exitCode = Answer(command)) return *exitCode;
    const zv::StartOptions& options = command.options;

    zv::QtDialogs dialogs;
    try {
        zv::Forms forms = zv::CreateForms(options, dialogs);
        if (options.screenshotDir) return zv::SaveScreenshots(forms, *options.screenshotDir) ? 0 : 1;
        forms.ProgZVF->show();
        const int exitCode = QApplication::exec();
        // Closing the window ends the program at once, also while an upload runs; nothing waits for it.
        if (forms.ProgZVF->Logic().UploadRunning()) {
            zv::CleanUpBeforeEnding();
            std::fflush(nullptr);
            std::_Exit(exitCode);
        }
        return exitCode;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("progzv"), QString::fromLocal8Bit(e.what()));
        return 0;
    }
}
