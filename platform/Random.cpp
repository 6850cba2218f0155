/*
 * Seeds the generator from the clock and fills byte spans one Next() value each.
 */
#include "platform/Random.h"

#include <ctime>

namespace zv {

RandomBytes RandomBytes::SeededFromClock() {
    // Whole seconds: two starts within one second give the same bytes.
    return RandomBytes(static_cast<std::uint32_t>(std::time(nullptr)));
}

void RandomBytes::Fill(std::span<std::byte> bytes) {
    for (std::byte& b : bytes)
        b = static_cast<std::byte>(Next());
}

}  // namespace zv
