#pragma once
// Base64 as PEM carries it, read strictly.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zv {

// The bytes of base64 text (no white space, "=" padding only at the end); nothing when it is not base64.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);

}  // namespace zv
