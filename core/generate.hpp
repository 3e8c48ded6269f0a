#pragma once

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

// The current calendar time in whole seconds, as a seed.
std::uint32_t TimeSeed();

// The generation run: fills TileGrid for the cells in use from ClassGrid.
void Step2Execute();                     // seeded from the clock
void Step2Execute(std::uint32_t seed);   // reproducible
void Step2Execute(RandomSource& random); // scripted draws

} // namespace korvane
