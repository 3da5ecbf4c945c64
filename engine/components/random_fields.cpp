/*
 * Random draws give integration points of solid elements, and particles, their starting damage,
 * yield stress, surface flaws and flow-stress factor. A command's entry point reads its words,
 * finds the elements or faces of the chosen entity, and writes drawn values into point history or
 * initial-damage storage; damage and yield commands with a radius then pass their elements through
 * a bucket grid and a neighbourhood filter. The draws share one random stream and the flag
 * generator_seeded, so the order of calls, families, elements, points and faces decides which
 * number lands where. initial_damage_random_input clears that flag and its draws reseed, whereas
 * the surface and yield draws continue the stream as they find it.
 */
#include "components/random_fields.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "functions/parameters.hpp"
#include "functions/random_generator.hpp"
#include "materials/material_properties.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

namespace tervane {

namespace {

// Keyword numbers under which the command words are looked up; the first four also tell the error
// messages which command is at fault.
constexpr std::int32_t kDamageRandom = 86;
constexpr std::int32_t kYieldRandom = 98;
constexpr std::int32_t kSurfaceDamage = 102;
constexpr std::int32_t kFlawsRandom = 152;
constexpr std::int32_t kFlowStress = 236;

constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidPartSet = 2;
constexpr std::int32_t kMsgInvalidMaterialType = 4;
constexpr std::int32_t kMsgInvalidGeometry = 5;
constexpr std::int32_t kMsgInvalidCurve = 10;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kMsgInvalidGeometrySet = 89;

// A selected face on an element of another material type is reported as an error by the flaw
// command.
constexpr std::int32_t kGlassType = 47;
constexpr std::int32_t kFlowStressType = 50;
// With base 8 the direction fills slots 9 to 11 and the ratio slot 12.
constexpr std::int32_t kFlawSizeSlot = 8; // then the direction (3) and the ratio
// Holds 1 + d, a multiplier around 1, and is written for material type 50 alone.
constexpr std::int32_t kFlowFactorSlot = 24;

void block_title(std::string_view title) {
    echo_title(title, 0, static_cast<std::int32_t>(title.size()), 0);
    echo_blank();
}

// The run's seed as the command-file parameter holds it; a missing one ends the run.
std::int32_t seed_parameter() {
    constexpr std::string_view kText = "%seed";
    std::int32_t pos = 2;
    double value = 0.0;
    parm_lookup(kText, pos, 1, static_cast<std::int32_t>(kText.size()), value, 1);
    // The parameter arrives as a real, so it is rounded to the nearest integer rather than cut
    // off: 41.9999 gives 42.
    return static_cast<std::int32_t>(std::lround(value));
}

// Moves the shared stream forward without using the numbers. Changing a count shifts all later
// draws and so changes the resulting fields.
void discard_draws(int count) {
    for (int k = 0; k < count; ++k)
        (void)random_draw_single();
}

// What a draw routine does before its first draw after the flag was cleared.
void first_draw(bool seed, int discard) {
    // The flag is common to the draw routines: whichever draws first decides on seeding and on the
    // number discarded, and later calls return here. A surface draw that follows a damage draw
    // therefore discards nothing.
    if (generator_seeded != 0) return;
    // Seeding has to come before the discard, since it restarts the stream and would undo it.
    if (seed) random_seed_fill(seed_parameter());
    discard_draws(discard);
    generator_seeded = 1;
}

// Evaluates entry n at x; functions anew, since the point or damage they read changes from
// one call to the next.
double curve_at(std::int32_t n, double x) {
    return curve_value_fresh(n, x);
}

// Node marks of an entity (report flag 0); an absent entity stops the run with the message of
// its type at field 2 of line 1.
void entity_nodes_or_stop(std::vector<std::int32_t>& marks, std::int32_t type, std::int32_t id,
                          std::int32_t keyword, std::int32_t instance) {
    // Callers reuse one vector for several commands, so the marks of the previous entity must be
    // wiped first.
    std::fill(marks.begin(), marks.end(), 0);
    // The lookup works on copies because it reports a missing entity by setting the id to -1; the
    // original id is still needed for the message.
    std::int32_t t = type, i = id;
    entity_node_flags(marks, t, i, 0);
    if (i != -1) return;
    std::int32_t number = 0;
    switch (type) {
    case entity_part:
        number = kMsgInvalidPart;
        break;
    case entity_part_set:
        number = kMsgInvalidPartSet;
        break;
    case entity_geometry_set:
        number = kMsgInvalidGeometrySet;
        break;
    case entity_geometry:
        number = kMsgInvalidGeometry;
        break;
    default:
        // Other entity types, materials among them, get no message here, and the caller goes on
        // with the marks as they are.
        return;
    }
    msg_error_entity(keyword, instance, 1, 2, number, 1, id, 0, 0);
}

bool all_nodes_marked(const std::vector<std::int32_t>& marks, std::int32_t e, std::int32_t t,
                      std::int32_t count) {
    // Looks at the first count nodes and gives up at the first one without a mark. Node numbers
    // are 1-based; a 0 or a number beyond the table counts as unmarked, and the range test must
    // precede the lookup.
    std::int32_t nodes[kMaxElementNodes] = {};
    element_nodes_(e, t, nodes);
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t n = nodes[k];
        if (n < 1 || n > static_cast<std::int32_t>(marks.size()) || marks[n - 1] == 0) return false;
    }
    return true;
}

std::int32_t node_count() {
    // A negative total would turn into a huge size in the callers' vector allocation.
    return std::max(node_total, 0);
}

} // namespace

// ---- Bucket grid and filter ---------------------------------------------------------------

std::int32_t ElementBucketGrid::cell_of(int a, double x) const {
    // An axis without extent has one usable cell, and leaving here avoids dividing by zero.
    if (!(extent[a] > 0.0)) return 0;
    const double s = (x - origin[a]) * n[a] / extent[a];
    // Positions outside the box are pulled into the border cells, so the index stays within 0..n -
    // 1. With origin 0, extent 10 and 4 cells, x = 7 gives s = 2.8 and cell 2, while x = 12 gives
    // 4.8 and cell 3. Written as a negation, the test also sends NaN to cell 0 before the integer
    // cast.
    if (!(s > 0.0)) return 0;
    if (s >= n[a]) return n[a] - 1;
    return static_cast<std::int32_t>(s);
}

ElementBucketGrid element_bucket_grid(std::span<const GridMember> members, double r_min) {
    // Sorts the elements by the cell of their centre in a counting sort: count per cell, sum up to
    // start offsets, then place. The members of cell c end up in list[start[c]] to list[start[c +
    // 1] - 1].
    ElementBucketGrid g;
    const std::size_t count = members.size();
    std::vector<double> centres(3 * count);
    double lo[3] = {1.0e300, 1.0e300, 1.0e300}, hi[3] = {-1.0e300, -1.0e300, -1.0e300};
    for (std::size_t k = 0; k < count; ++k) {
        element_center(members[k].e, members[k].t, &centres[3 * k]);
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], centres[3 * k + a]);
            hi[a] = std::max(hi[a], centres[3 * k + a]);
        }
    }
    // Without members lo and hi still hold their starting values of 1e300 and -1e300, from which
    // no box can be formed.
    if (count == 0) return g;
    // The margin comes from the longest side, so a flat layer of elements still gets a thickness:
    // sides 10, 10, 0 give a margin of 0.01 and an extent of 0.02 on the flat axis.
    const double margin = 0.001 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    for (int a = 0; a < 3; ++a) {
        g.origin[a] = lo[a] - margin;
        g.extent[a] = hi[a] - lo[a] + 2.0 * margin;
    }
    // Coinciding centres give no extent at all: one cell holds them.
    if (g.extent[0] > 0.0 && g.extent[1] > 0.0 && g.extent[2] > 0.0) {
        // The cube root aims at about one element per cell, and r_min keeps the edge from falling
        // below the search radius. A box of 10 x 10 x 10 with 1000 elements gives edge 1 and 11
        // cells per axis; with r_min = 5 it gives 3.
        const double edge = std::max(
            std::cbrt(g.extent[0] * g.extent[1] * g.extent[2] / static_cast<double>(count)), r_min);
        for (int a = 0; a < 3; ++a)
            g.n[a] = static_cast<std::int32_t>(g.extent[a] / edge) + 1;
    } else {
        // With zero extents cell_of answers 0 for any position.
        g.extent[0] = g.extent[1] = g.extent[2] = 0.0;
    }
    // The product is formed in 64 bits because three 32-bit cell counts can overflow when
    // multiplied.
    const std::int64_t cells = std::int64_t{g.n[0]} * g.n[1] * g.n[2];
    std::vector<std::int64_t> cell(count);
    g.start.assign(static_cast<std::size_t>(cells + 1), 0);
    for (std::size_t k = 0; k < count; ++k) {
        const double* c = &centres[3 * k];
        cell[k] = g.cell_number(g.cell_of(0, c[0]), g.cell_of(1, c[1]), g.cell_of(2, c[2]));
        // Counts go one entry higher than their cell, so that the running sum below leaves the
        // first index of cell c in start[c]. Cells holding 2, 0 and 3 members give 0, 2, 2, 5.
        ++g.start[static_cast<std::size_t>(cell[k] + 1)];
    }
    for (std::int64_t c = 0; c < cells; ++c)
        g.start[static_cast<std::size_t>(c + 1)] += g.start[static_cast<std::size_t>(c)];
    // Filling starts from the end of each cell and counts down, on a copy because start must
    // survive as the index. Members of one cell therefore stand in reverse input order.
    std::vector<std::int64_t> fill(g.start.begin() + 1, g.start.end());
    g.list.resize(count);
    for (std::size_t k = 0; k < count; ++k)
        g.list[static_cast<std::size_t>(--fill[static_cast<std::size_t>(cell[k])])] = members[k];
    return g;
}

std::vector<FilterPoint> neighbourhood_filter(const ElementBucketGrid& grid, FilterVariant variant,
                                              const PointSearched& search,
                                              const ElementRadius& radius) {
    // The yield variant looks for the smallest value and the two damage variants for the largest.
    // damage_maximum centres its search on the cell of the point itself and reaches 2 cells down
    // and 3 up; the others start at the cell of the element centre and reach 1 cell each way.
    const bool maximum = variant != FilterVariant::yield_stress_minimum;
    const bool own_cell = variant == FilterVariant::damage_maximum;
    const std::int32_t below = own_cell ? 2 : 1, above = own_cell ? 3 : 1;
    const std::size_t members = grid.list.size();

    // Per member in list order: its first point, part, radius and cell; per point its position
    // and value, all read before anything changes.
    std::vector<std::int64_t> first(members + 1, 0);
    // Running sum of point counts: members with 8 and 4 points give 0, 8, 12, so the points of
    // member k are first[k] to first[k + 1] - 1 in the flat arrays.
    for (std::size_t k = 0; k < members; ++k)
        first[k + 1] = first[k] + element_point_count(grid.list[k].t);
    const std::size_t points = static_cast<std::size_t>(first[members]);
    std::vector<double> xyz(3 * points), value(points), r(members);
    std::vector<std::int32_t> part(members), home(3 * members);
    for (std::size_t k = 0; k < members; ++k) {
        const GridMember m = grid.list[k];
        part[k] = element_part(m.e, m.t);
        // The radius is asked for once per member and kept, since the yield command's callback
        // scans its commands again at each call.
        r[k] = radius(m.e, m.t);
        double c[3];
        element_center(m.e, m.t, c);
        for (int a = 0; a < 3; ++a)
            home[3 * k + a] = grid.cell_of(a, c[a]);
        for (std::int32_t q = 1; q <= element_point_count(m.t); ++q) {
            const std::size_t j = static_cast<std::size_t>(first[k] + q - 1);
            ip_coord_(m.e, m.t, q, &xyz[3 * j]);
            // The maximum variants compare the current damage, the minimum variant the stored
            // initial value, which is where the yield stress draws are put.
            value[j] = maximum ? ip_damage(m.e, m.t, q) : ip_damage_init(m.e, m.t, q);
        }
    }

    std::vector<FilterPoint> out;
    out.reserve(points);
    // Walks the cells rather than the list, which gives list order all the same, as the members
    // are sorted by cell number. Nothing is written back here; the caller applies the returned
    // results.
    for (std::int32_t ix = 0; ix < grid.n[0]; ++ix)
        for (std::int32_t iy = 0; iy < grid.n[1]; ++iy)
            for (std::int32_t iz = 0; iz < grid.n[2]; ++iz) {
                const std::int64_t c = grid.cell_number(ix, iy, iz);
                for (std::int64_t k = grid.start[static_cast<std::size_t>(c)];
                     k < grid.start[static_cast<std::size_t>(c + 1)]; ++k) {
                    const std::size_t mk = static_cast<std::size_t>(k);
                    const GridMember m = grid.list[mk];
                    for (std::int32_t q = 1; q <= element_point_count(m.t); ++q) {
                        const std::size_t j = static_cast<std::size_t>(first[mk] + q - 1);
                        const double* x = &xyz[3 * j];
                        // Starting from the point's own value means the filter can raise a damage
                        // or lower a yield stress, but not the reverse. A point refused by search
                        // keeps this value and still appears in the output.
                        double best = value[j];
                        // An empty search function means that all points are searched.
                        if (!search || search(m.e, m.t, q)) {
                            std::int32_t centre[3];
                            for (int a = 0; a < 3; ++a)
                                centre[a] = own_cell ? grid.cell_of(a, x[a]) : home[3 * mk + a];
                            std::int32_t from[3], to[3];
                            for (int a = 0; a < 3; ++a) {
                                // The block of cells is cut off at the grid border, as there is no
                                // wrap-around.
                                from[a] = std::max(centre[a] - below, 0);
                                to[a] = std::min(centre[a] + above, grid.n[a] - 1);
                            }
                            for (std::int32_t jx = from[0]; jx <= to[0]; ++jx)
                                for (std::int32_t jy = from[1]; jy <= to[1]; ++jy)
                                    for (std::int32_t jz = from[2]; jz <= to[2]; ++jz) {
                                        const std::int64_t d = grid.cell_number(jx, jy, jz);
                                        for (std::int64_t l =
                                                 grid.start[static_cast<std::size_t>(d)];
                                             l < grid.start[static_cast<std::size_t>(d + 1)]; ++l) {
                                            const std::size_t ml = static_cast<std::size_t>(l);
                                            // Yield stresses are compared within one part; damage
                                            // spreads across part borders.
                                            if (!maximum && part[ml] != part[mk]) continue;
                                            for (std::int64_t p = first[ml]; p < first[ml + 1];
                                                 ++p) {
                                                const double v = value[static_cast<std::size_t>(p)];
                                                // The cheap comparison of values comes before the
                                                // distance, so the square root is taken just for
                                                // candidates that would improve the result. The
                                                // negated form also drops NaN values.
                                                if (maximum ? !(v > best) : !(v < best)) continue;
                                                const double* y =
                                                    &xyz[3 * static_cast<std::size_t>(p)];
                                                const double dist =
                                                    std::sqrt((x[0] - y[0]) * (x[0] - y[0]) +
                                                              (x[1] - y[1]) * (x[1] - y[1]) +
                                                              (x[2] - y[2]) * (x[2] - y[2]));
                                                // The radius belongs to the searching element, not
                                                // to the neighbour, and a point exactly at the
                                                // radius counts. With a negative radius nothing
                                                // passes and the point's own value stays.
                                                if (dist <= r[mk]) best = v;
                                            }
                                        }
                                    }
                        }
                        out.push_back({m, q, best});
                    }
                }
            }
    return out;
}

// ---- Draws --------------------------------------------------------------------------------

double damage_draw_exponential(double volume, double a, double b, double d_max) {
    // Inverts the law in which volume times the integral of a exp(-b x) from d to d_max equals -ln
    // u; u is then the chance that no flaw worse than d lies in the volume. Larger volumes give
    // larger damage. With b = 0, d_max = 0.5, a * volume = 10 and ln u = -2 the result is 0.5 -
    // 0.2 = 0.3.
    first_draw(true, 10);
    const float u = random_draw_single();
    // The logarithm of 0 is not finite; the answer is the lower end of the damage range.
    if (u == 0.0f) return 0.0;
    const double ln_u = std::log(u);
    // B = 0 is the limit of the law: a flaw density that does not fall with the damage.
    const double d = b == 0.0 ? d_max + ln_u / (a * volume)
                              : -std::log(std::exp(-b * d_max) - ln_u * b / (a * volume)) / b;
    // Small u pushes the formula below 0, meaning no damage. With negative b the argument of the
    // logarithm can itself turn negative, and the NaN that follows also fails this test and gives
    // 0.
    return d > 0.0 ? d : 0.0;
}

double damage_draw_function(double volume, std::int32_t f, double d_max) {
    // Same law as the exponential draw, but the density is a user function, so its integral is
    // built up numerically from d_max downwards until it exceeds -ln u / volume. No numbers are
    // discarded if this is the first draw.
    first_draw(true, 0);
    const float u = random_draw_single();
    if (u == 0.0f) return 0.0;
    const double target = -static_cast<double>(std::log(u)) / volume;
    double x = d_max;
    // The function may read the damage from the evaluation context instead of its argument, so the
    // context has to be set before each evaluation.
    eval_context[kContextDamage] = x;
    double f0 = curve_at(f, x);
    double sum = 0.0;
    // One hundred steps span 0 to d_max; the factor 0.005 in the trapezoid below is half of this
    // step and must change with it.
    const double step = 0.01 * d_max;
    double result = x;
    while (x > 0.0) {
        x -= step;
        eval_context[kContextDamage] = x;
        const double f1 = curve_at(f, x);
        const double area = 0.005 * d_max * (f0 + f1);
        sum += area;
        if (sum > target && area != 0.0) {
            // Goes back up by the overshoot, taking the density as constant within the step. For
            // density 10, d_max = 0.5 and target 2.02, a step adds 0.05; the sum reaches 2.05 at x
            // = 0.295, and 0.03 * 0.005 / 0.05 brings the result to 0.298. The test on area keeps
            // the divisor from being 0.
            result = x + (sum - target) * step / area;
            break;
        }
        f0 = f1;
        // If the integral never exceeds the target, the last x remains. Rounding can leave it
        // slightly below 0, which the return clips.
        result = x;
    }
    return result > 0.0 ? result : 0.0;
}

double surface_damage_draw(double share, double a, double m, double c) {
    // Draws a Weibull-distributed value with scale a and exponent m for the given face share and
    // returns 1 minus it as damage. For a = 0.5, m = 2 and -ln(1 - u) = 1, a share of 1 gives 0.5
    // and a share of 4 gives 0.75, so more surface means more damage.
    first_draw(false, 4);
    const float u = random_draw_single();
    // Here 1 - u would be 0 and its logarithm infinite; the formula's limit is no damage, the same
    // 0.
    if (u == 1.0f) return 0.0;
    const double d = 1.0 - a * std::pow(-std::log(1.0 - static_cast<double>(u)) / share, 1.0 / m);
    // Negative results become 0 first, then the cap c applies.
    return std::min(d > 0.0 ? d : 0.0, c);
}

double yield_stress_draw(double volume, double s0, double m, double lower, double upper) {
    first_draw(false, 0);
    const float u = random_draw_single();
    if (u == 0.0f) return 0.0;
    // Weibull law with scale s0 and exponent m, in which larger volumes give lower stress: s0 =
    // 400, m = 2, -ln(1 - u) = 1 and volume 4 give 200, which a lower limit of 250 then raises to
    // 250.
    const double y = s0 * std::pow(-std::log(1.0 - static_cast<double>(u)) / volume, 1.0 / m);
    // The lower limit is applied last and wins if the two limits cross.
    return std::max(lower, std::min(upper, y));
}

void surface_flaw_draw(double rho, double a_jumbo, double a_max, double share, const double* normal,
                       double& size, double* direction) {
    // Draws the largest flaw on one face share and keeps it if it beats size, which goes in and
    // comes out. The law takes (rho * a_jumbo)^(1 - a / a_max) flaws larger than a on the area
    // a_jumbo, and u is the chance that none of them falls on the share.
    first_draw(false, 4);
    const float u = random_draw_single();
    const double l = std::log(rho * a_jumbo);
    const double w = std::log(1.0 - share / a_jumbo);
    const double s = std::log(u);
    // With rho * a_jumbo = 100 and a_max = 0.1, a ratio s / w of 10 gives delta = 0.05 and a flaw
    // of 0.05; a ratio of 100 gives delta = 0.1, so no flaw is left.
    double delta = std::log(s / w) * a_max / l;
    // Ratios of 1 or less would give sizes beyond a_max; a delta of 0 limits them to a_max.
    if (!(delta > 0.0)) delta = 0.0;
    const double candidate = a_max - delta;
    // The second number is drawn just for a flaw that is kept, so how far the stream advances
    // depends on the sizes drawn before.
    if (!(candidate > size)) return;
    const double v = random_draw_double();
    size = candidate;
    const double ax = std::abs(normal[0]), ay = std::abs(normal[1]), az = std::abs(normal[2]);
    double t[3];
    // Builds a vector perpendicular to the normal by swapping two components and changing one
    // sign. Including the largest component keeps the length away from 0 before it is normalised:
    // the normal (0, 0, 1) gives (-1, 0, 0).
    if (ax >= ay && ax >= az) {
        t[0] = normal[1], t[1] = -normal[0], t[2] = 0.0;
    } else if (ay >= az) {
        t[0] = 0.0, t[1] = normal[2], t[2] = -normal[1];
    } else {
        t[0] = -normal[2], t[1] = 0.0, t[2] = normal[0];
    }
    double length = 0.0;
    vec_normalize(t, length);
    // The angle covers half a turn from the normal through t: v = 0 gives the normal, v = 0.5
    // gives t. As t is perpendicular to the normal, the direction has unit length when the normal
    // has.
    const double theta = std::numbers::pi * v;
    for (int c = 0; c < 3; ++c)
        direction[c] = std::cos(theta) * normal[c] + std::sin(theta) * t[c];
}

// ---- INITIAL_DAMAGE_RANDOM ----------------------------------------------------------------

namespace {

struct DamageCommand {
    std::int32_t type = 0, id = 0, cid = 0, did = 0, element_level = 0;
    double a = 0, b = 0, d_max = 0, r = 0;
    std::int32_t fid = 0;
};

DamageCommand damage_command(std::int32_t k) {
    DamageCommand c;
    // Offsets of the 1-based command words, five integers and four reals per command: command 2
    // has integers 6 to 10 and reals 5 to 8.
    const std::int64_t iw = 5 * std::int64_t{k - 1}, rw = 4 * std::int64_t{k - 1};
    c.type = cmd::int_word(kDamageRandom, iw + 1);
    c.id = cmd::int_word(kDamageRandom, iw + 2);
    c.cid = cmd::int_word(kDamageRandom, iw + 3);
    c.did = cmd::int_word(kDamageRandom, iw + 4);
    c.element_level = cmd::int_word(kDamageRandom, iw + 5);
    c.a = cmd::real_word(kDamageRandom, rw + 1);
    c.b = cmd::real_word(kDamageRandom, rw + 2);
    c.d_max = cmd::real_word(kDamageRandom, rw + 3);
    c.r = cmd::real_word(kDamageRandom, rw + 4);
    // A function id, if given, stands in a parallel array at the position of the first real word,
    // A. It is stored as a real and so rounded; when the array does not reach that far, fid stays
    // 0 and the exponential law is used.
    const NamedArray<Pool::r> markers = sub(ip_rfcn, kDamageRandom);
    if (room(markers) >= rw + 1)
        c.fid = static_cast<std::int32_t>(std::lround(at(markers, rw + 1)));
    return c;
}

void random_damage_elements(std::int32_t k, const DamageCommand& c, std::int32_t curve,
                            std::int32_t fn) {
    // Draws damage for the elements of one command and, if a radius is given, afterwards spreads
    // the largest values over their neighbourhood. Elements are taken when all their nodes are
    // marked, not just the corners.
    std::vector<std::int32_t> marks(static_cast<std::size_t>(node_count()), 0);
    entity_nodes_or_stop(marks, c.type, c.id, kDamageRandom, k);
    auto draw = [&](double v) {
        return fn != 0 ? damage_draw_function(v, fn, c.d_max)
                       : damage_draw_exponential(v, c.a, c.b, c.d_max);
    };
    std::vector<GridMember> selected;
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        const std::int32_t points = element_point_count(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (!all_nodes_marked(marks, e, t, element_node_count(t))) continue;
            if (c.r != 0.0) selected.push_back({e, t});
            const double ve = element_volume(e, t);
            if (c.element_level != 0) {
                // One draw with the whole element volume, shared by all points, so the element is
                // uniformly damaged.
                const double d = draw(ve);
                const double mapped = curve != 0 ? curve_at(curve, d) : 0.0;
                for (std::int32_t q = 1; q <= points; ++q) {
                    ip_history_add(e, t, q, d, c.did);
                    if (curve != 0) ip_damage_init_set(e, t, q, mapped);
                }
            } else {
                // Points draw separately, with the element volume split evenly among the reduced
                // points: volume 8 with 4 of them gives 2 per draw. Points beyond the reduced
                // count receive nothing in this step.
                const std::int32_t reduced =
                    std::min(kReducedPointCount[static_cast<std::size_t>(t - 1)], points);
                const double v = ve / reduced;
                for (std::int32_t q = 1; q <= reduced; ++q) {
                    const double d = draw(v);
                    // The draw is added to what the point already holds, so overlapping commands
                    // accumulate.
                    ip_history_add(e, t, q, d, c.did);
                    if (curve != 0) ip_damage_init_set(e, t, q, curve_at(curve, d));
                }
            }
        }
    }
    // Without a radius nothing was collected and the drawn field stays as it is.
    if (selected.empty()) return;
    const ElementBucketGrid grid = element_bucket_grid(selected, std::max(0.0, c.r));
    const std::vector<FilterPoint> result = neighbourhood_filter(
        grid, FilterVariant::damage_maximum, {}, [&](std::int32_t, std::int32_t) { return c.r; });
    for (const FilterPoint& p : result) {
        // History storage takes increments, so the difference to the current damage is passed on:
        // a point at 0.1 with a neighbourhood maximum of 0.3 gets 0.2, and the point holding the
        // maximum gets 0.
        const double added = p.result - ip_damage(p.element.e, p.element.t, p.q);
        ip_history_add(p.element.e, p.element.t, p.q, added, c.did);
        if (curve != 0) ip_damage_init_set(p.element.e, p.element.t, p.q, curve_at(curve, added));
    }
}

void damage_echo(std::int32_t k, const DamageCommand& c, bool& titled) {
    // The caller keeps titled across its loop, so the block title appears once, before the first
    // command echoed.
    if (!titled) block_title("[ INITIAL DAMAGE RANDOM ]");
    titled = true;
    echo_title(echo_label("  COMMAND ID"), k, 30, 1);
    echo_string(echo_label("  Entity type"), entity_type_name(c.type), 30, 20);
    echo_title(echo_label("  Entity ID"), c.id, 30, 1);
    echo_real(echo_label("  A"), c.a, 30);
    echo_real(echo_label("  B"), c.b, 30);
    echo_real(echo_label("  D_max"), c.d_max, 30);
    echo_real(echo_label("  R"), c.r, 30);
    echo_title(echo_label("  cid"), c.cid, 30, 1);
    echo_title(echo_label("  did"), c.did, 30, 1);
    echo_string(echo_label("  Element level"), c.element_level != 0 ? "yes" : "no", 30, 3);
    echo_blank();
}

} // namespace

void initial_damage_random_input(std::int32_t mode) {
    // Clearing the flag makes the next damage draw seed the generator again, so a call in either
    // mode starts from the same seed and not from where an earlier call stopped.
    generator_seeded = 0;
    msg_context_set(0, 0, 0, 0);
    bool titled = false;
    for (std::int32_t k = 1; k <= cmd::count(kDamageRandom); ++k) {
        const DamageCommand c = damage_command(k);
        std::int32_t fn = 0;
        if (c.fid != 0) {
            // User ids are turned into internal indices, with 0 meaning not found. The ids are
            // checked before the skip below, so a bad id is reported even for a command that draws
            // nothing.
            fn = curve_index(c.fid, 0);
            if (fn == 0) msg_error_entity(kDamageRandom, k, 1, 3, kMsgInvalidCurve, 1, c.fid, 0, 0);
        }
        std::int32_t curve = 0;
        if (c.cid != 0) {
            curve = curve_index(c.cid, 0);
            if (curve == 0)
                msg_error_entity(kDamageRandom, k, 1, 7, kMsgInvalidCurve, 1, c.cid, 0, 0);
        }
        // A command without any density or without an upper damage limit has nothing to draw; it
        // is passed over and not echoed.
        if (!((fn != 0 || c.a != 0.0) && c.d_max != 0.0)) continue;
        // Mode 1 handles elements and echoes the commands, those for particles included; mode 2
        // handles particles alone and prints nothing.
        if (mode == 1) {
            switch (c.type) {
            case entity_material:
            case entity_part:
            case entity_part_set:
            case entity_geometry_set:
            case entity_geometry:
                random_damage_elements(k, c, curve, fn);
                break;
            default:
                break;
            }
            damage_echo(k, c, titled);
        } else if (mode == 2 && c.type == entity_sph) {
            random_damage_particles(c.id, c.did, c.a, c.b, c.d_max);
        }
    }
}

void random_damage_particles(std::int32_t id, std::int32_t did, double a, double b, double d_max) {
    // The first four counts are read below; a shorter array means that there are no particles to
    // treat.
    if (room(ip_pdomain_idata) < 4) return;
    const std::int32_t* counts = ptr(ip_pdomain_idata);
    // Three groups of particles come first in the common numbering, and the n particles treated
    // here follow them. With 100 earlier particles, i = 101 becomes j = 1.
    const std::int64_t discrete = std::int64_t{counts[0]} + counts[1] + counts[2];
    const std::int64_t n = counts[3];
    const std::int64_t ranges = room(ip_pdomain_isub) / 100;
    for (std::int64_t r = 0; r < ranges; ++r) {
        // A range record takes 100 words; words 4 and 5, counted from 0, are its first and last
        // particle and word 6 is the id it belongs to.
        const std::int32_t* w = ptr(ip_pdomain_isub) + 100 * r;
        if (w[6] != id) continue;
        for (std::int64_t i = w[4]; i <= w[5]; ++i) {
            const std::int64_t j = i - discrete;
            // Particles of the earlier groups, or beyond n, have no place in the history columns
            // written below.
            if (i < 1 || j < 1 || j > n) continue;
            // The fourth of the eight reals per particle is a length, and its cube serves as the
            // volume in the draw.
            const double s = at(ip_pdomain_coord, 8 * (i - 1) + 4);
            const auto d = static_cast<float>(damage_draw_exponential(s * s * s, a, b, d_max));
            float* hist = ptr(ip_pdomain_hist);
            // History is stored column by column, n values each, so column 2, counted from 0,
            // starts at 2 n. The same damage goes to column 5 or, for did of 2 and above, column
            // 6.
            hist[2 * n + j - 1] = d;
            hist[(did < 2 ? 5 : 6) * n + j - 1] = d;
        }
    }
}

// ---- INITIAL_DAMAGE_SURFACE_RANDOM --------------------------------------------------------

namespace {

// Faces with a nonzero ip_face_ext entry whose corners are all marked; with node splitting on,
// not those on a split interface.
struct FaceSelection {
    std::vector<std::int32_t> marks;

    FaceSelection(const std::vector<std::int32_t>& node_marks, bool split_check)
        : marks(static_cast<std::size_t>(std::max(face_total, 0)), 0) {
        const bool split = split_check && node_split_switch == 1;
        for (std::int32_t f = 1; f <= face_total; ++f) {
            if (at(ip_face_ext, f) == 0) continue;
            // The neighbour array may be shorter than the face table, so its size is tested before
            // it is read.
            if (split && room(ip_split_face_neigh) >= f && at(ip_split_face_neigh, f) >= 1)
                continue;
            if (face_corners_marked(node_marks, f)) marks[static_cast<std::size_t>(f - 1)] = 1;
        }
    }
    bool selected(std::int32_t f) const {
        // Accepts any number: the 0 of an unused face slot, or one beyond the table, simply counts
        // as not selected.
        return f > 0 && f <= static_cast<std::int32_t>(marks.size()) &&
               marks[static_cast<std::size_t>(f - 1)] != 0;
    }
    bool point_next_to_selected(std::int32_t e, std::int32_t t, std::int32_t q) const {
        std::int32_t faces[3] = {};
        double shares[3] = {};
        ip_external_faces(e, t, q, faces, shares);
        return selected(faces[0]) || selected(faces[1]) || selected(faces[2]);
    }
};

} // namespace

void random_damage_field() {
    // For each command, points next to a selected face draw damage from their share of it; with a
    // radius the largest values are then spread along that surface.
    const std::int32_t commands = cmd::count(kSurfaceDamage);
    if (commands == 0) return;
    msg_context_set(0, 0, 0, 0);
    std::vector<std::int32_t> marks(static_cast<std::size_t>(node_count()), 0);
    for (std::int32_t k = 1; k <= commands; ++k) {
        const std::int64_t iw = 4 * std::int64_t{k - 1}, rw = 4 * std::int64_t{k - 1};
        const std::int32_t type = cmd::int_word(kSurfaceDamage, iw + 1);
        const std::int32_t id = cmd::int_word(kSurfaceDamage, iw + 2);
        const std::int32_t cid = cmd::int_word(kSurfaceDamage, iw + 3);
        const std::int32_t did = cmd::int_word(kSurfaceDamage, iw + 4);
        const double a = cmd::real_word(kSurfaceDamage, rw + 1);
        const double m = cmd::real_word(kSurfaceDamage, rw + 2);
        const double cap = cmd::real_word(kSurfaceDamage, rw + 3);
        const double r = cmd::real_word(kSurfaceDamage, rw + 4);
        std::int32_t curve = 0;
        if (cid != 0) {
            curve = curve_index(cid, 0);
            if (curve == 0)
                msg_error_entity(kSurfaceDamage, k, 1, 7, kMsgInvalidCurve, 1, cid, 0, 0);
        }
        // Without a scale or a cap there is no damage to draw. The curve id has been checked by
        // now, so an unknown one is reported even here.
        if (a == 0.0 || cap == 0.0) continue;
        if (type != entity_material && type != entity_part && type != entity_part_set &&
            type != entity_geometry_set && type != entity_geometry)
            msg_error(kSurfaceDamage, k, 1, 1, kMsgInvalidEntityType, 1);
        entity_nodes_or_stop(marks, type, id, kSurfaceDamage, k);
        // Split interfaces are left out here, unlike in the flaw command.
        const FaceSelection faces_of(marks, true);

        std::vector<GridMember> touched;
        for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
            const std::int32_t reduced = std::min(
                kReducedPointCount[static_cast<std::size_t>(t - 1)], element_point_count(t));
            for (std::int32_t e = 1; e <= element_count(t); ++e) {
                bool hit = false;
                for (std::int32_t q = 1; q <= reduced; ++q) {
                    std::int32_t faces[3] = {};
                    double shares[3] = {};
                    ip_external_faces(e, t, q, faces, shares);
                    double v = 0.0;
                    for (int j = 0; j < 3; ++j) {
                        if (!faces_of.selected(faces[j])) continue;
                        const double d = surface_damage_draw(shares[j], a, m, cap);
                        // A point at an edge or corner of the body can touch up to three selected
                        // faces. They draw separately with their own share, and the largest damage
                        // counts.
                        v = std::max(v, d);
                        if (curve != 0) ip_damage_init_set(e, t, q, curve_at(curve, d));
                        hit = true;
                    }
                    if (v != 0.0) ip_history_add(e, t, q, v, did);
                }
                // Elements with a selected face are collected even if their draws were 0, since a
                // neighbour may still raise them.
                if (r != 0.0 && hit) touched.push_back({e, t});
            }
        }
        if (touched.empty()) continue;
        const ElementBucketGrid grid = element_bucket_grid(touched, std::max(0.0, r));
        const std::vector<FilterPoint> result = neighbourhood_filter(
            grid, FilterVariant::surface_damage_maximum,
            [&](std::int32_t e, std::int32_t t, std::int32_t q) {
                // Points away from the surface are not searched and get their own value back, so
                // the increment below is 0 for them. Their damage can still be picked up by
                // surface points within reach.
                return faces_of.point_next_to_selected(e, t, q);
            },
            [&](std::int32_t, std::int32_t) { return r; });
        for (const FilterPoint& p : result) {
            const GridMember el = p.element;
            ip_history_add(el.e, el.t, p.q, p.result - ip_damage(el.e, el.t, p.q), did);
            if (curve != 0) ip_damage_init_set(el.e, el.t, p.q, curve_at(curve, p.result));
        }
    }
}

// ---- INITIAL_FLAW_SURFACE_RANDOM ----------------------------------------------------------

void random_surface_flaws_input() {
    const std::int32_t commands = cmd::count(kFlawsRandom);
    if (commands == 0) return;
    msg_context_set(0, 0, 0, 0);
    std::vector<std::int32_t> marks(static_cast<std::size_t>(node_count()), 0);
    for (std::int32_t k = 1; k <= commands; ++k) {
        const std::int64_t iw = 3 * std::int64_t{k - 1}, rw = 4 * std::int64_t{k - 1};
        const std::int32_t type = cmd::int_word(kFlawsRandom, iw + 2);
        const std::int32_t id = cmd::int_word(kFlawsRandom, iw + 3);
        const double rho = cmd::real_word(kFlawsRandom, rw + 1);
        const double a_jumbo = cmd::real_word(kFlawsRandom, rw + 2);
        const double a_max = cmd::real_word(kFlawsRandom, rw + 3);
        const double ac_ratio = cmd::real_word(kFlawsRandom, rw + 4);
        entity_nodes_or_stop(marks, type, id, kFlawsRandom, k);
        // Node splitting is not considered here, so faces on a split interface stay eligible.
        const FaceSelection faces_of(marks, false);

        double total = 0.0;
        std::int32_t flaws = 0;
        for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
            const std::int32_t reduced = std::min(
                kReducedPointCount[static_cast<std::size_t>(t - 1)], element_point_count(t));
            for (std::int32_t e = 1; e <= element_count(t); ++e)
                for (std::int32_t q = 1; q <= reduced; ++q) {
                    std::int32_t faces[3] = {};
                    double shares[3] = {};
                    ip_external_faces(e, t, q, faces, shares);
                    // Size and direction start from zero at each point and run through its faces,
                    // so the largest flaw among them remains.
                    double size = 0.0;
                    double direction[3] = {};
                    for (const std::int32_t f : faces) {
                        if (!faces_of.selected(f)) continue;
                        if (element_mat_type(e, t) != kGlassType)
                            msg_error(kFlawsRandom, k, 2, 2, kMsgInvalidMaterialType, 1);
                        // The face area is divided evenly among its corners, three for odd face
                        // kinds and four for the others: an area of 12 gives 4 or 3.
                        const double share =
                            at(ip_face_area, f) / (face_kind(f) % 2 != 0 ? 3.0 : 4.0);
                        // The total is the sampled area, counted whether or not a flaw results.
                        total += share;
                        const double normal[3] = {at(ip_face_norm, 3 * std::int64_t{f - 1} + 1),
                                                  at(ip_face_norm, 3 * std::int64_t{f - 1} + 2),
                                                  at(ip_face_norm, 3 * std::int64_t{f - 1} + 3)};
                        surface_flaw_draw(rho, a_jumbo, a_max, share, normal, size, direction);
                    }
                    // A point without a flaw keeps its history untouched and is left out of the
                    // count.
                    if (!(size > 0.0)) continue;
                    ++flaws;
                    ip_history_set(e, t, q, kFlawSizeSlot, size);
                    for (std::int32_t c = 0; c < 3; ++c)
                        ip_history_set(e, t, q, kFlawSizeSlot + 1 + c, direction[c]);
                    ip_history_set(e, t, q, kFlawSizeSlot + 4, ac_ratio);
                }
        }
        if (k == 1) block_title("[ RANDOM SURFACE FLAWS ]");
        echo_title(echo_label("  COMMAND ID"), k, 30, 1);
        echo_string(echo_label("  Entity type"), entity_type_name(type), 30, 20);
        echo_title(echo_label("  Entity ID"), id, 30, 1);
        echo_real(echo_label("  Total area"), total, 30);
        echo_title(echo_label("  Number of flaws"), flaws, 30, 1);
        echo_real(echo_label("  rho"), rho, 30);
        echo_real(echo_label("  A_jumbo"), a_jumbo, 30);
        echo_real(echo_label("  a_max"), a_max, 30);
        echo_real(echo_label("  ac_ratio"), ac_ratio, 30);
        echo_blank();
    }
}

// ---- INITIAL_YIELD_STRESS_RANDOM ----------------------------------------------------------

std::array<double, 5> yield_random_params_for_part(std::int32_t p) {
    msg_context_set(0, 0, 0, 0);
    // Commands and part sets name parts by user id, so the internal number is converted before
    // comparing.
    const std::int32_t user = part_i2u(p);
    std::vector<std::int32_t> parts;
    for (std::int32_t k = 1; k <= cmd::count(kYieldRandom); ++k) {
        const std::int64_t iw = 2 * std::int64_t{k - 1};
        const std::int32_t type = cmd::int_word(kYieldRandom, iw + 1);
        std::int32_t id = cmd::int_word(kYieldRandom, iw + 2);
        parts.clear();
        if (type == entity_part) {
            if (part_u2i(id, 0) == 0)
                msg_error_entity(kYieldRandom, k, 1, 2, kMsgInvalidPart, 1, id, 0, 0);
            parts.push_back(id);
        } else if (type == entity_part_set) {
            part_set_parts(parts, id, 0);
            // The set lookup signals an unknown set by changing id to -1, which is why id is not
            // const.
            if (id == -1) msg_error(kYieldRandom, k, 1, 2, kMsgInvalidPartSet, 1);
        } else {
            msg_error(kYieldRandom, k, 1, 1, kMsgInvalidEntityType, 1);
        }
        // The first command that contains the part wins; later ones are not looked at. Commands
        // ahead of it are checked again at each call.
        if (std::find(parts.begin(), parts.end(), user) == parts.end()) continue;
        const std::int64_t rw = 6 * std::int64_t{k - 1};
        std::array<double, 5> v{};
        // In order: scale, exponent, lower limit, upper limit and filter radius. A command
        // occupies six real words, of which five are taken.
        for (std::size_t j = 0; j < 5; ++j)
            v[j] = cmd::real_word(kYieldRandom, rw + 1 + static_cast<std::int64_t>(j));
        // An upper limit of 0 means none was given; left as it is, it would pull all draws down to
        // the lower limit.
        if (v[3] == 0.0) v[3] = 1.0e20;
        return v;
    }
    // A part without a command gets zeros, which the callers take as no draw and no filtering.
    return {};
}

void random_element_field() {
    if (cmd::count(kYieldRandom) == 0) return;
    std::vector<GridMember> counted;
    double r_max = 0.0;
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::array<double, 5> p = yield_random_params_for_part(element_part(e, t));
            // Filtering depends on the radius alone, so an element is collected even when its
            // scale is 0 and it keeps the value it had.
            if (p[4] != 0.0) {
                counted.push_back({e, t});
                r_max = counted.size() == 1 ? p[4] : std::max(r_max, p[4]);
            }
            if (p[0] == 0.0) continue;
            // All points draw here, not just the reduced ones, and with their own volume.
            for (std::int32_t q = 1; q <= element_point_count(t); ++q)
                ip_damage_init_set(e, t, q,
                                   yield_stress_draw(ip_volume(e, t, q), p[0], p[1], p[2], p[3]));
        }
    if (counted.empty()) return;
    // The grid is laid out for the largest radius among the parts, while the filter applies the
    // radius of the element's own part.
    const ElementBucketGrid grid = element_bucket_grid(counted, std::max(0.0, r_max));
    const std::vector<FilterPoint> result = neighbourhood_filter(
        grid, FilterVariant::yield_stress_minimum, {}, [](std::int32_t e, std::int32_t t) {
            return yield_random_params_for_part(element_part(e, t))[4];
        });
    // The filter has read all values before this loop, so overwriting them cannot influence other
    // results.
    for (const FilterPoint& p : result)
        ip_damage_init_set(p.element.e, p.element.t, p.q, p.result);
}

// ---- RANDOM_FLOW_STRESS_VARIATION ---------------------------------------------------------

void random_flow_stress_input() {
    // Seeds directly and leaves generator_seeded alone, so the field does not depend on draws made
    // earlier in the run.
    random_seed_fill(seed_parameter());
    discard_draws(10);
    // Elements in increasing user id, whatever the layout of the id map.
    const std::int64_t slots = room(ip_element_u2i) > 0 ? element_u2i_map.slots() : 0;
    bool titled = false;
    for (std::int32_t k = 1; k <= cmd::count(kFlowStress); ++k) {
        const std::int64_t iw = 3 * std::int64_t{k - 1}, rw = 3 * std::int64_t{k - 1};
        const std::int32_t command_id = cmd::int_word(kFlowStress, iw + 1);
        const std::int32_t type = cmd::int_word(kFlowStress, iw + 2);
        const std::int32_t id = cmd::int_word(kFlowStress, iw + 3);
        const double alpha = cmd::real_word(kFlowStress, rw + 1);
        const double v_ref = cmd::real_word(kFlowStress, rw + 2);
        const double cap = cmd::real_word(kFlowStress, rw + 3);
        std::int32_t has_title = 0;
        const std::string title = title_normalize(
            cmd::text(kFlowStress, 160 * std::int64_t{k - 1} + 1, 160), 160, has_title);
        std::int32_t material = 0, part = 0;
        bool suppressed = false;
        if (type == entity_material) {
            material = mat_u2i(id);
            // Concealed materials are listed by user id. Being on the list suppresses the echo
            // below but not the draws, and id 0 never counts as concealed.
            suppressed = std::find(concealed_material_list.begin(), concealed_material_list.end(),
                                   id) != concealed_material_list.end() &&
                         id != 0;
        } else if (type == entity_part) {
            part = part_u2i(id, 0);
        }
        // An id that matches no material or part is 0 here: no draws and no message.
        if (material != 0 || part != 0) {
            for (std::int64_t slot = 1; slot <= slots; ++slot) {
                std::int32_t e = 0, t = 0;
                element_u2i(element_u2i_map.slot_id(slot), e, t);
                // Only solids carry the per-point factor; other elements draw nothing.
                if (e == 0 || !is_solid_type(t)) continue;
                if (material != 0 ? element_mat(e, t) != material : element_part(e, t) != part)
                    continue;
                const std::int32_t mt = part_mat_type(element_part(e, t));
                for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
                    const double v = ip_volume(e, t, q);
                    const float draw = random_draw_single();
                    // Uniform between -alpha and alpha at the reference volume, and wider for
                    // smaller points. With alpha = 0.05, v_ref = 4, v = 1 and a draw of 0.75, d =
                    // 0.5 * 0.05 * 2 = 0.05 and the factor is 1.05.
                    double d = (2.0 * draw - 1.0) * alpha * std::sqrt(v_ref / v);
                    // The cap limits the size and keeps the sign: 0.03 turns the d of 0.05 into
                    // 0.03 and -0.05 into -0.03. A cap of 0 or less means no limit.
                    if (cap > 0.0 && std::abs(d) > cap) d = std::copysign(cap, d);
                    // The number is drawn before the type is tested, so the stream does not depend
                    // on which points are of type 50. The factor is set, not added: where commands
                    // overlap, the last one holds.
                    if (mt == kFlowStressType) ip_history_set(e, t, q, kFlowFactorSlot, 1.0 + d);
                }
            }
        }
        if (suppressed) continue;
        if (!titled) block_title("[ RANDOM FLOW STRESS VARIATION ]");
        titled = true;
        echo_title(echo_label("  COMMAND ID"), command_id, 30, 1);
        echo_string(echo_label("  TITLE"), title, 30, 160);
        echo_string(echo_label("  Entity type"), entity_type_name(type), 30, 20);
        echo_title(echo_label("  Entity ID"), id, 30, 1);
        echo_real(echo_label("  alpha"), alpha, 30);
        echo_real(echo_label("  V_ref"), v_ref, 30);
        echo_real(echo_label("  cap"), cap, 30);
        echo_blank();
    }
}

} // namespace tervane
