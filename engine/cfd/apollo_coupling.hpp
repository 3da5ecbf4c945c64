#pragma once
// Coupling with an outside blast solver through two files in the run folder: at each exchange
// time the coupled faces go out as triangles in "<stem>.fsi" and the answer, one pressure per
// triangle, comes back in "<stem>.pre"; in every cycle the face pressures load the structure.
//
//   ip_apollo_idata     100: word 1 subcycles sent to the peer (at least 1)
//   ip_apollo_rdata     100: word 1 start, 2 end, 3 next exchange time, 4 time-out (s),
//                       5 the peer's step: a cap on the time step (0 none), 6 initial step
//   ip_apollo_faces     per face 1 coupled
//   ip_apollo_t2f       2 per face: triangle -> face
//   ip_apollo_file      160 characters, the stem as given in its first 80
//   ip_apollo_pressure  per face the pressure of the last answer
//
// Main thread only; the exchange blocks the run while it waits.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kCouplingApolloKeyword = 188;

// Model build: the switch becomes the number of commands; with exactly one, the arrays, the
// face marks, apollo.out and the echo block.
void apollo_setup(std::int32_t commands);

// The run-time half, once per cycle from the external forces.
void apollo_exchange();

// The cap on the time step: the peer's step while the coupling runs, 1.0e20 otherwise.
double apollo_step_cap();

// The path of the two exchange files without extension (after set-up).
const std::string& apollo_file_stem();

void apollo_reset();

// ---- Exchange files (little-endian 4-byte values, no record markers) -------------------------

// One exchange triangle: unit normal, corners and corner velocities.
struct ApolloTriangle {
    float normal[3];
    float corner[3][3];
    float velo[3][3];
};

struct ApolloHeader {
    float t = 0.0f, dt = 0.0f, speed = 0.0f;
    std::int32_t subcycles = 1;
};
// The .fsi bytes: 24 + 88 N.
std::vector<unsigned char> apollo_fsi_bytes(const ApolloHeader& h,
                                            std::span<const ApolloTriangle> triangles);

struct ApolloAnswer {
    float t = 0.0f, dt = 0.0f, length = 0.0f;
    std::int32_t steps = 0, count = 0;
    std::vector<float> pressure;
};
// Reads a .pre file's bytes; an empty string when they hold the header and every pressure it
// announces, otherwise why not ("short" or "count"), with the header read as far as it goes.
std::string apollo_pre_read(std::span<const unsigned char> bytes, std::int32_t expected,
                            ApolloAnswer& answer);

} // namespace tervane
