// Volumes of the particle sub-domains inside the domain box, by uniform random sampling, and
// the cells of the occupancy grid each sub-domain holds.
#include "particles/particle_domain.hpp"

#include "core/messages.hpp"
#include "functions/parameters.hpp"
#include "functions/random_generator.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tervane {
namespace {

constexpr std::int64_t kSampleLimit = 10000000;
constexpr std::int64_t kStopInterval = 100000;
constexpr std::int64_t kEnoughHits = 100000;
constexpr std::int32_t kOutsideMessage = 222;

// A uniform point of the box (lower x, y, z, upper x, y, z): three draws, x first.
void draw_point(const double* b, double* x) {
    for (int k = 0; k < 3; ++k) {
        const double u = random_draw_single();
        // The draw runs from the upper bound down: on 0 to 10, u = 0.25 gives 7.5.
        x[k] = (1.0 - u) * b[3 + k] + u * b[k];
    }
}

// Gives a cell number from 1, x running fastest. On 0 to 10 with 5 cells, x = 3 falls in cell 2,
// and x = 10 would give 6 and is clamped to 5. With 5 x 4 x 3 cells, cell (2, 3, 1) is 2 + 5 * 2 =
// 12.
std::int64_t cell_of(const double* x, const double* box, const std::array<std::int32_t, 3>& n) {
    std::int64_t c[3];
    for (int k = 0; k < 3; ++k) {
        const auto nk = static_cast<std::int64_t>(n[static_cast<std::size_t>(k)]);
        const auto i =
            static_cast<std::int64_t>((x[k] - box[k]) * double(nk) / (box[3 + k] - box[k]));
        c[k] = std::clamp<std::int64_t>(i + 1, 1, nk);
    }
    return c[0] + n[0] * (c[1] - 1) + std::int64_t{n[0]} * n[1] * (c[2] - 1);
}

// A reversed extent counts as zero, so a box clipped to nothing has no volume.
double box_volume(const double* b) {
    double v = 1.0;
    for (int k = 0; k < 3; ++k)
        v *= std::max(0.0, b[3 + k] - b[k]);
    return v;
}

// Per-entry tally. Kind 0 marks an entry without geometry; overlapped means a later entry also
// contained one of its points.
struct Sampled {
    std::int32_t kind = 0;
    GeometryShape shape{};
    double bounds[6]{};
    std::int64_t hits = 0;
    bool overlapped = false;
};

bool inside(const Sampled& s, const double* x) {
    std::int32_t in = 0;
    geometry_contains(x, s.shape, s.kind, in, 0.0);
    return in != 0;
}

} // namespace

void pdomain_seed_generator() {
    constexpr std::string_view kText = "%seed";
    std::int32_t pos = 2;
    // Stays the seed, as 0, unless the lookup writes another value.
    double value = 0.0;
    parm_lookup(kText, pos, 1, static_cast<std::int32_t>(kText.size()), value, 0);
    random_seed_fill(static_cast<std::int32_t>(std::lround(value)));
}

void pdomain_volume_sampling(SubDomainEntries& e, const double* box,
                             const std::array<std::int32_t, 3>& cells) {
    const std::int32_t n = e.size();
    const std::int64_t grid = std::int64_t{cells[0]} * cells[1] * cells[2];
    // Seeding comes before the first draw, so equal input and seed give the same points.
    pdomain_seed_generator();

    std::vector<Sampled> s(static_cast<std::size_t>(n));
    // Starts reversed so that the first box replaces it through min and max.
    double unite[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    bool any_box = false;
    std::int32_t free_entry = -1; // the last entry without geometry: it takes what is left
    for (std::int32_t p = 0; p < n; ++p) {
        Sampled& a = s[static_cast<std::size_t>(p)];
        if (e.geometry[static_cast<std::size_t>(p)] != 0) {
            std::int32_t id = e.geometry[static_cast<std::size_t>(p)];
            geometry_fetch(id, a.kind, a.shape, 0);
            float lo[3], hi[3];
            geometry_bounding_box(a.shape, a.kind, lo, hi, 0);
            for (int k = 0; k < 3; ++k) {
                a.bounds[k] = lo[k];
                a.bounds[3 + k] = hi[k];
            }
        } else {
            std::copy_n(box, 6, a.bounds);
            free_entry = p;
        }
        // Void air entries do not widen the sampled region, though they can still collect hits
        // inside it.
        if (e.code[static_cast<std::size_t>(p)] == kVoidAirCode) continue;
        any_box = true;
        for (int k = 0; k < 3; ++k) {
            unite[k] = std::min(unite[k], a.bounds[k]);
            unite[3 + k] = std::max(unite[3 + k], a.bounds[3 + k]);
        }
    }
    if (!any_box) std::fill_n(unite, 6, 0.0);
    double sb[6];
    for (int k = 0; k < 3; ++k) {
        sb[k] = std::max(unite[k], box[k]);
        sb[3 + k] = std::min(unite[3 + k], box[3 + k]);
    }
    const double Vs = box_volume(sb);
    const auto flag = [&](std::int32_t p, std::int64_t c) {
        // Each entry owns a run of grid cells in the occupancy array; with 60 cells, cell 12 of
        // entry 1 is index 71.
        if (grid > 0) e.occupancy[static_cast<std::size_t>(grid * p + c - 1)] = 1;
    };

    std::int64_t T = kSampleLimit;
    double x[3];
    for (std::int64_t t = 1; t <= kSampleLimit; ++t) {
        draw_point(sb, x);
        const std::int64_t c = cell_of(x, box, cells);
        if (n == 0) {
            if (t % kStopInterval == 0) {
                T = t;
                break;
            }
            continue;
        }
        std::int32_t won = -1;
        for (std::int32_t p = 0; p < n; ++p) {
            Sampled& a = s[static_cast<std::size_t>(p)];
            if (a.kind == 0 || !inside(a, x)) continue;
            // The last geometry containing the point wins, and the previous winner is marked. If
            // entries 0, 1 and 2 all contain it, 2 gets the hit and 0 and 1 are marked.
            if (won >= 0) s[static_cast<std::size_t>(won)].overlapped = true;
            won = p;
        }
        if (won < 0) won = free_entry;
        if (won >= 0) {
            ++s[static_cast<std::size_t>(won)].hits;
            flag(won, c);
        }
        if (t % kStopInterval == 0) {
            // Without any geometry hmin keeps its starting value and sampling stops at the first
            // check. With geometry, each one needs more than 100000 hits, so 200000 points is the
            // earliest stop.
            std::int64_t hmin = kSampleLimit;
            for (const Sampled& a : s)
                if (a.kind != 0) hmin = std::min(hmin, a.hits);
            if (hmin > kEnoughHits) {
                T = t;
                break;
            }
        }
    }
    // The share of hits times the sampled volume: 2500000 hits in 10000000 points of a region of 8
    // give 2.0.
    for (std::int32_t p = 0; p < n; ++p)
        e.volume[static_cast<std::size_t>(p)] =
            double(s[static_cast<std::size_t>(p)].hits) * Vs / double(T);

    // Small entries get a sampling of their own bounding box.
    for (std::int32_t p = 0; p < n; ++p) {
        Sampled& a = s[static_cast<std::size_t>(p)];
        double& volume = e.volume[static_cast<std::size_t>(p)];
        // Overlapped entries keep their first estimate, because sampling one alone would also
        // count points that belong to a later entry.
        if (a.overlapped || a.kind == 0 || volume > 0.01 * Vs) continue;
        double rb[6];
        for (int k = 0; k < 3; ++k) {
            rb[k] = std::max(a.bounds[k], box[k]);
            rb[3 + k] = std::min(a.bounds[3 + k], box[3 + k]);
        }
        const double Vr = box_volume(rb);
        a.hits = 0;
        if (Vr > 0.0) {
            const double f = volume / Vr;
            // The emptier the box, the more points: a fill of 0.5 takes 2000000, and 0.1 or less
            // takes 10000000, which also covers an estimate of zero.
            const auto m = static_cast<std::int64_t>(std::llround(1e6 / std::max(f, 0.1)));
            for (std::int64_t j = 0; j < m; ++j) {
                draw_point(rb, x);
                if (!inside(a, x)) continue;
                ++a.hits;
                // Adds to the cells flagged in the first sampling, which are kept.
                flag(p, cell_of(x, box, cells));
            }
            volume = double(a.hits) * Vr / double(m);
        } else {
            volume = 0.0;
        }
    }
    // Uses the hits of the latest sampling. Entries without geometry are exempt, as they may
    // rightly be left with nothing.
    for (std::int32_t p = 0; p < n; ++p)
        if (s[static_cast<std::size_t>(p)].kind != 0 && s[static_cast<std::size_t>(p)].hits == 0)
            msg_error(7000 + e.kind[static_cast<std::size_t>(p)],
                      e.instance[static_cast<std::size_t>(p)],
                      2 + e.title_flag[static_cast<std::size_t>(p)], 2, kOutsideMessage, 1);

    // An entry 1 that holds most of the grid is taken to hold all of it.
    if (n > 0 && grid > 0) {
        const std::int64_t flagged = std::count(e.occupancy.begin(), e.occupancy.begin() + grid, 1);
        // Strictly more than half: of 1000 cells, 501 flagged fill the grid and 500 do not. The
        // other entries' cells are not changed.
        if (2 * flagged > grid) std::fill_n(e.occupancy.begin(), grid, 1);
    }
}

} // namespace tervane
