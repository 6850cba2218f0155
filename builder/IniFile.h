#pragma once
// An INI file, read as the Windows private-profile functions (GetPrivateProfileString, behind
// Delphi's TIniFile) read it, because the builder's configuration files were written for that reader:
// - "[name]" starts a section; the name is the text between "[" and the last "]" on the line, as it stands.
// - "key=value" lines; white space around the key and the value is removed; the value runs to the line's
//   end, so "a=1 ; x" holds "1 ; x" (there are no inline comments).
// - Lines starting with ";" are comments; lines without "=" and lines before the first section are ignored.
// - A value enclosed in matching double or single quotes loses them; it ends at a NUL byte, as a C string.
// - Section and key names are compared without regard to ASCII case; the first occurrence of a section,
//   and of a key within it, is the one found.
// - CR LF, LF or CR alone ends a line.
// - The text is code page 1250, as the builder's names go to the package and the Dorvat. A file that
//   starts with a UTF-8 byte order mark (an editor's UTF-8 save) is UTF-8: its names and values are
//   converted to code page 1250, and one that cannot be is an error naming its section and key.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

class IniFile {
public:
    // Reads the whole file. A missing or unreadable file, or a folder, reads as an empty file (false, and
    // the system's reason in *error when given).
    bool Load(const std::filesystem::path& path, std::string* error = nullptr);
    void Parse(std::string_view text);
    // Set after a UTF-8 file held a name or value that code page 1250 cannot hold, with its line and the
    // character: "line 12: [PROG03] NAZOV: holds "Я" (U+042F), which ...". The entries read until then
    // are kept.
    const std::string& ConversionError() const { return conversionError_; }

    // The value as the private-profile reader returns it, or nothing when the key is absent.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

    // TIniFile's readers: an absent key gives the default; an integer that does not parse gives the
    // default; a boolean is an integer, non-zero meaning true.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

private:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    std::vector<Section> sections_;
    std::string conversionError_;
};

// The writer's half: what a "key=value" line has to hold after its "=" so that the reader above gives back
// exactly `value`. In quotes when its edges would be trimmed or a pair of quotes around it stripped;
// nothing when no line can carry it (a line break ends the line, a NUL byte the value).
std::optional<std::string> IniValueText(std::string_view value);

// An integer as TIniFile.ReadInteger takes it: decimal with an optional sign; hexadecimal after "$", or
// after "0x" / "0X" when at least one character follows. Decimal must fit a signed 32-bit integer;
// hexadecimal may use all 32 bits and is taken as their two's complement pattern ("$FFFFFFFF" is -1),
// as Delphi's Val does. Anything else, longer numbers included, is not an integer.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

}  // namespace zv
