#include "cli/Json.h"

#include <cstdio>

namespace zv {

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void JsonWriter::Key(std::string_view key) {
    if (!first_) out_ << ',';
    first_ = false;
    if (!key.empty()) out_ << JsonString(key) << ':';
}

JsonWriter& JsonWriter::BeginObject(std::string_view key) {
    Key(key);
    out_ << '{';
    first_ = true;
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    out_ << '}';
    first_ = false;
    return *this;
}

JsonWriter& JsonWriter::BeginArray(std::string_view key) {
    Key(key);
    out_ << '[';
    first_ = true;
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    out_ << ']';
    first_ = false;
    return *this;
}

JsonWriter& JsonWriter::Field(std::string_view key, std::string_view value) {
    Key(key);
    out_ << JsonString(value);
    return *this;
}

JsonWriter& JsonWriter::Field(std::string_view key, std::int64_t value) {
    Key(key);
    out_ << value;
    return *this;
}

JsonWriter& JsonWriter::Field(std::string_view key, bool value) {
    Key(key);
    out_ << (value ? "true" : "false");
    return *this;
}

void PrintJsonFailure(std::ostream& out, int exitCode, std::string_view message) {
    JsonWriter(out).BeginObject().Field("error", message).Field("code", exitCode).EndObject();
    out << "\n";
}

}  // namespace zv
