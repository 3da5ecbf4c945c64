#pragma once
// The older assessment (*VULNERABLE_AREA_ASSESSMENT) on the host: its cell grid over armour and
// protected volume, and the cell search lists of its assessment elements, built at model
// initialisation in three phases that share one set of words of the parameter record.
//
// Words written (ip_va_idata / ip_va_sdata, from 1): integers 1 nh, 2 nv, 3 and 4 W, 5 W W nh
// nv, 6..8 nx ny nz, 9 search list entries and 10 assessment elements (phase 2); reals 1 and 2
// horizontal start and step, 3 and 4 vertical start and step, 5 and 6 protected box diagonal,
// 7 cell size h, 8 shot-line spacing G, 9..14 domain box, 15..20 protected box, 21 tolerance.
// Integer word 12 stays 0: it tells this assessment from *VAA.
//
// Search lists: cell c's entries are ip_va_search_list P(c) .. P(c + 1) - 1 (P = ip_va_search_ptr,
// nc + 1 entries), element numbers in descending order within a cell. Main thread only.

#include <cstdint>
#include <span>

namespace tervane {

// What the grid is computed from: the box of the entities' nodes inside the geometry (armour
// and protected volume), the box of the protected volume's own nodes, and the command's values.
struct VaaCpuGridInput {
    double lo[3] = {}, hi[3] = {};
    bool protected_given = false;
    double protected_lo[3] = {}, protected_hi[3] = {};
    double thickness = 0.0; // critical thickness T
    double grid_size = 0.0; // real 11, 0 = 0.2 T
    double tolerance = 0.0; // real 10, 0 = 0.01
    bool coarse = true;     // no material with an equivalence factor of 1 or more
    std::int32_t nh = 1, nv = 1;
    double h_start = 0.0, h_end = 0.0, v_start = 0.0, v_end = 0.0;
};

struct VaaCpuGrid {
    double lo[3] = {}, hi[3] = {};                     // domain box, margin included
    double target_lo[3] = {}, target_hi[3] = {};       // protected box
    double h = 0.0, spacing = 0.0, tolerance = 0.0;    // cell size, G, tolerance
    double h_step = 0.0, v_step = 0.0, diagonal = 0.0; // angle steps, protected box diagonal
    std::int64_t n[3] = {};                            // cells per axis
    std::int64_t w = 0;                                // shot lines per side
};

VaaCpuGrid vaa_cpu_grid_compute(const VaaCpuGridInput& in);

// The compressed cell lists in two passes: pass 1 counts (add, then finish turns the counts into
// each cell's last position), pass 2 stores each element from its cell's end (add, then finish
// leaves P(c) at the cell's first position). ptr has nc + 1 entries, ptr[c - 1] for cell c.
inline void vaa_cpu_bucket_add(std::int32_t pass, std::span<std::int32_t> ptr,
                               std::span<std::int32_t> list, std::int64_t c, std::int32_t k) {
    std::int32_t& p = ptr[static_cast<std::size_t>(c - 1)];
    if (pass == 2) list[static_cast<std::size_t>(p - 1)] = k;
    p += pass == 1 ? 1 : -1;
}
void vaa_cpu_bucket_finish(std::int32_t pass, std::span<std::int32_t> ptr);

// Phase 1 to 3 of the grid set-up: every phase computes the record's words (phase 1 first brings
// the fragment lists up to date); phase 2 counts the cell lists (words 9 and 10), phase 3 fills
// them. Bad input stops the run naming the command, line and field.
void vaa_cpu_grid_setup(std::int32_t phase);

// The arrays model initialisation sizes after phase 1 (search pointers and cell arrays) and
// after phase 2 (element lists and search list).
void vaa_cpu_arrays(std::int32_t after_phase);

// Phases 1 to 3 run vaa_cpu_grid_setup, phase 4 the assessment itself; every phase sets the
// output suppression.
void vaa_cpu_run(std::int32_t phase);

} // namespace tervane
