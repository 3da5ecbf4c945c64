#pragma once
// GENERATE_PARTICLE_DISTRIBUTION: a geometry filled with evenly relaxed SPH particles, coarse
// in general and fine near a second geometry, written as particle list files (named after the
// first sub-domain id; see particles/particle_list.hpp). Runs once at set-up, before the
// particle domains are set up; commands one after the other, on the main thread.
//
// Command fields (both readers): integers 1 Subdomain ID, 3 Geometry ID 1, 4 Geometry ID 2,
// 5 Geometry ID 3, 6 Subdomain ID2, 7 iterations, 8 kernel type; reals 1 coarse spacing,
// 2 fine spacing, 3 transition zone width, 4 smoothing length factor. Missing fields read 0.

#include "particles/geometry_query_classes.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tervane {

// One command as a reader delivers it.
struct DistributionCommand {
    std::vector<std::int32_t> ints;
    std::vector<double> reals;
    std::string title;
};

// The input parser's view of its commands: the instance count of a command type and one
// instance's fields.
struct ParserInstances {
    std::function<std::int32_t(std::int32_t type)> count;
    std::function<DistributionCommand(std::int32_t type, std::int32_t index)> instance;
};

inline constexpr std::int32_t kParserDistributionType = 63;
inline constexpr std::int32_t kParserParticleDomainType = 148;
// Above this estimate the run stops before any particle is made.
inline constexpr std::int64_t kParticleLimit = 1000000000;

// The commands of the classic reader (KeywordId 220: 8 integers, 9 reals and a 160-character
// title each).
void particle_distribution_legacy_(std::int32_t commands, std::int32_t face_count,
                                   std::int32_t domains, std::int32_t symmetry_x,
                                   std::int32_t symmetry_y, std::int32_t symmetry_z);

// The commands the input parser delivered (512-character titles); the particle-domain count
// is that of its PARTICLE_DOMAIN instances.
void particle_distribution_parser_(const ParserInstances& parser, std::int32_t face_count,
                                   std::int32_t symmetry_x, std::int32_t symmetry_y,
                                   std::int32_t symmetry_z);

// What the relaxation's pair sums read of one particle (position, spacing, pressure, its
// number, whether it is active and its ghost count), stored per cell slot; one aligned
// record is one cache line's half.
struct alignas(32) RelaxationPoint {
    float x, y, z, s, p;
    std::int32_t index;
    std::uint8_t active, ghosts;
};

class ParticleDistributionGenerator {
  public:
    ParticleDistributionGenerator(DistributionCommand command, std::int32_t title_length,
                                  std::int32_t instance, std::int32_t symmetry_mask,
                                  std::int32_t domains,
                                  std::shared_ptr<const geometry::GeometryInside> inside,
                                  std::shared_ptr<const geometry::GeometryDistance> distance);

    void generate_particle_distribution();
    // The first part of generate: settings read and checked, geometries fetched, the box,
    // the estimate and the kept halves; an estimate above the limit stops the run here,
    // before anything is sampled.
    void prepare();
    // The second part: the box sampled and the points inside geometry 1 kept (after prepare).
    void sample_particles();
    void relax_particle_distribution();

    // The estimate and the kept side per axis (-1, +1, 0) of the last generate.
    std::int64_t estimate() const { return estimate_; }
    const std::int32_t* kept_side() const { return kept_; }
    std::size_t particle_count() const { return pos_.size(); }

  private:
    std::int32_t int_field(std::size_t k) const;
    double real_field(std::size_t k) const;
    void fetch(std::int32_t which, std::int32_t id, std::int32_t line, std::int32_t field);
    float local_spacing(geometry::Point3f p) const;
    void estimate_particle_count();
    // Per-particle arrays sized to the sample, the settings echoed, the table header.
    void size_particles();
    void echo_settings() const;
    void ghosts_and_spacings();
    void rebuild_neighbours();
    void pair_sums(std::int32_t iteration);
    // Moves by the iteration's terms; Err_max and Err_avg.
    void move_particles(float sigma);
    // Sub-domain ids by geometry 3, then the particles that left dropped; the active count.
    std::size_t tag_and_drop();
    void write_particle_list() const;
    void report(const std::string& line) const;

    DistributionCommand command_;
    std::int32_t title_length_, instance_, mask_, domains_;
    std::shared_ptr<const geometry::GeometryInside> inside_;
    std::shared_ptr<const geometry::GeometryDistance> distance_;

    std::string title_;
    std::int32_t subdomain_ = 0, geo_id_[3] = {0, 0, 0}, subdomain2_ = 0, iterations_ = 12,
                 kernel_ = 0;
    float coarse_ = 0, fine_ = 0, transition_ = 0, factor_ = 2.5f;
    std::int32_t kind_[3] = {0, -1, -1};
    geometry::ShapeRecord shape_[3]{};
    float lo_[3]{}, hi_[3]{}, extent_[3]{};
    std::int32_t kept_[3] = {0, 0, 0};
    std::int64_t estimate_ = 0;
    float h_ = 0;
    std::int64_t n_[3] = {1, 1, 1};

    // Per particle, in sampling order.
    std::vector<geometry::Point3f> pos_, d_pressure_, d_repulsion_, d_close_;
    std::vector<float> spacing_, density_, pressure_;
    // Applied length over spacing of the iteration's move, 0 for a particle that stayed.
    std::vector<float> moved_;
    std::vector<std::int32_t> tag_;
    std::vector<std::uint8_t> active_;
    // Ghost points of particle k: ghosts_[3k .. 3k + ghost_count_[k]), one per round at most,
    // so that each particle writes only its own slots on any thread.
    std::vector<geometry::Point3f> ghosts_;
    std::vector<std::uint8_t> ghost_count_;
    // The lists by cell slot (the particle in slot s is cell_index_[s]), their entries slots:
    // neighbours of slot s are neighbours_[neighbour_first_[s] .. neighbour_first_[s + 1]).
    std::vector<std::int32_t> neighbours_;
    std::vector<std::size_t> neighbour_first_;
    std::vector<std::int32_t> neighbour_count_;
    // Longest list, for the pair sums' per-range buffers.
    std::size_t longest_list_ = 0;
    // Each range's lists while they are gathered (the first range_used_[k] values of
    // range_lists_[k]); kept for the next rebuild.
    std::vector<std::vector<std::int32_t>> range_lists_;
    std::vector<std::size_t> range_used_;
    // Grid cell lists, cell (i, j, k) = i + nx (j + ny k): cell_items_[cell_first_[c] ..].
    std::vector<std::int32_t> cell_items_;
    std::vector<std::size_t> cell_first_;
    std::vector<std::int64_t> cell_of_;
    // Per range and cell, the first slot of the range's particles in that cell (the counting
    // sort run per range), while the grid is small enough for it.
    std::vector<std::size_t> range_cell_fill_;
    // Positions and spacings in cell order (cell_items_'s order), padded by a lane block so
    // that whole blocks may be read past a row's end.
    std::vector<float> cell_x_, cell_y_, cell_z_, cell_s_;
    std::vector<std::int32_t> cell_index_;
    // What the pair sums read of the particle in each slot, refreshed before every pass: one
    // record per neighbour instead of five scattered arrays.
    std::vector<RelaxationPoint> pair_points_;
    // The ghosts of the particle in slot s: slot_ghosts_[3s .. 3s + its ghost count).
    std::vector<geometry::Point3f> slot_ghosts_;
    // Per range: each neighbour point of the particle at hand (position, the neighbour's
    // spacing and pressure), in the order of the sums.
    struct PairBuffer {
        std::vector<float> x, y, z, s, p;
    };
    std::vector<PairBuffer> pair_buffers_;
    float rho_min_ = 0, rho_max_ = 0, rho_avg_ = 0, err_max_ = 0, err_avg_ = 0, dist_min_ = 0;
};

} // namespace tervane
