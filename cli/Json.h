#pragma once
// A small JSON writer for the command line's --json output: objects and arrays written in order,
// strings escaped (the caller hands UTF-8).

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace zv {

std::string JsonString(std::string_view utf8);

// A failure as one JSON line for callers that never parse stderr: {"error":MESSAGE,"code":EXIT}.
void PrintJsonFailure(std::ostream& out, int exitCode, std::string_view message);

class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out) : out_(out) {}

    JsonWriter& BeginObject(std::string_view key = {});
    JsonWriter& EndObject();
    JsonWriter& BeginArray(std::string_view key = {});
    JsonWriter& EndArray();
    JsonWriter& Field(std::string_view key, std::string_view value);
    JsonWriter& Field(std::string_view key, const char* value) { return Field(key, std::string_view(value)); }
    JsonWriter& Field(std::string_view key, std::int64_t value);
    JsonWriter& Field(std::string_view key, int value) {
        return Field(key, static_cast<std::int64_t>(value));
    }
    JsonWriter& Field(std::string_view key, bool value);

private:
    void Key(std::string_view key);

    std::ostream& out_;
    bool first_ = true;
};

}  // namespace zv
