#pragma once

#include "variants.hpp"

#include <cstdint>
#include <random>

namespace korvane {

// The draws of one generation run. Only the remainder of a draw is used, so any
// source of non-negative values of at least 15 bits will do.
class RandomSource {
  public:
    virtual ~RandomSource() = default;
    virtual std::uint32_t Draw() = 0;
};

// minstd_rand's algorithm is fixed by the standard, so a seed gives the same map everywhere.
class SeededRandom final : public RandomSource {
  public:
    explicit SeededRandom(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t Draw() override { return static_cast<std::uint32_t>(engine_()); }

  private:
    std::minstd_rand engine_;
};

// The draw of a block in local mode; index is 0 for a variant or a frame set, 1 for an
// inner tile. SplitMix64's finalizer over seed << 32 | cls << 24 | x << 16 | y << 8 |
// index, plus its increment; the high 32 bits (docs/tiles.md writes the steps down).
std::uint32_t LocalDraw(std::uint32_t seed, int cls, int x, int y, int index);

// The current calendar time in whole seconds, as a seed.
std::uint32_t TimeSeed();

// The generation run: fills TileGrid for the cells in use from ClassGrid.
void Step2Execute();                   // seeded from the clock
void Step2Execute(std::uint32_t seed); // reproducible
void Step2Execute(std::uint32_t seed, Variants variants);
void Step2Execute(RandomSource& random); // scripted draws

} // namespace korvane
