// Makes the table of prepacked sphere centres (engine/components/prepacked_centres.cpp): 10,000
// points in the unit cube, the centres of a random dense packing of equal spheres of radius
// 0.024 that is periodic across the faces of the cube, so that copies of the cube tile space.
//
// Method: random start, then overlap removal under a slowly growing diameter (each sweep pushes
// every overlapping pair apart along its line, all pairs at once), on a periodic cell grid.
// The coordinates are then rounded to three significant digits; pairs that the rounding
// brought closer than 0.048 are pushed apart again until none is left. The first five centres
// are fixed: they are part of the table's published contract.
//
// With --template it makes instead the particle fill template
// (engine/particles/packing_template.cpp): 10,000 spheres of slightly different radii
// (0.023939 to 0.025665, mean 0.024634, sum of cubed radii 0.14951, solid fraction 0.626), also
// periodic, by a force-biased packing from a random start (an optional second argument sets
// its rate). The same table places the particles of eroded elements, which fixes its first two
// spheres (centre and radius): they stay where they are throughout the packing.
//
// Deterministic (fixed seed). Build and run from the repository root:
//   g++ -O2 -std=c++20 -o /tmp/pack_spheres scripts/pack_spheres.cpp
//   /tmp/pack_spheres > engine/components/prepacked_centres.cpp
//   /tmp/pack_spheres --template 0.002 > engine/particles/packing_template.cpp
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kCount = 10000;
constexpr double kMinDistance = 0.048; // the table's guarantee, after rounding
constexpr double kRelaxDiameter = 0.04875;
constexpr int kFixed = 5;
const double kFirst[kFixed][3] = {{0.0471, 0.141, 0.773},
                                  {0.437, 0.56, 0.237},
                                  {0.0304, 0.733, 0.677},
                                  {0.956, 0.427, 0.52},
                                  {0.822, 0.0098, 0.0388}};

using P3 = std::array<double, 3>;

double wrap(double v) {
    return v - std::floor(v);
}

// Calls f(p, q, d[3], distance) for every pair closer than reach, nearest periodic copy.
template <class F> void close_pairs(const std::vector<P3>& pts, double reach, F f) {
    const int n = std::max(3, int(1.0 / reach));
    std::vector<std::vector<int>> cells(std::size_t(n) * n * n);
    const auto cell = [n](double x) { return std::min(int(x * n), n - 1); };
    for (int p = 0; p < int(pts.size()); ++p)
        cells[std::size_t(cell(pts[p][0]) + n * (cell(pts[p][1]) + n * cell(pts[p][2])))].push_back(
            p);
    for (int p = 0; p < int(pts.size()); ++p) {
        const int c[3] = {cell(pts[p][0]), cell(pts[p][1]), cell(pts[p][2])};
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b)
                for (int e = -1; e <= 1; ++e) {
                    const int i = (c[0] + a + n) % n, j = (c[1] + b + n) % n,
                              k = (c[2] + e + n) % n;
                    for (const int q : cells[std::size_t(i + n * (j + n * k))]) {
                        if (q <= p) continue;
                        double d[3], d2 = 0.0;
                        for (int x = 0; x < 3; ++x) {
                            d[x] = pts[q][x] - pts[p][x];
                            d[x] -= std::round(d[x]);
                            d2 += d[x] * d[x];
                        }
                        if (d2 < reach * reach) f(p, q, d, std::sqrt(d2));
                    }
                }
    }
}

// Overlap removal at the diameter; stops once no pair is closer than enough. Returns the
// smallest distance of the last sweep. Only the centres marked in `moves` move (all free ones
// when it is empty).
double relax(std::vector<P3>& pts, double diameter, int sweeps, double enough,
             const std::vector<char>& moves = {}) {
    const auto free = [&moves](int p) {
        return p >= kFixed && (moves.empty() || moves[std::size_t(p)] != 0);
    };
    double smallest = 1.0;
    std::vector<P3> move(pts.size());
    for (int s = 0; s < sweeps; ++s) {
        for (auto& m : move)
            m = {0.0, 0.0, 0.0};
        smallest = 1.0;
        close_pairs(pts, diameter, [&](int p, int q, const double* d, double dist) {
            smallest = std::min(smallest, dist);
            if (dist == 0.0) return;
            const double push = 0.55 * (diameter - dist) / dist;
            const double wp = !free(p) ? 0.0 : (!free(q) ? 1.0 : 0.5);
            const double wq = !free(q) ? 0.0 : (!free(p) ? 1.0 : 0.5);
            for (int x = 0; x < 3; ++x) {
                move[std::size_t(p)][x] -= 2.0 * wp * push * d[x];
                move[std::size_t(q)][x] += 2.0 * wq * push * d[x];
            }
        });
        for (std::size_t p = kFixed; p < pts.size(); ++p)
            if (free(int(p)))
                for (int x = 0; x < 3; ++x)
                    pts[p][x] = wrap(pts[p][x] + move[p][x]);
        if (smallest >= enough) break;
    }
    return smallest;
}

// Nearest decimal of at most three significant digits, kept in [0.0002, 1.0].
double three_digits(double v) {
    if (v < 0.0002) return v < 0.0001 ? 1.0 : 0.0002;
    const int e = int(std::floor(std::log10(v)));
    const double step = std::pow(10.0, e - 2);
    const double r = std::round(v / step) * step;
    return std::min(std::max(r, 0.0002), 1.0);
}

std::vector<P3> rounded(const std::vector<P3>& pts) {
    std::vector<P3> out(pts.size());
    for (std::size_t p = 0; p < pts.size(); ++p)
        for (int x = 0; x < 3; ++x)
            out[p][x] = double(float(three_digits(pts[p][x])));
    for (int p = 0; p < kFixed; ++p)
        for (int x = 0; x < 3; ++x)
            out[std::size_t(p)][x] = double(float(kFirst[p][x]));
    return out;
}

double smallest_distance(const std::vector<P3>& pts, double reach) {
    double smallest = 1.0;
    close_pairs(pts, reach,
                [&](int, int, const double*, double d) { smallest = std::min(smallest, d); });
    return smallest;
}

// Grid step of the three-digit decimals at v.
double digit_step(double v) {
    return std::pow(10.0, std::floor(std::log10(v)) - 2);
}

// Rounding moves each centre by up to half a step: pairs it brought closer than the guarantee
// are parted on the three-digit grid. Either free centre of a pair may move by up to two grid
// steps in each coordinate; the move that leaves it the largest clearance to all others wins.
// Pairs caged in by their neighbours get their neighbourhood shaken apart and rounded again.
bool repair(std::vector<P3>& table) {
    // Smallest distance of centre `moved` to any other, at a trial position.
    const auto clearance = [&table](int moved, const P3& x) {
        double smallest = 1.0;
        for (int o = 0; o < int(table.size()); ++o) {
            if (o == moved) continue;
            double d2 = 0.0;
            for (int c = 0; c < 3; ++c) {
                double d = table[std::size_t(o)][c] - x[c];
                d -= std::round(d);
                d2 += d * d;
            }
            smallest = std::min(smallest, d2);
        }
        return std::sqrt(smallest);
    };
    std::size_t last = 0;
    for (int round = 0; round < 100; ++round) {
        std::vector<std::array<int, 2>> bad;
        close_pairs(table, kMinDistance, [&](int p, int q, const double*, double) {
            bad.push_back({p, q});
        });
        std::fprintf(stderr, "repair round %d: %zu pairs closer than %.3f\n", round, bad.size(),
                     kMinDistance);
        if (bad.empty()) return true;
        if (round > 0 && bad.size() == last) {
            // Caged: shake the neighbourhood of each pair apart with a little room to spare and
            // round it again; the rest of the table stays.
            std::vector<char> moves(table.size(), 0);
            for (const auto& pq : bad)
                close_pairs(table, 0.1, [&](int p, int q, const double*, double) {
                    for (const int m : pq)
                        if (p == m || q == m) moves[std::size_t(p)] = moves[std::size_t(q)] = 1;
                });
            relax(table, kRelaxDiameter + 0.0005, 500, 1.0, moves);
            for (std::size_t p = kFixed; p < table.size(); ++p)
                if (moves[p] != 0)
                    for (int c = 0; c < 3; ++c)
                        table[p][c] = double(float(three_digits(table[p][c])));
        }
        last = bad.size();
        const int reach = 2;
        for (const auto& pq : bad) {
            int best_point = -1;
            P3 best{};
            double best_clearance = 0.0;
            for (const int moved : {pq[1], pq[0]}) {
                if (moved < kFixed) continue;
                const P3 at = table[std::size_t(moved)];
                best_clearance = std::max(best_clearance, clearance(moved, at));
                for (int a = -reach; a <= reach; ++a)
                    for (int b = -reach; b <= reach; ++b)
                        for (int c = -reach; c <= reach; ++c) {
                            const int steps[3] = {a, b, c};
                            P3 x = at;
                            for (int e = 0; e < 3; ++e) {
                                // Across a face of the cell the centre comes in at the other.
                                double v = wrap(at[e] + steps[e] * digit_step(at[e]));
                                if (v == 0.0) v = 1.0;
                                x[e] = double(float(three_digits(v)));
                            }
                            const double cl = clearance(moved, x);
                            if (cl > best_clearance)
                                best_point = moved, best = x, best_clearance = cl;
                        }
            }
            if (best_point >= 0) table[std::size_t(best_point)] = best;
        }
    }
    return false;
}

// ---- the particle fill template ----------------------------------------------------------

constexpr double kRadiusLow = 0.023939, kRadiusHigh = 0.025665;
constexpr double kCubeSum = 0.14951, kMeanRadius = 0.024634;

// Spheres 1 and 2: centre x y z and radius. The radius of sphere 1 is the reciprocal of the
// scale with which eroded elements size the cube, so it is written as that reciprocal.
constexpr int kPinned = 2;
constexpr double kScale = 40.84133229833604;
const double kPinnedSphere[kPinned][4] = {{0.0471, 0.141, 0.773, 1.0 / kScale},
                                          {0.437, 0.56, 0.237, 0.024696}};

// Spheres 1 and 2 as pinned; the others spread over v evenly in [-1, 1] as c - (c - low) |v|^p
// below c and c + (high - c) v^p above it, so that the smallest and largest are the bounds
// themselves. c sets the mean radius to kMeanRadius (the table also places particles, whose
// count follows from it) and p the cubes to kCubeSum. The free ones shuffled.
std::vector<double> template_radii(std::mt19937_64& rng) {
    constexpr int free_count = kCount - kPinned;
    const auto radii = [](double c, double p) {
        std::vector<double> r(kCount);
        for (int k = 0; k < kPinned; ++k)
            r[std::size_t(k)] = kPinnedSphere[k][3];
        for (int k = 0; k < free_count; ++k) {
            const double v = -1.0 + 2.0 * double(k) / (free_count - 1);
            r[std::size_t(kPinned + k)] = v < 0.0 ? c - (c - kRadiusLow) * std::pow(-v, p)
                                                  : c + (kRadiusHigh - c) * std::pow(v, p);
        }
        return r;
    };
    const auto sum = [](const std::vector<double>& r, int power) {
        double s = 0.0;
        for (const double v : r)
            s += std::pow(v, power);
        return s;
    };
    // For a given p, the c of the wanted mean (the mean grows with c).
    const auto centre_for = [&](double p) {
        double lo = kRadiusLow, hi = kRadiusHigh;
        for (int i = 0; i < 100; ++i) {
            const double mid = 0.5 * (lo + hi);
            (sum(radii(mid, p), 1) > kMeanRadius * kCount ? hi : lo) = mid;
        }
        return 0.5 * (lo + hi);
    };
    // The larger p, the closer the radii gather at the mean, the smaller the cubes.
    double lo = 0.1, hi = 50.0;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        (sum(radii(centre_for(mid), mid), 3) > kCubeSum ? lo : hi) = mid;
    }
    const double p = 0.5 * (lo + hi);
    std::vector<double> r = radii(centre_for(p), p);
    std::fprintf(stderr, "radii: p %.4f mean %.7f cubes %.7f\n", p, sum(r, 1) / kCount, sum(r, 3));
    std::shuffle(r.begin() + kPinned, r.end(), rng);
    return r;
}

// Force-biased packing: every pair closer than its outer contact distance outer * (r_p + r_q)
// is pushed apart to that distance, all pairs at once, while the outer scale shrinks towards
// the inner one (the smallest distance over contact distance of any pair) by a fraction
// `rate` of their gap per sweep. The two meet in a random dense packing; the slower the rate,
// the denser. The pinned spheres never move: the other sphere of their pair takes the whole
// push. Returns the inner scale reached once it is at least `wanted` (or when the sweeps run
// out).
double force_biased(std::vector<P3>& pts, const std::vector<double>& r, double wanted, double rate,
                    int sweeps) {
    double outer = 1.15, inner = 0.0;
    std::vector<P3> move(pts.size());
    for (int s = 0; s < sweeps; ++s) {
        for (auto& m : move)
            m = {0.0, 0.0, 0.0};
        inner = outer;
        close_pairs(pts, 2.0 * kRadiusHigh * outer,
                    [&](int p, int q, const double* d, double dist) {
                        const double contact = r[std::size_t(p)] + r[std::size_t(q)];
                        inner = std::min(inner, dist / contact);
                        const double want = outer * contact;
                        if (dist >= want || dist == 0.0) return;
                        const double push = 0.5 * (want - dist) / dist;
                        const double wp = p < kPinned ? 0.0 : (q < kPinned ? 2.0 : 1.0);
                        const double wq = q < kPinned ? 0.0 : (p < kPinned ? 2.0 : 1.0);
                        for (int x = 0; x < 3; ++x) {
                            move[std::size_t(p)][x] -= wp * push * d[x];
                            move[std::size_t(q)][x] += wq * push * d[x];
                        }
                    });
        if (inner >= wanted) return inner;
        for (std::size_t p = kPinned; p < pts.size(); ++p)
            for (int x = 0; x < 3; ++x)
                pts[p][x] = wrap(pts[p][x] + move[p][x]);
        outer -= rate * (outer - inner);
        if (s % 200 == 0)
            std::fprintf(stderr, "sweep %d: outer %.5f inner %.5f\n", s, outer, inner);
    }
    return inner;
}

int make_template(int argc, char** argv) {
    std::mt19937_64 rng(20261219);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::vector<double> r = template_radii(rng);
    std::vector<P3> pts(kCount);
    for (auto& p : pts)
        for (int x = 0; x < 3; ++x)
            p[x] = unit(rng);
    for (int k = 0; k < kPinned; ++k)
        for (int x = 0; x < 3; ++x)
            pts[std::size_t(k)][x] = kPinnedSphere[k][x];
    // A little above 1, so that printing the centres cannot bring a pair into contact.
    constexpr double kFinal = 1.00002;
    const double rate = argc > 2 ? std::atof(argv[2]) : 0.002;
    if (const double inner = force_biased(pts, r, kFinal, rate, 200000); inner < kFinal) {
        std::fprintf(stderr, "no packing found (inner scale %.5f)\n", inner);
        return 1;
    }
    std::printf("// Generated by scripts/pack_spheres.cpp --template; do not edit by hand.\n"
                "#include \"particles/packing_template.hpp\"\n\n"
                "namespace tervane {\n\n"
                "const double packing_template_radius[kPackingTables][kPackingTableLength] = {\n");
    for (int t = 0; t < 10; ++t) {
        std::printf("    {\n");
        for (int k = 0; k < 1000; ++k) {
            if (t == 0 && k == 0)
                std::printf("        1.0 / %.16g,\n", kScale);
            else
                std::printf("        %.9f,\n", r[std::size_t(1000 * t + k)]);
        }
        std::printf("    },\n");
    }
    std::printf("};\n\n"
                "const double packing_template_centre[kPackingTables][kPackingTableLength][3] = "
                "{\n");
    for (int t = 0; t < 10; ++t) {
        std::printf("    {\n");
        for (int k = 0; k < 1000; ++k) {
            // Coordinates in (0, 1]: one that would print as 0 is its periodic copy at 1.
            char text[3][32];
            for (int x = 0; x < 3; ++x) {
                std::snprintf(text[x], sizeof text[x], "%.9f", pts[std::size_t(1000 * t + k)][x]);
                if (std::atof(text[x]) == 0.0) std::snprintf(text[x], sizeof text[x], "1.0");
            }
            std::printf("        {%s, %s, %s},\n", text[0], text[1], text[2]);
        }
        std::printf("    },\n");
    }
    std::printf("};\n\n} // namespace tervane\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--template") return make_template(argc, argv);
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<P3> pts(kCount);
    for (int p = 0; p < kCount; ++p)
        for (int x = 0; x < 3; ++x)
            pts[std::size_t(p)][x] = p < kFixed ? kFirst[p][x] : unit(rng);

    for (double diameter = 0.03; diameter < kRelaxDiameter;) {
        diameter = std::min(diameter * 1.002, kRelaxDiameter);
        const double smallest = relax(pts, diameter, 2000, 0.999 * diameter);
        std::fprintf(stderr, "diameter %.5f smallest %.5f\n", diameter, smallest);
    }
    relax(pts, kRelaxDiameter, 4000, 0.9995 * kRelaxDiameter);
    std::vector<P3> table = rounded(pts);
    if (!repair(table)) {
        std::fprintf(stderr, "no packing found\n");
        return 1;
    }
    const double smallest = smallest_distance(table, 0.06);
    std::fprintf(stderr, "smallest distance %.5f, packing fraction %.4f\n", smallest,
                 kCount * 4.0 / 3.0 * M_PI * std::pow(0.5 * smallest, 3));

    std::printf("// Generated by scripts/pack_spheres.cpp; do not edit by hand.\n"
                "#include \"components/prepacked_centres.hpp\"\n\n"
                "namespace tervane {\n\n"
                "const float prepacked_sphere_centres[kPrepackedCentres][3] = {\n");
    for (const P3& p : table) {
        std::printf("    {");
        for (int x = 0; x < 3; ++x) {
            char text[32];
            std::snprintf(text, sizeof text, "%.4g", p[x]);
            const bool whole = std::string(text).find('.') == std::string::npos;
            std::printf("%s%sf%s", text, whole ? ".0" : "", x < 2 ? ", " : "");
        }
        std::printf("},\n");
    }
    std::printf("};\n\n} // namespace tervane\n");
    return 0;
}
