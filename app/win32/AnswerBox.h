#pragma once
// Help, the version or a usage error of progzv.exe started where there is no console to write it to (from
// the desktop): a box that shows the text as a console would, never breaking a line again.

#include <windows.h>

#include <string>

namespace zv::win32 {

// The identifiers of the box's controls.
inline constexpr int AnswerTextId = 100;
inline constexpr int AnswerIconId = 101;

// Shows `lines` (UTF-8, lines ended by "\n", already as wide as they may be) in a modal box titled
// "progzv" in the middle of the work area: a fixed-pitch font as a console's, each line on one line of a
// read-only text field sized to the longest line (scrolled where the screen is smaller), which lets the
// user select and copy it, with the error or information icon and an OK button. A message box would break
// a long line again where its own width ends, even inside an option such as "--bogus".
void ShowAnswerBox(const std::string& lines, bool error);

}  // namespace zv::win32
