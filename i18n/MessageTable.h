#pragma once
// The 50 localisable texts of the program and the language files that fill them.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ByteStream.h"

namespace zv {

inline constexpr int MessageCount = 50;
inline constexpr int MessageSize = 80;  // 79 characters and the terminator
// What a language file can usefully hold (its name line and 50 lines of 79 characters) many times over;
// anything behind it is not read, so that a huge file cannot hold up the start of the program.
inline constexpr std::size_t LanguageFileReadLimit = 64 * 1024;

// Slots read by the program; the rest up to 49 are loaded and kept but read by nothing. A text with "%1"
// and the like in it is filled by FillPlaceholders (platform/TextPattern.h).
enum MessageSlot : int {
    MsgMainCaption = 0,
    MsgSendButton = 1,
    MsgExitButton = 2,
    MsgPortChooserCaption = 3,
    MsgChooserOk = 4,
    MsgChooserCancel = 5,
    MsgFileMenu = 6,
    MsgLoadItem = 7,
    MsgBuildItem = 8,
    MsgLanguageMenu = 9,
    MsgInfoMenu = 10,
    MsgSendingState = 11,
    MsgRefusedText = 12,
    MsgRefusedCaption = 13,
    MsgLanguageChooserCaption = 14,
    MsgUnsignedPackage = 15,  // the box of a package refused for its signature
    // The box of a build that wrote nothing: the reason, then the file and the system's words, then 23.
    MsgBuildNoConfig = 16,
    MsgBuildNoHexFolder = 17,
    MsgBuildNothingCompiled = 18,
    MsgBuildHexUnreadable = 19,
    MsgBuildOutputIsInput = 20,
    MsgBuildUnloadable = 21,
    MsgBuildWriteFailed = 22,
    MsgBuildPreviousKept = 23,
    MsgTrustedKeyUnusable = 24,  // the box of every package while progzv.pub beside the program is unusable
    MsgBuildWarnings = 25,       // the box after a build with warnings: this line, then one line each
    MsgWarningCaption = 26,
    // After the system's reason of a missing configuration: %1 the working folder.
    MsgBuildConfigLookedFor = 27,
    // A failed upload's box says below its text what happened (link/LinkFaultText.h): where, a request's
    // frame %1 and slot %2, or the first end frame; then what, with the values of ReplyFaultValues and
    // where as %7; then, where the adapter's latency timer is to blame, the cause (%1 the port, %2 its
    // timer, %3 the wait for a reply's first byte in ms) and how to set it (%1 the port), as root or, on a
    // system whose driver takes it once the adapter is plugged in again, as an administrator.
    MsgFaultFrame = 28,
    MsgFaultEndFrame = 29,
    MsgFaultRefused = 30,
    MsgFaultNoReply = 31,
    MsgFaultLateReply = 32,
    MsgFaultShortReply = 33,
    MsgFaultBadChecksum = 34,
    MsgFaultLineFailed = 35,
    MsgLatencyCause = 36,
    MsgLatencyFix = 37,
    MsgLatencyFixOnReplug = 38,
};
inline constexpr int BuiltInMessageCount = 39;

// 8-bit texts in the code page of the language file (CP1250 for the Slovak one). The last byte of every
// slot is never anything but zero, so a slot reads as a terminated text at all times.
class MessageTable {
public:
    // The "%03d ??TEXT??" placeholder in every slot.
    void ResetToPlaceholders();
    // Whether slot k holds its placeholder: no loaded file gave it a text.
    bool HoldsPlaceholder(int slot) const;
    // Slot k as a text; k outside 0-49 gives an empty text.
    std::string_view Text(int slot) const;
    void Set(int slot, std::string_view text);

private:
    std::array<std::array<char, MessageSize>, MessageCount> texts_{};
};

// The Slovak texts built into the program, the same as the shipped Slovak language file, in UTF-8: what
// a slot shows wherever the table holds its placeholder (no language file loaded, or a file without that
// line). Empty for a slot the program does not read.
std::string_view BuiltInMessage(int slot);

// Slot k as the program shows it, in UTF-8: the table's text (code page 1250) converted, or the
// built-in Slovak text where the table holds the placeholder.
std::string ShownMessage(const MessageTable& table, int slot);

// Takes one line (without its line end) of a language file: "[nnn]", optional white space, an opening
// character that is dropped, and the text up to the last double quote. Lines of any other form and
// numbers outside 0-49 change nothing. Returns whether the line set a slot.
bool ApplyLanguageLine(MessageTable& table, std::string_view line);

// Reads a language file byte by byte: lines end at CR or LF, empty lines are skipped, a line keeps its
// first 79 bytes, and a last line without a line end is not used. Nothing past LanguageFileReadLimit.
void ReadLanguageText(ByteSource& file, MessageTable& table);

// "Language/Zedaz_<code>.lng" below the working directory (letter case ignored); a code of fewer than
// two characters selects the Slovak file. A code that could steer the path elsewhere (longer than 60
// characters, holding a path separator or "..") names no file.
std::optional<std::filesystem::path> LanguageFilePath(std::string_view code,
                                                      const std::filesystem::path& workDir = ".");

// Resets the table to placeholders and fills it from the language file of `code`. Returns whether the
// file opened; only then does the front end push the captions.
bool LoadLanguage(MessageTable& table, std::string_view code, const std::filesystem::path& workDir = ".");

}  // namespace zv
