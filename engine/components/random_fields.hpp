#pragma once
// Random initial fields of the solid integration points: random damage (INITIAL_DAMAGE_RANDOM,
// KeywordId 86), random surface damage (INITIAL_DAMAGE_SURFACE_RANDOM, 102), random yield
// stress (INITIAL_YIELD_STRESS_RANDOM, 98), random surface flaws (INITIAL_FLAW_SURFACE_RANDOM,
// 152) and the random flow stress variation (RANDOM_FLOW_STRESS_VARIATION, 236).
//
// They share the run's generator and its generator_seeded flag. What each draw routine does on
// its first draw after the flag was cleared decides the field a seed gives, so the order of
// draws below is part of the result:
//   damage_draw_exponential  seeds from "%seed", discards 10
//   damage_draw_function     seeds from "%seed", discards none
//   surface_damage_draw      does not seed, discards 4
//   surface_flaw_draw        does not seed, discards 4
//   yield_stress_draw        does not seed, discards none
// random_flow_stress_input always seeds and discards 10 and leaves the flag alone.
//
// Three of them can smooth the drawn field: every point takes the largest (or smallest) value
// within a radius, searched on a bucket grid of element centres (ElementBucketGrid). The filter
// runs in two passes, all results first, then applied, so that the field does not depend on
// the order of work. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tervane {

// Points per solid type 1..9 that the per-point draws cover; never more than the type has.
inline constexpr std::array<std::int32_t, 9> kReducedPointCount = {1, 8, 4, 8, 4, 8, 6, 6, 6};

struct GridMember {
    std::int32_t e = 0; // internal element index
    std::int32_t t = 0; // solid type 1..9
};

// Buckets of element centres. Members of cell c (from 0) are list[start[c] .. start[c+1]-1];
// within a cell they stand in reverse order of the members given.
struct ElementBucketGrid {
    std::int32_t n[3] = {1, 1, 1};
    double origin[3] = {0, 0, 0};
    double extent[3] = {0, 0, 0};
    std::vector<std::int64_t> start;
    std::vector<GridMember> list;

    // Cell index along axis a of a coordinate, clipped to the grid.
    std::int32_t cell_of(int a, double x) const;
    std::int64_t cell_number(std::int32_t ix, std::int32_t iy, std::int32_t iz) const {
        return ix + std::int64_t{n[0]} * (iy + std::int64_t{n[1]} * iz);
    }
};

// The grid over the members (in scan order), with the cell edge never below r_min. Members
// whose centres all coincide give one cell.
ElementBucketGrid element_bucket_grid(std::span<const GridMember> members, double r_min);

// The neighbourhood extremum filter. Which cells are searched for a point, what is compared
// and which elements count are the variant's; values and coordinates of every point of every
// member are read once before the first pass.
enum class FilterVariant {
    damage_maximum,         // ip_damage, cells -2..+3 around the point's own cell
    surface_damage_maximum, // ip_damage, cells +-1 around the element's cell
    yield_stress_minimum,   // ip_damage_init, cells +-1 around the element's cell, same part
};

// One filter result per point, in the visiting order of the grid (cells x outermost, z
// innermost; members in list order; points 1..N). search(e, t, q) says whether a point is
// searched at all (empty: every point); radius(e, t) gives the radius for the points of an
// element.
struct FilterPoint {
    GridMember element;
    std::int32_t q = 0;
    double result = 0.0;
};
using PointSearched = std::function<bool(std::int32_t e, std::int32_t t, std::int32_t q)>;
using ElementRadius = std::function<double(std::int32_t e, std::int32_t t)>;
std::vector<FilterPoint> neighbourhood_filter(const ElementBucketGrid& grid, FilterVariant variant,
                                              const PointSearched& search,
                                              const ElementRadius& radius);

// The draws. Each takes one value of the shared generator (see above for the first draw).
double damage_draw_exponential(double volume, double a, double b, double d_max);
double damage_draw_function(double volume, std::int32_t f, double d_max);
double surface_damage_draw(double share, double a, double m, double c);
double yield_stress_draw(double volume, double s0, double m, double lower, double upper);
void surface_flaw_draw(double rho, double a_jumbo, double a_max, double share,
                       const double* normal, double& size, double* direction);

// All INITIAL_DAMAGE_RANDOM commands: mode 1 the solid elements, with the echo; mode 2 the SPH
// particles, without it. Clears generator_seeded first.
void initial_damage_random_input(std::int32_t mode);
// The SPH work of one command (mode 2): the particles of the sub-domains with the id.
void random_damage_particles(std::int32_t id, std::int32_t did, double a, double b, double d_max);

// All INITIAL_DAMAGE_SURFACE_RANDOM commands; nothing without one.
void random_damage_field();

// All INITIAL_FLAW_SURFACE_RANDOM commands; nothing without one.
void random_surface_flaws_input();

// All INITIAL_YIELD_STRESS_RANDOM commands; nothing without one.
void random_element_field();
// Parameters s0, m, lower, upper, R of the first command whose part or part set holds the
// internal part p; all 0 when none does (upper 0 becomes 1e20).
std::array<double, 5> yield_random_params_for_part(std::int32_t p);

// All RANDOM_FLOW_STRESS_VARIATION commands.
void random_flow_stress_input();

} // namespace tervane
