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
#include <string_view>
#include <vector>

#include "app/StartOptions.h"
#include "app/qt/Forms.h"
#include "app/qt/ProgramIcon.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/Signals.h"
#include "platform/StandardDescriptors.h"

namespace {

// The options QApplication takes for itself, with a value after them where the name is in the first list
// (Qt also reads them with two dashes). They are left to Qt; everything else is progzv's.
constexpr std::string_view QtOptionsWithValue[] = {"platform",      "platformpluginpath",
                                                   "platformtheme", "plugin",
                                                   "qmljsdebugger", "qwindowgeometry",
                                                   "qwindowicon",   "qwindowtitle",
                                                   "style",         "stylesheet",
                                                   "session",       "display",
                                                   "geometry",      "title",
                                                   "name",          "visual"};
constexpr std::string_view QtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--") {
            arguments.insert(arguments.end(), argv + i, argv + argc);
            break;
        }
        std::string_view name = argument;
        if (name.starts_with("--"))
            name.remove_prefix(2);
        else if (name.starts_with("-"))
            name.remove_prefix(1);
        else
            name = {};
        if (!name.empty() && std::ranges::find(QtOptionsWithValue, name) != std::end(QtOptionsWithValue)) {
            ++i;  // and its value
            continue;
        }
        if (!name.empty() && std::ranges::find(QtFlags, name) != std::end(QtFlags)) continue;
        arguments.emplace_back(argument);
    }
    return arguments;
}

// Help and the version are printed and usage errors reported without a window, at the width of the
// terminal they go to.
std::optional<int> Answer(const zv::StartCommand& command) {
    const auto print = [&](zv::StandardStream stream, std::FILE* file) {
        const std::string text = zv::WrapText(command.text, zv::HelpTextWidth(zv::ConsoleColumns(stream)));
        std::fputs(text.c_str(), file);
    };
    switch (command.action) {
        case zv::StartAction::Run:
            return std::nullopt;
        case zv::StartAction::Help:
        case zv::StartAction::Version:
            print(zv::StandardStream::Output, stdout);
            return 0;
        case zv::StartAction::Usage:
            print(zv::StandardStream::Error, stderr);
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
    // Help, the version and a usage error are answered before the application object exists, so they need
    // no display.
    const zv::StartCommand command = zv::ParseStartCommand(ProgramArguments(argc, argv), executable);
    if (const auto exitCode = Answer(command)) return *exitCode;
    const zv::StartOptions& options = command.options;

    QApplication app(argc, argv);
    QApplication::setWindowIcon(zv::ProgramIcon());

    try {
        zv::Forms forms = zv::CreateForms(options);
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
