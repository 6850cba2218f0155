/*
 * Reads a slot's name from the package directory and puts an image into its start-up state.
 */
#include "image/FirmwareImage.h"

#include <cstring>

#include "platform/Random.h"

namespace zv {

std::string_view PackageDirectory::NameOf(int slot) const {
    const auto& field = name[slot];
    // strnlen stops after the field's 16 bytes when no terminator is found.
    return std::string_view(field.data(), strnlen(field.data(), field.size()));
}

void FillImageAtStartUp(FirmwareImage& image, RandomBytes& random) {
    random.Fill(image.Bytes());
    for (SlotHeader& header : image.headerRegion)
        header.mark = StartUpMark;
}

}  // namespace zv
