#pragma once
// FragmentFinder: the fragments of a state for the result writer and the assessment model
// builders, by union-find over the live solid elements (shared nodes, after an optional node
// remap) and the SPH particles (bound to an element, or close to each other), and
// computeFragmentProperties, which gives each fragment its mass, velocity, centre, angular
// velocity, box shape, user element ids and particle numbers.
//
// Independent of the flood of fragment_analysis: the two may number one state differently.
// Runs on its caller's thread; one object serves one search at a time.

#include <cstdint>
#include <utility>
#include <vector>

namespace tervane {

// The elements of one ElementType (block k holds type k + 1).
struct ElementBlock {
    std::int32_t count = 0;
    std::int32_t node_stride = 0;        // node numbers stored per element
    std::int32_t connectivity_nodes = 0; // leading node numbers that connect
    std::int32_t values_per_element = 0; // volume values per element
    const std::int32_t* nodes = nullptr; // 1-based node numbers, element j at j * stride
    const std::int32_t* failed = nullptr;
    const std::vector<double>* volumes = nullptr;
    const std::vector<std::vector<std::int32_t>>* attached_sph = nullptr; // 0-based particles
};

struct FragmentNodeInput {
    std::int32_t remap_flag = 0;
    const std::int32_t* node_table = nullptr; // node n (from 1) at [n - 1]: 0 keep, else its node
    const double* masses = nullptr;           // per 0-based node
    const double* coordinates = nullptr;      // 3 per node
    const double* velocities = nullptr;       // 3 per node
};

struct SphDensityEntry {
    std::int32_t first = 0; // first particle of the sub-domain, 0-based, caller's numbering
    float density = 0.0f;
};

struct SphParticleInput {
    std::int32_t count = 0;
    std::int32_t number_offset = 0; // particles before the SPH particles in the caller's numbers
    const std::int32_t* removed = nullptr;
    const float* positions = nullptr;  // x, y, z, size
    const float* velocities = nullptr; // vx, vy, vz, mass
    const float* radii = nullptr;
    const float* damage = nullptr;
    std::vector<SphDensityEntry> densities; // ascending by first
};

struct FragmentRecord {
    std::vector<std::pair<std::int32_t, std::int32_t>> elements; // (block, 0-based index)
    std::vector<std::int32_t> element_ids;
    std::vector<std::int32_t> particles; // 0-based while searching, then numbers
    float mass = 0.0f;
    float velocity[3] = {0, 0, 0};
    float centre[3] = {0, 0, 0};
    float angular_velocity[3] = {0, 0, 0};
    float shape[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

class FragmentFinder {
  public:
    // flags bit 0: elements take part; bit 1: SPH particles. Records in ascending order of
    // their union-find roots.
    std::vector<FragmentRecord> findFragments(std::int32_t flags,
                                              const std::vector<ElementBlock>& blocks,
                                              const FragmentNodeInput& nodes,
                                              const SphParticleInput& sph);

    // Counters of the last search.
    std::int64_t valid_particles = 0, cells = 0, occupied_cells = 0, largest_cell = 0,
                 pair_candidates = 0, cluster_unions = 0;

  private:
    std::int32_t find(std::int32_t x);
    void unite(std::int32_t x, std::int32_t y);
    void connectElements(const std::vector<ElementBlock>& blocks, const FragmentNodeInput& nodes);
    void connectElementSph(const std::vector<ElementBlock>& blocks);
    void connectSph(const SphParticleInput& sph);
    bool buildSphGrid(const SphParticleInput& sph);
    std::int32_t labelSphClusters(const SphParticleInput& sph);
    void unionSphClusters();
    std::int64_t cellOf(const float* x) const;
    void collectElements(const std::vector<ElementBlock>& blocks,
                         std::vector<std::pair<std::int32_t, FragmentRecord>>& out,
                         std::vector<std::int32_t>& index_of_root);

    static constexpr double kRadiusFactor = 0.6;
    std::vector<std::int32_t> parent_, rank_;
    std::int32_t element_slots_ = 0;
    std::vector<std::int32_t> block_offset_;
    // SPH working data.
    std::vector<std::int32_t> valid_, label_, cell_start_, sorted_;
    std::int64_t nx_ = 0, ny_ = 0, nz_ = 0;
    double size_[3] = {0, 0, 0}, lower_[3] = {0, 0, 0}, upper_[3] = {0, 0, 0};
};

// Fills mass, velocity, centre, angular velocity, shape and element ids of every record and
// turns its particle indices into numbers (offset + index + 1). The finder is not used.
void computeFragmentProperties(std::vector<FragmentRecord>& records,
                               const std::vector<ElementBlock>& blocks,
                               const FragmentNodeInput& nodes, const SphParticleInput& sph,
                               const FragmentFinder& finder);

// The box of one record from its inertia tensor (Ixx, Iyy, Izz, Ixy, Iyz, Ixz), the largest
// particle size s and the volume: three principal directions scaled by edge lengths whose
// product is the volume. Exposed for its tests.
void fragment_record_shape(const double* tensor, double s, double volume, float* shape);

} // namespace tervane
