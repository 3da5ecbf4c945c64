#include "functions/random_generator.hpp"

#include <array>

namespace tervane {

std::int32_t generator_seeded = 0;

namespace {

// xoshiro256**: small state, long period, good equidistribution for simulation use.
std::array<std::uint64_t, 4> state;

std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

std::uint64_t next() {
    const std::uint64_t result = rotl(state[1] * 5, 7) * 9;
    const std::uint64_t t = state[1] << 17;
    state[2] ^= state[0];
    state[3] ^= state[1];
    state[1] ^= state[2];
    state[0] ^= state[3];
    state[2] ^= t;
    state[3] = rotl(state[3], 45);
    return result;
}

// The state of an unseeded generator: fixed, so that a run without a seed is repeatable.
constexpr std::int32_t kDefaultSeed[kRandomSeedWords] = {
    0x2b7e1516, 0x28aed2a6, 0x3c4fabf7, 0x09cf4f3c, 0x6a09e667, 0x3c6ef372, 0x1f83d9ab, 0x5be0cd19};

} // namespace

void random_seed_put(const std::int32_t* words) {
    // Equal words (the usual seed) must still give a well-mixed state: each state word comes
    // from two seed words through splitmix, and never all zero.
    for (int k = 0; k < 4; ++k) {
        std::uint64_t x =
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(words[2 * k])) << 32) |
            static_cast<std::uint32_t>(words[2 * k + 1]);
        x ^= static_cast<std::uint64_t>(k + 1) * 0xD1B54A32D192ED03ULL;
        state[static_cast<std::size_t>(k)] = splitmix(x);
    }
    if ((state[0] | state[1] | state[2] | state[3]) == 0) state[0] = 1;
}

void random_seed_fill(std::int32_t seed) {
    std::int32_t words[kRandomSeedWords];
    for (std::int32_t& w : words)
        w = seed;
    random_seed_put(words);
}

float random_draw_single() {
    return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f);
}

double random_draw_double() {
    return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
}

std::array<std::uint64_t, 4>& random_generator_state() {
    return state;
}

void random_generator_reset() {
    random_seed_put(kDefaultSeed);
    generator_seeded = 0;
}

namespace {
struct StartState {
    StartState() { random_seed_put(kDefaultSeed); }
} start_state;
} // namespace

} // namespace tervane
