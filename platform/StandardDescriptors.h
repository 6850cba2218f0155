#pragma once
// Standard input, output and error as the program was started with them, made safe to open files beside.

namespace zv {

// Puts the null device on every one of the standard descriptors (0-2) that the program was started
// without, so that nothing opened later takes its number: a serial port opened as descriptor 2 would
// otherwise get the progress lines written into the line. Call first, before anything is opened. What
// used a closed descriptor fails as before: the null device is opened for writing on the input and for
// reading on the outputs, so that a lost output is still found out. False when the null device cannot
// be opened.
bool KeepStandardDescriptorsTaken();

}  // namespace zv
