#include "platform/StandardDescriptors.h"

namespace zv {

// Nothing to do: the serial port is a Win32 handle and never takes a descriptor number of the C runtime,
// and the files handed to C streams cannot take 0-2: the runtime marks those numbers open at start even
// for a standard handle the process was started without (as a device without a handle, whose writes
// fail).
bool KeepStandardDescriptorsTaken() {
    return true;
}

}  // namespace zv
