#pragma once
// The *VAA assessment itself: per frame (a pair of viewing angles) a square grid of parallel
// shot lines marched through the model, the armour met summed as an equivalent thickness T,
// the damage ratio D = Cref / T where a line reaches the protected volume or a vital volume,
// and the frame table "va.out" with the projected area and its shares at D >= 0.1 k.
//
// Frame tables: 21 doubles per frame, level fastest (0 the projected area, k the area of the
// lines with D >= k 0.1), then horizontal frame, then vertical frame.
// Slots of the per-line results: trajectory n of vital volume v at (v - 1) ntraj + n (v = 1
// without vital volumes); hit points 3 per slot; layers 10 ntraj per vital volume.
//
// The shot lines of a frame run on the *SMP threads when every curve they read allows it; each
// line writes only its own slots, and what depends on the lines before it (frame sums, layer
// pool, layer pointers, progress) is committed in line order, so that va.out and every array
// are the same for any thread count. The entry points themselves are main thread only.

#include "vaa/vaa_grid.hpp"
#include "vaa/vaa_samples.hpp"
#include "vaa/vaa_setup.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tervane {

// The point location of the march on the assessment model as the set-up leaves it: the cell
// of a point and the search of its candidates, the armour element found last first, with its
// natural coordinates as the start of the inverse map.
struct VaaArmourLocator {
    VaaSampleModel model;                    // the cell lists and the masking flags
    std::vector<std::int32_t> masking_parts; // parts + 1, part p at [p - 1]
    std::int32_t cache_e = 0, cache_t = 0, cache_m = 0;
    double cache_s[4] = {};

    // Reads the assessment arrays; the cache starts empty. The arrays must not move after.
    void load();
    // Cell of x from 1, 0 outside the grid.
    std::int64_t cell_of(const double* x) const { return model.cell_of(x); }
    bool masked(std::int64_t c, const double* x, const double* d) const {
        return vaa_masked(model, c, x, d);
    }
    // Protected-volume mode; d is the shot direction. Most steps of a line are in cells that
    // list no element with nothing cached: those are answered here, without a call.
    VaaLocated locate(std::int64_t c, const double* x, const double* d) {
        if (cache_e == 0 && model.search_ptr[c - 1] == model.search_ptr[c]) return {};
        return locate_search(c, x, d);
    }
    VaaLocated locate_search(std::int64_t c, const double* x, const double* d);
};

// The run-control poll of the application, called after every frame; installed at engine
// start. Left empty, nothing is polled.
void vaa_run_control_install(void (*poll)());
// Polls the run-control file through what was installed.
void vaa_run_control_poll();

// What a device run of the assessment takes besides the named arrays: the host set-up's working
// arrays, the part tables of the march and the vital-volume frame tables, room for the most
// frames the command allows, 21 sums each, frame (ih, iv) at 21 ((ih - 1) + 360 (iv - 1)).
inline constexpr std::int64_t kVaaDeviceTableWords =
    std::int64_t{kVaaMaxVerticalFrames} * kVaaMaxHorizontalFrames * 21;
struct VaaDeviceArrays {
    VaaWork* work = nullptr;
    std::int32_t vital = 0, parts = 0, masking = 0, spall = 0;
    std::int32_t* membership = nullptr;    // (parts + 1) per vital volume
    std::int32_t* masking_parts = nullptr; // parts + 1
    float* sensitivity = nullptr;          // per vital volume
    double* tables = nullptr;              // vital kVaaDeviceTableWords
};
// The device run of the layer above, installed with the assessment's module; it returns the
// module's status (0 done, 1 refused). Left empty, the frames are marched on the host.
using VaaDeviceRun = std::int32_t (*)(VaaDeviceArrays& arrays);
void vaa_device_run_install(VaaDeviceRun run);

// One *VAA assessment from the working arrays of the host set-up to the closed "va.out";
// table is the protected-volume frame table, sized and zeroed here.
void vaa_trajectory_analysis(VaaWork& w, std::vector<double>& table);

// The whole assessment: the host set-up, then the trajectory analysis. A model built on the
// GPU side cannot be assessed here: that ends the run with exit code 1. Once the result arrays
// are complete it raises vaa_flag and sets vaa_count, so that the result database carries them.
void vaa_run();

// The integer fields of the vital-volume commands, 3 per command (ID, entity type, entity ID),
// as the last vaa_run read them through the accessors, so from either reader.
const std::vector<std::int32_t>& vaa_vital_volume_fields();

// Writes frame line `frame` (angles in radians, the 21 sums) to "va.out" and flushes it.
void vaa_write_frame(std::int64_t frame, double psi, double theta, const double* sums);

// The block of vital volume v after the frames: its title lines, then one line per frame,
// frame (ih, iv) from 1 with its 21 sums at table + 21 (stride_h (ih - 1) + stride_v (iv - 1)).
void vaa_write_vital_volume(std::int32_t v, std::int32_t nh, std::int32_t nv, const double* table,
                            std::int64_t stride_h, std::int64_t stride_v);

// One frame line (I8, 2F8.2, E10.3, 20F6.3): angles in radians, sums the 21 levels. A frame
// without any area writes 0.000 fractions.
std::string vaa_frame_line(std::int64_t frame, double psi, double theta, const double* sums);
// The same with the angles in degrees and angle fields of the given width (the older
// assessment's are 7 wide).
std::string vaa_frame_line_degrees(std::int64_t frame, double psi, double theta, const double* sums,
                                   std::int32_t angle_width);

// The damage ratio of an equivalent thickness, and whether it reaches level k (0..20).
double vaa_damage_ratio(double cref, double t);
bool vaa_reaches_level(double d, std::int32_t k);

// Fragment cone arithmetic, single precision as the cones are computed.
bool fragment_cone_valid(const float& alpha, const float& height, const float& intensity);
bool cone_contains_point(const float* apex, const float* axis, float height, float angle,
                         const float* point);
float dot_positive_scaled(float s, const float* n, const float* u);
float spall_area_density(float p, float dist, float h, float angle);
std::int32_t segment_step_count(float length, float h);
float fragment_probability_combine(float p, float s, float intensity, float load);
bool capacity_remaining(double t, double cref);

} // namespace tervane
