#pragma once
// The run's one random-number generator: uniform values in [0, 1), drawn one at a time, in
// single or double precision. Seeding puts one integer into every word of its seed vector.
// Main thread only.

#include <array>
#include <cstdint>

namespace tervane {

inline constexpr int kRandomSeedWords = 8; // length of the seed vector in 32-bit words

// 1 once random_seed_set has seeded the generator in this run.
extern std::int32_t generator_seeded;

// Installs a seed vector of kRandomSeedWords words; the same vector gives the same sequence.
void random_seed_put(const std::int32_t* words);
// Installs a seed vector whose every word is seed.
void random_seed_fill(std::int32_t seed);

float random_draw_single();  // in [0, 1), 24 random bits
double random_draw_double(); // in [0, 1), 53 random bits

// The generator as at process start (unseeded, generator_seeded 0).
void random_generator_reset();

// The generator's whole state, which the continuation database saves and puts back, so that a
// continued run draws the numbers the uninterrupted run would have drawn.
std::array<std::uint64_t, 4>& random_generator_state();

} // namespace tervane
