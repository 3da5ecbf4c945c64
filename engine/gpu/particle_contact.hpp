#pragma once
// Particles against the structure faces on a host device. Every pass the faces' polygons are
// hashed into a grid per size group, each particle lists the polygons near it, gas particles are
// reflected off the polygon they crossed and soil particles are pushed out by penalty springs;
// the slot forces are summed per face and handed to the face nodes through a face-node key
// index, so every node adds its shares in one fixed order. All per-item work runs on the *SMP
// threads, each item writing only its own entries; the sorts are stable counting sorts and all
// sums run in a fixed order, so the results are the same bits for any thread count.
//
// Numbering here is from 0: particles in kind order (air, explosive gas, soil, SPH), faces as
// handed to the module, nodes of the structure.

#include "core/gpu_errors.hpp"
#include "gpu/particle_contact_bodies.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tervane::gpu {

// The structure side, fixed at set-up: per face its type (0..5), its nodes (0-based, in the
// order whose right-hand normal points out of the structure) and the part that owns it.
struct ParticleContactFaces {
    std::int32_t node_count = 0;
    std::int32_t part_count = 0;
    std::vector<std::uint32_t> type;
    std::vector<std::int32_t> node_start; // into nodes
    std::vector<std::int32_t> nodes;
    std::vector<std::int32_t> part; // 1-based, 0 none
};

// What one pass reads and writes on the host side.
struct ParticleContactStepRecord {
    double dt = 0.0;                                 // mid-step of the particle step
    double time = 0.0;                               // current time
    const double* node_coord = nullptr;              // 3 per node
    const double* node_mass = nullptr;               // 1 per node
    const std::uint32_t* inactive = nullptr;         // per particle, nonzero out of play
    Float4* positions = nullptr;                     // (x, y, z, radius), reflected gas moved
    Float4* velocities = nullptr;                    // (vx, vy, vz, mass), reflected gas changed
    Float4* forces = nullptr;                        // penalty forces added
    const std::uint32_t* force_scale_flag = nullptr; // per solid particle, may be null
    // Per face, 0: out of contact this pass (a face between two elements); null: all in.
    const std::uint8_t* face_active = nullptr;
    float contact_friction = 0.0f;
    float penalty_stiffness = 0.0f; // per area
};

class ParticleContactMirror;

class ParticlesContactModule {
  public:
    static constexpr std::uint32_t kDefaultMaxCandidates = 64;
    static constexpr std::int32_t kMaxGroups = 2;

    // counts: air, explosive gas, soil, SPH; domain box: min x, y, z, max x, y, z.
    ParticlesContactModule(const std::array<std::uint64_t, 4>& counts, const double* domainBox,
                           std::uint32_t maxCandidates = kDefaultMaxCandidates,
                           std::string report = "gpu.info");
    ~ParticlesContactModule();
    ParticlesContactModule(const ParticlesContactModule&) = delete;
    ParticlesContactModule& operator=(const ParticlesContactModule&) = delete;

    // Keeps the faces and builds their polygons and the face-node key index. A face type
    // outside 0..5 is an internal error: such a face could take impulse it never hands on.
    void setFaces(const ParticleContactFaces& faces);
    // The first face whose type lies outside 0..5, or -1.
    static std::int64_t badFace(const ParticleContactFaces& faces);

    // One contact pass; returns the largest candidate count of any particle (0: no contact).
    // Stops the run with a clear error when a particle finds more polygons than it can list.
    std::uint32_t run(const ParticleContactStepRecord& r);

    // Fills the grid block of a group (margin: half the group's search margin).
    ParticleContactGridParams computeGroupGrid(float margin, float cellEdge, float dt, float time,
                                               bool kinds) const;

    // Results of the last pass.
    const std::vector<double>& nodeForce() const { return node_force_; } // 3 per node
    // Per face (in the order given): the impulse that air, explosive gas, soil and SPH passed
    // to the face, and the largest depth of the particles touching it.
    Float4 faceImpulse(std::int32_t face, int kind) const;
    float faceDepth(std::int32_t face) const { return face_max_depth_[face_row_[face]]; }
    std::uint32_t faceContacts(std::int32_t face) const;
    // Adds the pass to 20-word part rows (0..11 the kind impulses, 12 the contacts, 13 the
    // largest depth, 14..19 the soil and SPH forces); words 13..19 are set anew.
    void addPartSums(double* rows, std::int32_t partCount) const;
    float timeStepEstimate() const { return time_step_; } // 1e20 without contact
    double dissipatedEnergy() const { return dissipated_; }
    std::uint32_t maxCandidates() const { return max_candidates_; }
    std::int32_t polygonCount() const { return static_cast<std::int32_t>(poly_nodes_.size()); }
    std::int32_t faceCount() const { return faces_; }
    std::int32_t groupCount() const { return group_count_; }
    std::int32_t partFirstRow(std::int32_t part) const; // rows of a part: [first, next part)

    // Per-particle state (tests).
    const std::vector<std::uint32_t>& candidateCounts() const { return candidate_count_; }
    const std::vector<std::int32_t>& candidates() const { return candidates_; }
    std::vector<float>& maxDepth() { return max_depth_; }
    std::vector<float>& contactRadius() { return contact_radius_; }

    // What a pass leaves for the next beyond the faces and the host's arrays: every particle's
    // position at the pass (4 reals), its deepest accepted contact (1), each solid's contact
    // radius (1), every node's position (3), and each solid's slot memory (4 words, two halves
    // in a word, the first in the low half). A module made again for a continued run takes the
    // dumped run's up after setFaces, so that its passes go on as the uninterrupted run's.
    // Nothing is kept before the first pass.
    bool hasHistory() const { return !first_; }
    std::uint64_t historyReals() const;
    std::uint64_t historyWords() const { return 4 * solids_; }
    void saveHistory(float* reals, std::uint32_t* words) const;
    void resumeHistory(const float* reals, const std::uint32_t* words);

    void printTiming() const;
    float totalTime() const;

    // Kernels over device copies of the pass's arrays, copied up before and down after each
    // launch group: always under the CUDA backend (the module's arrays live in host memory);
    // on a host device only when asked, which gives the same bits as the direct pass.
    void setDeviceArrays(bool on) { device_arrays_ = on; }
    bool deviceArrays() const;

  private:
    void updatePolygons(const ParticleContactStepRecord& r);
    void broadPhase(std::int32_t group, const ParticleContactGridParams& c, float margin);
    // The polygons in group order with their positions and flags (for the hash launches).
    void fillGroups();
    // The polygons' cells in group order under the groups' grids, with their global numbers.
    void hashGroups(const ParticleContactGridParams* grids);

    std::uint64_t n_ = 0, counts_[4]{}, starts_[5]{}, gas_ = 0, solids_ = 0;
    float box_[6]{};
    std::uint32_t max_candidates_;
    std::string report_;
    std::int32_t faces_ = 0, nodes_ = 0, group_count_ = 0;
    bool first_ = true;
    Float4* positions_view_ = nullptr; // the pass's particle positions

    // Faces.
    std::vector<std::uint32_t> face_type_, face_row_;
    std::vector<std::int32_t> face_node_start_, face_nodes_, face_part_, part_first_row_, row_face_;
    std::vector<std::int32_t> row_parts_; // the faces' parts in row order, no value twice in a row
    // Polygons (global numbering) and their per-pass geometry.
    std::vector<particles_contact::Int4> poly_nodes_;
    std::vector<std::uint32_t> poly_face_, poly_face_type_;
    std::vector<std::int32_t> poly_face_start_, poly_flags_;
    std::vector<particles_contact::Float2> poly_corner_coords_, poly_bulge_;
    std::vector<float> poly_offset_;
    bool curved_faces_ = false; // some face of type 2 and up
    std::vector<Float4> poly_normal_, poly_sphere_, node_pos_, node_prev_;
    // Groups: polygons sorted by group, their grid keys and the cell tables.
    std::vector<std::uint32_t> group_order_, group_first_, group_count_of_;
    std::vector<float> group_cell_;
    float group_split_ = 0.0f; // polygons of a larger radius are in the second group
    std::vector<Float4> group_position_;
    std::vector<std::int32_t> group_flags_;
    std::vector<std::uint32_t> poly_hash_, poly_index_, sorted_hash_, cell_polygon_, cell_start_,
        cell_end_;
    std::uint32_t max_cells_ = 0;
    std::uint32_t filled_first_ = 0, filled_count_ = 0; // sorted range in the cell tables
    // Particles.
    std::vector<std::int32_t> candidates_;
    std::vector<std::uint32_t> candidate_count_, inactive_, skip_, force_scale_;
    std::vector<std::uint8_t> overflow_;
    std::vector<Float4> prev_pos_, contact_force_, aux_;
    std::vector<float> max_depth_, contact_radius_, dissipated_e_, tse_;
    std::vector<std::uint16_t> memory_;
    std::vector<std::uint32_t> contact_face_, slot_index_, sorted_slot_, sort_keys_;
    // Force transfer.
    std::vector<std::uint32_t> face_start_, face_end_, node_slot_position_, node_start_, node_end_;
    std::vector<Float4> node_slot_force_, impulse_[4];
    std::vector<float> face_max_depth_;
    std::vector<std::uint32_t> counting_; // counting-sort bins
    std::vector<std::uint32_t> radix_scratch_; // 2 per polygon
    std::vector<double> node_force_;
    // The face and node results above all zero: the last pass ended before its force stage
    // (or none ran since set-up), so the next needs no clearing and the part sums no reading.
    bool results_clear_ = true;
    float time_step_ = 1e20f;
    double dt_ = 0.0;
    double dissipated_ = 0.0;

    // ps sort, ps broad, ps fine, ps force, ps ascii
    std::array<GpuTimer, 5> timers_;
    bool device_arrays_ = false;
    std::unique_ptr<ParticleContactMirror> mirror_;
};

// Stable counting sort of (key, value) pairs with keys below `bins`: sorted values out, keys
// out when keysOut is given; count holds bins + 1 entries.
void counting_sort_pairs(const std::uint32_t* keys, const std::uint32_t* values, std::uint64_t n,
                         std::uint32_t bins, std::uint32_t* count, std::uint32_t* keysOut,
                         std::uint32_t* valuesOut);

// The same order (keys and values out) by two passes of 11 bits, for keys below 2^22: for many
// more bins than pairs, where the bins' fill and running sum would cost more than the pairs.
// scratch holds 2 n words.
inline constexpr std::uint32_t kRadixSortBins = 1u << 22;
void radix_sort_pairs(const std::uint32_t* keys, const std::uint32_t* values, std::uint64_t n,
                      std::uint32_t* scratch, std::uint32_t* keysOut, std::uint32_t* valuesOut);

} // namespace tervane::gpu
