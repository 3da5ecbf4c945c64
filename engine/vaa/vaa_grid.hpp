#pragma once
// The *VAA assessment model built at model initialisation: the parameter record (frames, domain
// and target box, cell grid, shot-line grid), the assessment elements of armour and protected
// volume with their per-cell buckets, and the vital-volume part membership.
//
// VaaParameterRecord, words from 1: ip_va_idata (4-byte integers), ip_va_sdata (4-byte reals).
//   integers 1 nh, 2 nv, 3 and 4 K, 5 trajectories K K nh nv, 6..8 cells nx ny nz, 9 bucket
//            entries, 10 assessment elements, 12 1 (a *VAA assessment), 13 and 14 the table
//            records of the angle tables (0 uniform), 15 frames nh nv, 16 and 21..24 the curves
//            of the set-up, 17 the GPU-built model flag
//   reals    1 and 2 horizontal start and step, 3 and 4 vertical start and step, 5 and 6 target
//            diagonal, 7 cell size, 8 shot-line spacing, 9..14 domain box, 15..20 target box,
//            21 step tolerance 0.01, 22 reference capacity, 23..26 the frame angle ranges,
//            27..29 of the set-up
//
// Cell (i, j, k), each from 1, is cell i + nx (j - 1) + nx ny (k - 1). The buckets of the cells
// are compressed rows: cell c's elements are ip_va_search_list entries ip_va_search_ptr(c) ..
// ip_va_search_ptr(c + 1) - 1. Assessment element n (from 1): ip_va_element_id (internal index,
// negated for an element only of the protected volume), ip_va_element_type, and 8 corner nodes
// in ip_va_element_conn (0-padded). Main thread only.

#include <cstdint>
#include <span>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kVaaIntWords = 40;
inline constexpr std::int32_t kVaaRealWords = 40;
// The frame table holds at most this many horizontal and vertical frames.
inline constexpr std::int32_t kVaaMaxHorizontalFrames = 360;
inline constexpr std::int32_t kVaaMaxVerticalFrames = 90;

// The grid rules the host set-up shares with the device model builder. Cell size: the larger of
// (5e-9 volume)^(1/3) and 0.2 Q. Cells along an extent L: floor(L / S) + 1; shot lines per row
// over the target diagonal T: floor(T / R) + 1 (both as reals, for the caller's range checks).
// Angle step divisor: a horizontal span of exactly 360 is a full turn of n frames, otherwise
// n - 1 steps; at least 1.
double vaa_cell_size(double volume, double cref);
double vaa_cells_along(double extent, double cell);
double vaa_lines_per_row(double diagonal, double spacing);
std::int32_t vaa_frame_divisor(std::int32_t n, double span, bool horizontal);

// Word j of the parameter record.
std::int32_t& vaa_int(std::int32_t j);
float& vaa_real(std::int32_t j);

// The parameter record from the *VAA command and the model (sizes ip_va_idata and
// ip_va_sdata); sets the output suppression and runs the fragment analysis once.
void vaa_grid_setup();

// The per-frame and per-cell arrays of the set-up: ip_va_angle, ip_va_cell_target,
// ip_va_cell_edge and ip_va_face_eprop.
void vaa_frame_cell_arrays();

// Armour and protected-volume elements and their cell buckets, straight into the search arrays
// (ip_va_element_*, ip_va_search_ptr and _list, sized here); integer words 9 and 10.
void vaa_cell_lists_setup();

// The buckets of vaa_cell_lists_setup: pass 1 counts elements and cell entries (the counts in
// the returned totals), pass 2 writes them into the arrays sized from pass 1. Part flags get 1
// for armour, 2 for a part of both when vital volumes exist, -1 for the protected volume only.
// Node marks get the entities' nodes; node filter: the nodes an element may use. memo carries
// the outcome of pass 1's element-to-cell tests to pass 2.
struct VaaBucketTotals {
    std::int64_t elements = 0;
    std::int64_t entries = 0;
};
VaaBucketTotals vaa_bucket_elements(std::int32_t pass, std::int32_t& armour_type,
                                    std::int32_t& armour_id, std::int32_t& protected_type,
                                    std::int32_t& protected_id, std::span<std::int32_t> part_flags,
                                    std::span<std::int32_t> node_marks,
                                    std::span<const std::int32_t> node_filter, const double* x0,
                                    const double* cell, const std::int32_t* n,
                                    std::vector<std::uint64_t>& memo);

// Vital-volume part membership: number of parts + 1 rows per vital volume, column by column,
// 1 at [p - 1 + (parts + 1)(v - 1)] when internal part p belongs to vital volume v.
void vaa_vital_volume_elements_(std::int32_t* membership);

// Stops the run with message 286 when count entries of 4 bytes cannot be held: a count beyond
// the 4-byte range or beyond the machine's memory.
void vaa_size_check(std::int64_t count);

} // namespace tervane
