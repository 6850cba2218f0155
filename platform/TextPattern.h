#pragma once
// Texts with numbered places that the program fills itself: "Frame %1 (slot %2)". A translator can put the
// places in any order a language needs, and a text read from a language file never reaches printf.

#include <string>
#include <string_view>
#include <vector>

namespace zv {

// `pattern` with each "%1" to "%9" replaced by that value of `values` (counted from 1) and "%%" by "%".
// A place without a value, and anything else after a "%", stays as written; a value is never filled
// again.
std::string FillPlaceholders(std::string_view pattern, const std::vector<std::string>& values);

}  // namespace zv
