#pragma once
// Text from files and the command line (titles, names, paths, the system's messages) on its way to a
// terminal: control characters are shown escaped, so that a title holding an escape sequence cannot
// retitle, recolour or clear the user's terminal.

#include <string>
#include <string_view>

namespace zv {

// UTF-8 in, UTF-8 out: C0 controls, DEL and the C1 controls (U+0080-U+009F) become "\xNN" (the code point
// for C1), and so does a byte 0x80-0x9F that is no part of a well-formed UTF-8 character (a terminal of
// 8-bit controls takes it for one); everything else stays as it is.
std::string Printable(std::string_view utf8);

}  // namespace zv
