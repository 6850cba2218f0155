/*
 * Turns the program's arguments into a StartCommand. QCommandLineParser is set up with help,
 * version, port, a hidden screenshots option and one positional language code. The outcome is
 * chosen in order: a parse error gives Usage, then help, then version, each returning at once with
 * its text. Otherwise the action stays Run and the options are filled from what was given. The
 * executable path is stored in every case.
 */
#include "app/qt/StartCommand.h"

#include <QCommandLineParser>
#include <QStringList>

#include "version/VersionTable.h"

namespace zv {
namespace {

QString FromUtf8(std::string_view text) {
    // Passing the size keeps a view that is not zero-terminated correct.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

StartCommand ParseStartCommand(const std::vector<std::string>& arguments, std::filesystem::path executable) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Loads a firmware package and sends it to the Dorvat over a serial port; builds packages "
        "where the HEX files are (\"Hex ZEO\" in the working folder)."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this text."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Serial port instead of COM1: a device path or COMn, optionally "
                       "with :SETTINGS (115200,n,8,1)."),
        QStringLiteral("NAME"));
    QCommandLineOption screenshots(QStringLiteral("screenshots"),
                                   QStringLiteral("Save pictures of the forms into DIR and exit."),
                                   QStringLiteral("DIR"));
    // Left out of the help text, but still parsed.
    screenshots.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({help, version, port, screenshots});
    parser.addPositionalArgument(QStringLiteral("LANGUAGE"),
                                 QStringLiteral("Language code: Language/Zedaz_LANGUAGE.lng (default sk)."),
                                 QStringLiteral("[LANGUAGE]"));

    // The parser takes the list's first entry as the program's name and skips it, so a fixed name
    // is put before the caller's arguments.
    QStringList list{QStringLiteral("progzv")};
    for (const std::string& argument : arguments)
        list << FromUtf8(argument);

    StartCommand command;
    command.options.executable = std::move(executable);
    if (!parser.parse(list)) {
        command.action = StartAction::Usage;
        command.text = "progzv: " + parser.errorText().toStdString() + "\nRun 'progzv --help' for usage.\n";
        return command;
    }
    if (parser.isSet(help)) {
        command.action = StartAction::Help;
        // The usage line names the program, whatever file the parser takes it from.
        QString text = parser.helpText();
        // For "Usage: ./x [options]", name is 6 and end is 10, so the three characters from 7 are
        // replaced by "progzv".
        const qsizetype name = text.indexOf(QLatin1Char(' '));
        const qsizetype end = text.indexOf(QLatin1Char(' '), name + 1);
        // Without that prefix or a second space (end is then -1), the text is kept as it is.
        if (text.startsWith(QStringLiteral("Usage: ")) && end > name)
            text.replace(name + 1, end - name - 1, QStringLiteral("progzv"));
        command.text = text.toStdString();
        return command;
    }
    if (parser.isSet(version)) {
        command.action = StartAction::Version;
        command.text = "progzv " + std::string(ProgramVersionText) + "\n";
        return command;
    }
    StartOptions& options = command.options;
    const QStringList positional = parser.positionalArguments();
    // Only the first argument is a language code, as it always was; more are ignored.
    if (!positional.isEmpty()) options.languageCode = positional.front().toStdString();
    // Options not given keep the defaults of StartOptions.
    if (parser.isSet(port)) options.portName = parser.value(port).toStdString();
    if (parser.isSet(screenshots))
        options.screenshotDir = std::filesystem::path(parser.value(screenshots).toStdString());
    return command;
}

}  // namespace zv
