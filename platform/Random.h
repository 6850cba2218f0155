#pragma once
// The one source of random bytes: the start-up fill of the image and the package writer's keys.
// The program seeds it once from the clock; tests seed it themselves.

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>

namespace zv {

class RandomBytes {
public:
    explicit RandomBytes(std::uint32_t seed) : engine_(seed) {}
    // Seeded with the current time in seconds, as the program does at start-up.
    static RandomBytes SeededFromClock();

    // The low 8 bits of the generator's next value.
    std::uint8_t Next() { return static_cast<std::uint8_t>(engine_() & 0xFFu); }
    void Fill(std::span<std::byte> bytes);

private:
    std::mt19937 engine_;
};

}  // namespace zv
