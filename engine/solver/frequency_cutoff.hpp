#pragma once
// *FREQUENCY_CUTOFF: a region runs with a step above its elements' critical step. Its elements
// report at least a target step; in exchange, every cycle the region's nodal accelerations are
// gathered on a coarse background grid and the part of each node's acceleration that deviates
// from the grid's interpolated one is scaled down by a factor from the ratio of the element
// steps to the target.
//
// Records (100 integers in ip_freq_cut_idata, 100 reals in ip_freq_cut_rdata per command,
// slots from 1): integers 1 id, 2 vertex budget, 4 and 5 curve indices of the target step and
// the scale factor, 11 and 12 the command's range in ip_freq_cut_list, 13 and 14 its vertex
// range, 15 activity flag, 16 no-mass-scaling switch; reals 1 effective target T, 2 cut-off
// factor F, 3 target T0, 4 background density, 5 largest wave speed, 6 and 7 activation and
// deactivation time, 8 scale factor, 9 smallest element step of the cycle, 10 spacing
// multiplier, 11 largest spacing, 12 smallest mass-scaling factor, 13 background viscosity.
// ip_freq_cut_e2i (per user element id) and ip_freq_cut_r2i (per rebar truss): +k member of
// active command k, -k member of inactive k, 0 none. Main thread only.

#include <cstdint>
#include <span>

namespace tervane {

inline constexpr std::int32_t kCutoffRecordWords = 100;

// Reads, checks and echoes the command, builds the node list, the element and rebar maps and
// the records, sizes the grid and opens frequency_cutoff.out (echo on). Both passes.
void frequency_cutoff_input(std::int32_t pass);

// Solid element hook of the time step: dt is the element's step after mass scaling (in/out),
// c its wave speed, s its mass-scaling factor (0 unscaled).
void frequency_cutoff_element(std::int32_t e, std::int32_t type, double& dt, double c, double s);

// Rebar truss hook: dt is the truss step (in/out).
void frequency_cutoff_element_dt(std::int32_t truss, double& dt);

// True when element e belongs to an active or inactive command whose no-mass-scaling switch
// is on: the time step then leaves it unscaled.
bool frequency_cutoff_unscaled(std::int32_t e, std::int32_t type);

// Largest cut-off factor of all commands; 1 without commands or when that is 0.
double frequency_cutoff_factor();

// Mode 1: the grid filter of the cycle's accelerations (end of the acceleration phase); any
// other mode resets every command's factor to 1 (time step, before the element hooks).
void frequency_cutoff_update(std::int32_t mode);

std::int32_t frequency_cutoff_count();

void frequency_cutoff_reset();

// ---- The filter of one command on explicit arrays ----------------------------------------

struct CutoffNodes {
    std::span<const std::int32_t> list; // 1-based node indices
    const double* x;                    // 3 per node
    const double* v;                    // 3 per node
    double* a;                          // 3 per node, filtered in place
    const double* mass;                 // the acceleration phase's mass, 1 per node
    const std::int32_t* bc;             // 3 per node, 1 prescribed; may be null
    const std::int32_t* free_flag;      // may be null
    const std::int32_t* merge;          // may be null
    const std::int32_t* rigid;          // may be null
    double* work;                       // 4 per listed node, kept from scatter to gather; may be null
};

struct CutoffSettings {
    double target;       // effective target step T
    double c_max;        // largest wave speed of the region
    double s_min;        // smallest mass-scaling factor of the region
    double k_h;          // spacing multiplier
    double h_max;        // largest spacing
    double factor;       // cut-off factor F
    double rho_b, mu_b;  // background density and viscosity
    double dt;           // current step (viscous work)
    double face_size;    // largest external face diagonal: the smallest spacing
    std::int64_t budget; // vertex budget
    bool text;           // text-output cycle: momentum and energy
};

struct CutoffResult {
    double delta = 0.0;      // grid spacing
    double ratio = 1.0;      // r
    double keep = 1.0;       // M
    double energy = 0.0;     // E_k (text-output cycles)
    double dissipated = 0.0; // background-viscosity work of the step
    std::int32_t n[3] = {0, 0, 0};
    std::int32_t scattered = 0; // nodes that took part
};

// val 6, velo 4 and cell 1 reals per vertex of the budget.
CutoffResult cutoff_filter(const CutoffSettings& s, const CutoffNodes& nodes, double* val,
                           double* velo, double* cell);

// Flips the sign of every entry of command k in map to match its activity.
void cutoff_map_activity(std::span<std::int32_t> map, std::int32_t k, bool active);

} // namespace tervane
