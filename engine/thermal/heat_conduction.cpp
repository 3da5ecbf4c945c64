// Heat-flux lists, conduction between solid elements and the part thermal energies.
#include "thermal/thermal.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/smp.hpp"
#include "core/vector_tensor.hpp"
#include "materials/material_blocks.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tervane {

namespace {

// Elements of this material type join the exchange even when their constant conductivity is 0,
// because heat_flux_refresh fills their values from the history variables.
constexpr std::int32_t kTripMaterial = 48;
constexpr std::int32_t kSlotConductivity = 73;
constexpr std::int32_t kSlotHeatCapacityCurve = 78;
constexpr std::int32_t kSlotConductivityCurve = 79;
// History variables of the two-phase material holding a point's heat capacity and conductivity.
constexpr std::int32_t kTripHeatCapacity = 9;
constexpr std::int32_t kTripConductivity = 11;
constexpr std::int32_t kMaxFaces = 6;
// Bounds the two link tables of an element record: face numbers in i[10] to i[15] and local
// positions in i[16] to i[21].
constexpr std::int32_t kLinkSlots = 6;

// Materials are numbered from 1, so material 1 starts at offset 0; m must already be checked
// against 1..material_total.
const double* mat_block(std::int32_t m) {
    return ptr(ip_mat_parm) + static_cast<std::int64_t>(m - 1) * kMatParmWords;
}

// Curve numbers sit among the real material parameters, so they are rounded rather than cut: a
// stored 6.9999999 still gives curve 7. Zero means no curve.
std::int32_t curve_of(const double* P, std::int32_t slot) {
    return static_cast<std::int32_t>(std::lround(slot_of(P, slot)));
}

// Views of one heat-flux element and face record (words from 1, as the layout tables count).
struct ElementView {
    // A view holds pointers into the pools, so a copy of it, even a const one, still writes to the
    // same record. Links are filled from slot 0 upward and links() tells how many are valid.
    std::int32_t* i;
    // r[0] is the conductivity, r[1] the thermal mass (density times volume when a heat-capacity
    // curve exists), r[2] the mean temperature before the exchange, r[3] the temperature after it
    // and r[4] the trial change of the damped exchange.
    double* r;
    std::int32_t e() const { return i[0]; }
    std::int32_t t() const { return i[1]; }
    std::int32_t temp_index() const { return i[2]; }
    std::int32_t k_curve() const { return i[3]; }
    std::int32_t c_curve() const { return i[4]; }
    std::int32_t links() const { return i[9]; }
    std::int32_t link_face(std::int32_t j) const { return i[10 + j]; } // slot j from 0
    std::int32_t link_pos(std::int32_t j) const { return i[16 + j]; }
};

ElementView element_view(std::int32_t n) {
    return {ptr(ip_hflux_ielement) + std::int64_t{kHfluxElementInts} * (n - 1),
            ptr(ip_hflux_relement) + std::int64_t{kHfluxElementReals} * (n - 1)};
}

// A curve takes precedence over the stored constant. Since it may evaluate a curve, a threaded
// loop may call this only through element_loop.
double conductivity_at(const ElementView& v, double T) {
    return v.k_curve() != 0 ? curve_value(v.k_curve(), T) : v.r[0];
}

// With a curve r[1] holds density times volume, and the curve value supplies the missing heat
// capacity: r[1] = 6 and a curve value of 450 give 2700. Without one, r[1] already contains the
// capacity.
double thermal_mass_at(const ElementView& v, double T) {
    return v.c_curve() != 0 ? v.r[1] * curve_value(v.c_curve(), T) : v.r[1];
}

// The temperatures (read and written in place) and current volumes of an element's points.
struct PointBlock {
    double* temperature = nullptr; // of point 1; point q at (q - 1) * stride
    std::int32_t stride = 0;
    const double* volume = nullptr; // point q at q - 1
    std::int32_t points = 0;
    // Returns a reference into the history array, so assigning to it changes the point. With a
    // stride of 20, point 3 lies 40 words after point 1.
    double& T(std::int32_t q) const { return temperature[std::int64_t{q - 1} * stride]; }
};

// Empty (points 0) for an element without history variables.
PointBlock point_block(const ElementView& v) {
    PointBlock b;
    const std::int32_t e = v.e(), t = v.t();
    // The call also sets b.stride, the distance between the same variable at two neighbouring
    // points.
    const double* history = ip_history_block(e, t, b.stride);
    if (history == nullptr) return b;
    // The block lies in the pool's history array, which this module updates in place.
    b.temperature = const_cast<double*>(history) + (v.temp_index() - 1);
    // points is set only once the history exists, so loops over an empty block do nothing and
    // never touch its null pointers.
    b.points = element_point_count(t);
    b.volume = ptr(solid_family(t).volume) + std::int64_t{e - 1} * b.points;
    return b;
}

// One integer column of the solid families (element e of type t at [t][e - 1]), looked up once
// per pass instead of once per element; the pools do not move while the conduction runs.
struct SolidColumn {
    const std::int32_t* of[10] = {};
    explicit SolidColumn(NamedArray<Pool::i> SolidFamilyArrays::*column) {
        // Index 0 is unused. A family whose column has no room keeps a null pointer, so the
        // operators may be asked only about elements of types that have the column.
        for (std::int32_t t = 1; t <= 9; ++t)
            if (room(solid_family(t).*column) > 0) of[t] = ptr(solid_family(t).*column);
    }
    std::int32_t operator()(const ElementView& v) const { return of[v.t()][v.e() - 1]; }
    // The element's width words of a column that holds that many per element.
    const std::int32_t* row(const ElementView& v, std::int32_t width) const {
        // The width must be the column's true number of words per element, such as
        // element_face_count(t) for the face column; another width lands in a neighbour's words.
        return of[v.t()] + std::int64_t{v.e() - 1} * width;
    }
};

// Heat-flux elements are solids: their failure flag is read from the family directly.
struct FailFlags : SolidColumn {
    FailFlags() : SolidColumn(&SolidFamilyArrays::fail) {}
    bool operator()(const ElementView& v) const { return SolidColumn::operator()(v) == 1; }
};

// Least-squares gradient over the centred face centres r with flag 1 (directions without data
// dropped). While the normal matrix is far from singular no direction is dropped, and its
// inverse gives the same gradient without the principal frame: for a symmetric positive matrix
// the smallest principal value is at least det / trace^2 and the largest at most the trace.
void face_gradient(const double* r, const double* D, std::int32_t n, double* g) {
    // m holds the symmetric normal matrix in the order xx, yy, zz, xy, yz, zx, and b the
    // right-hand side, the sum of D times r.
    double m[6] = {}, b[3] = {};
    for (std::int32_t k = 0; k < n; ++k) {
        const double* o = r + 3 * k;
        m[0] += o[0] * o[0];
        m[1] += o[1] * o[1];
        m[2] += o[2] * o[2];
        m[3] += o[0] * o[1];
        m[4] += o[1] * o[2];
        m[5] += o[2] * o[0];
        for (int i = 0; i < 3; ++i)
            b[i] += D[k] * o[i];
    }
    // Cofactors of the symmetric matrix; six are enough, as the inverse is symmetric too. Divided
    // by det they form the inverse applied to b below.
    const double c00 = m[1] * m[2] - m[4] * m[4], c01 = m[5] * m[4] - m[3] * m[2],
                 c02 = m[3] * m[4] - m[1] * m[5], c11 = m[0] * m[2] - m[5] * m[5],
                 c12 = m[3] * m[5] - m[0] * m[4], c22 = m[0] * m[1] - m[3] * m[3];
    const double det = m[0] * c00 + m[3] * c01 + m[5] * c02;
    const double trace = m[0] + m[1] + m[2];
    // Dividing by trace cubed makes the test independent of element size. A unit cube has 0.5 on
    // each diagonal entry, so det = 0.125 against a limit of about 3.4e-9. A flat or degenerate
    // element goes to lsq_gradient, and so does a NaN, because the comparison is negated.
    if (!(det > 1.0e-9 * trace * trace * trace)) {
        lsq_gradient(r, g, D, n, 1);
        return;
    }
    g[0] = (c00 * b[0] + c01 * b[1] + c02 * b[2]) / det;
    g[1] = (c01 * b[0] + c11 * b[1] + c12 * b[2]) / det;
    g[2] = (c02 * b[0] + c12 * b[1] + c22 * b[2]) / det;
}

// Per heat-flux face: the heat of the current exchange, written only by the face's hotter
// element; the per-element sums read it in slot order, so no two threads add to one place.
std::vector<double> face_heat;
// Per heat-flux element: its point block as the mean found it (empty when failed), for the
// final shift of the same step.
std::vector<PointBlock> point_blocks;
// Curves may not be evaluated on the worker threads: with any conductivity or heat-capacity
// curve the loops run on the main thread (the same bits either way).
bool curves_present = false;

// The body gets a half-open range counted from 0, while elements are numbered from 1; that is why
// the element loops run from from + 1 to to inclusive. A body must write only to places owned by
// its own range.
template <class Body> void element_loop(std::int64_t count, Body&& body) {
    if (curves_present)
        body(std::int64_t{0}, count, 0);
    else
        smp_for(count, 16, body);
}

// Takes each live element's volume-weighted mean temperature, then draws its points towards that
// mean. One factor m serves the whole element, so the weighted mean itself does not change and no
// heat is made or lost inside it.
void mean_and_relax() {
    const double dt = thermal_control.step_time;
    const FailFlags failed;
    const SolidColumn face_of(&SolidFamilyArrays::face);
    element_loop(thermal_control.heat_flux_elements,
                 [dt, &failed, &face_of](std::int64_t from, std::int64_t to, std::int32_t) {
                     for (std::int64_t n = from + 1; n <= to; ++n) {
                         const ElementView v = element_view(static_cast<std::int32_t>(n));
                         PointBlock& b = point_blocks[static_cast<std::size_t>(n - 1)];
                         if (failed(v)) {
                             // Emptying the block keeps the final shift of heat_conduction away
                             // from the failed element's points.
                             b = PointBlock{};
                             continue;
                         }
                         b = point_block(v);
                         if (v.r[0] == 0.0 && v.k_curve() == 0) continue;
                         const std::int32_t e = v.e(), t = v.t();
                         double sum_tv = 0.0, sum_v = 0.0;
                         for (std::int32_t q = 1; q <= b.points; ++q) {
                             sum_tv += b.T(q) * b.volume[q - 1];
                             sum_v += b.volume[q - 1];
                         }
                         // Weighting by volume matters when points differ in size: volumes 1 and 3
                         // at 300 and 400 give 375, not 350. An element without volume gets 0
                         // instead of a division by zero.
                         const double Te = sum_v != 0.0 ? sum_tv / sum_v : 0.0;
                         const double k = conductivity_at(v, Te);
                         const double M = thermal_mass_at(v, Te);
                         const double V = sum_v; // the element volume: the sum of its point volumes
                         // Thermal mass over conductivity times volume, which is the inverse of
                         // the thermal diffusivity. It is stored as 0 when conductivity or volume
                         // is 0.
                         element_tstiff_set(e, t, k * V != 0.0 ? M / (k * V) : 0.0);
                         // With no thermal mass the factor stays 1 and the points keep their
                         // temperatures.
                         double m = 1.0;
                         if (M != 0.0) {
                             // These types list their faces in opposite pairs (0 and 1, 2 and 3, 4
                             // and 5), so the distance between paired centres is a thickness. The
                             // smallest one governs, since heat evens out fastest across it.
                             if (t == 2 || t == 4 || t == 6) {
                                 const std::int32_t* faces = face_of.row(v, element_face_count(t));
                                 const double* centre = ptr(ip_face_center);
                                 double h2 = 1.0e300;
                                 for (int p = 0; p < 3; ++p) {
                                     const double* a = centre + 3 * std::int64_t{faces[2 * p] - 1};
                                     const double* b =
                                         centre + 3 * std::int64_t{faces[2 * p + 1] - 1};
                                     const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
                                     h2 = std::min(h2, vec_dot(d, d));
                                 }
                                 // The exponential form keeps m between 0 and 1 for positive data,
                                 // so a point approaches the mean without crossing it however
                                 // large dt is. With V * k * dt / (h2 * M) = 0.02, m is
                                 // exp(-0.24), about 0.79, and a point 10 above the mean ends 7.9
                                 // above it.
                                 m = std::exp(-12.0 * V * k * dt / (h2 * M));
                             } else {
                                 // The cube root of the volume stands in for V / h2. Both agree
                                 // for a cube: with edge 2, V / h2 = 8 / 4 = 2 and cbrt(8) = 2.
                                 m = std::exp(-12.0 * std::cbrt(V) * k * dt / M);
                             }
                         }
                         // r[2] stays fixed through the exchange as the reference for who is
                         // hotter, while r[3] collects the changes. Starting them equal makes the
                         // final shift 0 for an element that exchanges nothing.
                         v.r[2] = Te;
                         v.r[3] = Te;
                         for (std::int32_t q = 1; q <= b.points; ++q)
                             b.T(q) = Te + (b.T(q) - Te) * m;
                     }
                 });
}

// Needs the means in r[2], so it runs after mean_and_relax. The result goes to the second real of
// the face record, where face_exchange reads it.
void face_temperatures() {
    const FailFlags failed;
    element_loop(thermal_control.heat_flux_faces,
                 [&failed](std::int64_t from, std::int64_t to, std::int32_t) {
                     const std::int32_t* iface = ptr(ip_hflux_iface);
                     double* rface = ptr(ip_hflux_rface);
                     for (std::int64_t s = from; s < to; ++s) {
                         const std::int32_t* fi = iface + kHfluxFaceInts * s;
                         double sum = 0.0;
                         int alive = 0;
                         for (int side = 1; side <= 2; ++side) {
                             const ElementView v = element_view(fi[side]);
                             if (failed(v)) continue;
                             sum += v.r[2];
                             ++alive;
                         }
                         // Sides at 300 and 400 give 350. With one live side the face takes that
                         // side's temperature, so the difference seen from there is 0 and the face
                         // adds no drive to the gradient.
                         rface[kHfluxFaceReals * s + 1] = alive > 0 ? sum / alive : 0.0;
                     }
                 });
}

// Heat through each face from its hotter element into face_heat (0 where none flows).
void face_exchange() {
    const double dt = thermal_control.step_time;
    // Clearing is needed because the loop writes only faces where heat flows; a face that stopped
    // exchanging would otherwise repeat the heat of an earlier step.
    std::fill(face_heat.begin(), face_heat.end(), 0.0);
    const FailFlags failed;
    const SolidColumn face_of(&SolidFamilyArrays::face);
    element_loop(thermal_control.heat_flux_elements, [dt, &failed, &face_of](std::int64_t from,
                                                                             std::int64_t to,
                                                                             std::int32_t) {
        const std::int32_t* iface = ptr(ip_hflux_iface);
        const double* rface = ptr(ip_hflux_rface);
        const std::int32_t* face1 = ptr(ip_face_1);
        const double* centre = ptr(ip_face_center);
        const double* x = ptr(ip_node_coord);
        for (std::int64_t n = from + 1; n <= to; ++n) {
            const auto c = static_cast<std::int32_t>(n);
            const ElementView v = element_view(c);
            if (failed(v) || v.links() == 0) continue;
            const double Tc = v.r[2];
            // Only a hotter side moves heat: nothing to do without a colder neighbour.
            bool hotter = false;
            for (std::int32_t j = 0; j < v.links() && !hotter; ++j) {
                const std::int32_t* fi =
                    iface + std::int64_t{kHfluxFaceInts} * (v.link_face(j) - 1);
                const std::int32_t other = fi[1] == c ? fi[2] : fi[1];
                // The comparison is strict, so equal temperatures give no flow and of a face's two
                // sides at most one can be the hotter.
                hotter = Tc > element_view(other).r[2];
            }
            if (!hotter) continue;
            const std::int32_t count = element_face_count(v.t());
            const std::int32_t* faces = face_of.row(v, count);
            // A face without a link keeps D = 0 and still enters the gradient fit, which pulls the
            // gradient across an outer surface towards zero, as for an insulated face.
            double r[3 * kMaxFaces], D[kMaxFaces] = {};
            for (std::int32_t j = 0; j < count; ++j)
                for (int k = 0; k < 3; ++k)
                    r[3 * j + k] = centre[3 * std::int64_t{faces[j] - 1} + k];
            for (std::int32_t j = 0; j < v.links(); ++j) {
                const double Tf = rface[std::int64_t{kHfluxFaceReals} * (v.link_face(j) - 1) + 1];
                // link_pos is the face's position from 1 in the element's own face list, which is
                // the order in which r was filled, so D and r match. With a live neighbour D is
                // half the temperature difference, as Tf lies midway.
                D[v.link_pos(j) - 1] = Tf - Tc;
            }
            // Each opposite pair is centred on its own midpoint, so its two vectors are equal and
            // opposite. Centres at x = 2 and 6 have the midpoint 4 and become -2 and +2.
            if (count == 6) {
                for (int p = 0; p < 3; ++p)
                    for (int k = 0; k < 3; ++k) {
                        // The midpoint must be taken before either centre is shifted, as both are
                        // overwritten in place.
                        const double mid = 0.5 * (r[6 * p + k] + r[6 * p + 3 + k]);
                        r[6 * p + k] -= mid;
                        r[6 * p + 3 + k] -= mid;
                    }
            } else {
                // Without opposite pairs the average of the face centres serves as the common
                // origin.
                for (int k = 0; k < 3; ++k) {
                    double mean = 0.0;
                    for (std::int32_t j = 0; j < count; ++j)
                        mean += r[3 * j + k];
                    mean /= count;
                    for (std::int32_t j = 0; j < count; ++j)
                        r[3 * j + k] -= mean;
                }
            }
            double g[3];
            face_gradient(r, D, count, g);
            const double gn = std::sqrt(vec_dot(g, g));
            // The floor keeps the direction finite when the gradient vanishes; ghat is then zero.
            const double ghat[3] = {g[0] / std::max(gn, 1e-20), g[1] / std::max(gn, 1e-20),
                                    g[2] / std::max(gn, 1e-20)};
            for (std::int32_t j = 0; j < v.links(); ++j) {
                const std::int32_t s = v.link_face(j);
                const std::int32_t* fi = iface + std::int64_t{kHfluxFaceInts} * (s - 1);
                const ElementView a = element_view(fi[1]), b = element_view(fi[2]);
                const double Ta = a.r[2], Tb = b.r[2];
                // Only the hotter side computes the face, so each face_heat entry has one writer
                // although both elements link to it.
                const bool c_hot = (fi[1] == c && Ta > Tb) || (fi[2] == c && Tb > Ta);
                // The element itself is alive: only its neighbour can have failed.
                if (!c_hot || failed(fi[1] == c ? b : a)) continue;
                const double* rj = r + 3 * (v.link_pos(j) - 1);
                const double dT = std::abs(Ta - Tb);
                // d is the gradient that would just cover half the temperature difference over the
                // distance to the face, measured along the gradient. The floor covers a face lying
                // across that direction.
                const double d = 0.5 * dT / std::max(std::abs(vec_dot(rj, ghat)), 1e-20);
                // Limits the fitted gradient to d: dT = 100 and a distance of 2 give d = 25, so a
                // gradient of 40 gets lambda = 0.625 and counts as 25. A smaller gradient is left
                // alone.
                const double lambda = gn > d ? d / gn : 1.0;
                const double gr = vec_dot(g, rj);
                // gr is the temperature change the gradient predicts from the centre to the face;
                // heat leaves only where that is a drop. Passing this test also means rj is not
                // zero, so the division by rn below has a nonzero divisor.
                if (!(gr < 0.0)) continue;
                const std::int32_t* corners = face1 + 6 * std::int64_t{fi[0] - 1};
                const double* p1 = x + 3 * std::int64_t{corners[0] - 1};
                const double* p2 = x + 3 * std::int64_t{corners[1] - 1};
                const double* p3 = x + 3 * std::int64_t{corners[2] - 1};
                // A fourth corner of 0 marks a triangle. Repeating the third corner lets the same
                // cross product serve both shapes.
                const double* p4 = corners[3] != 0 ? x + 3 * std::int64_t{corners[3] - 1} : p3;
                const double ea[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
                const double eb[3] = {p4[0] - p2[0], p4[1] - p2[1], p4[2] - p2[2]};
                double N[3];
                // The cross product of the diagonals has twice the face area as its length. A 2 by
                // 2 square gives 8, hence area 4; for a triangle the two vectors are edges and the
                // half is its area as well.
                vec_cross(ea, eb, N);
                const double nn = std::sqrt(vec_dot(N, N));
                // A collapsed face passes no heat and would divide by zero in ng.
                if (nn == 0.0) continue;
                const double area = 0.5 * nn;
                const double ng = std::abs(vec_dot(N, g)) / nn;
                const double kf = rface[std::int64_t{kHfluxFaceReals} * (s - 1)];
                const double Tm = 0.5 * (Ta + Tb);
                // Curves are read at the mean of the two temperatures, so both sides use one
                // state. A side without a curve takes the face conductivity; if neither has one,
                // kh comes out as kf again.
                const double k1 = a.k_curve() != 0 ? curve_value(a.k_curve(), Tm) : kf;
                const double k2 = b.k_curve() != 0 ? curve_value(b.k_curve(), Tm) : kf;
                // The harmonic mean lets the poorer conductor dominate: 20 and 60 give 30, and a
                // side with 0 blocks the flow. The test avoids 0 / 0.
                const double kh = (k1 > 0.0 || k2 > 0.0) ? 2.0 * k1 * k2 / (k1 + k2) : 0.0;
                const double rn = std::sqrt(vec_dot(rj, rj));
                // The heat adds two parts: the limited gradient normal to the face, and the share
                // of half the temperature difference that the gradient leaves unexplained, over
                // twice the centre distance. With dT = 100, gr = -30 and rn = 2 the second part is
                // 20 / 4 = 5; at gr = -60 it is cut to 0.
                face_heat[static_cast<std::size_t>(s - 1)] =
                    kh * area * dt * (std::max(0.5 * dT + gr, 0.0) / (2.0 * rn) + ng * lambda);
            }
        }
    });
}

// Each element's temperature change from the heat of its faces, added in slot order into real
// `word` (4 or 5, from 1).
void exchange_apply(std::int32_t word) {
    // Threads read r[2] of neighbours but write only word 4 or 5 of their own elements, so the
    // result does not depend on how the range is divided.
    element_loop(thermal_control.heat_flux_elements, [word](std::int64_t from, std::int64_t to,
                                                            std::int32_t) {
        const std::int32_t* iface = ptr(ip_hflux_iface);
        for (std::int64_t n = from + 1; n <= to; ++n) {
            const auto c = static_cast<std::int32_t>(n);
            const ElementView v = element_view(c);
            if (v.links() == 0) continue;
            const double Tc = v.r[2];
            // A heat-capacity curve that reaches 0 leaves the element's temperature as it is.
            const double M = thermal_mass_at(v, Tc);
            if (M == 0.0) continue;
            for (std::int32_t j = 0; j < v.links(); ++j) {
                const std::int32_t s = v.link_face(j);
                const double Q = face_heat[static_cast<std::size_t>(s - 1)];
                if (Q == 0.0) continue;
                const std::int32_t* fi = iface + std::int64_t{kHfluxFaceInts} * (s - 1);
                const std::int32_t other = fi[1] == c ? fi[2] : fi[1];
                const bool hot = Tc > element_view(other).r[2];
                // Q is a magnitude, and the side comes from the temperatures before the exchange.
                // Q = 600 lowers a hot element of thermal mass 200 by 3 and raises a cold one of
                // 300 by 2.
                v.r[word - 1] += hot ? -Q / M : Q / M;
            }
        }
    });
}

// The heat of the exchange moves between the parts' thermal energies, face by face.
void exchange_parts() {
    const std::int32_t* iface = ptr(ip_hflux_iface);
    double* rdata = ptr(ip_part_rdata);
    const SolidColumn part(&SolidFamilyArrays::pid);
    // Runs on one thread because many faces add to the same part. What one side loses the other
    // gains, so the sum over the parts is kept, also when both elements belong to one part.
    for (std::int32_t s = 1; s <= thermal_control.heat_flux_faces; ++s) {
        const double Q = face_heat[static_cast<std::size_t>(s - 1)];
        if (Q == 0.0) continue;
        const std::int32_t* fi = iface + std::int64_t{kHfluxFaceInts} * (s - 1);
        ElementView hot = element_view(fi[1]), cold = element_view(fi[2]);
        // Faces with equal temperatures were left out by Q == 0, so after the swap hot is strictly
        // the hotter element.
        if (cold.r[2] > hot.r[2]) std::swap(hot, cold);
        part_reals(rdata, part(hot))[PartReal::thermal_energy] -= Q;
        part_reals(rdata, part(cold))[PartReal::thermal_energy] += Q;
    }
}

// The damped exchange: an undamped first pass shows by how much each face's exchange changes
// the temperature difference; exchanges that would reverse it (a > 1) are scaled down.
void exchange_damped() {
    const std::int32_t ne = thermal_control.heat_flux_elements;
    // exchange_apply adds to its word, so the trial word has to start from 0; r[3] was already set
    // to the mean by mean_and_relax.
    for (std::int32_t n = 1; n <= ne; ++n)
        element_view(n).r[4] = 0.0;
    face_exchange();
    exchange_apply(5);
    const std::int32_t* iface = ptr(ip_hflux_iface);
    for (std::int32_t s = 1; s <= thermal_control.heat_flux_faces; ++s) {
        double& Q = face_heat[static_cast<std::size_t>(s - 1)];
        if (Q == 0.0) continue;
        const std::int32_t* fi = iface + std::int64_t{kHfluxFaceInts} * (s - 1);
        const ElementView a = element_view(fi[1]), b = element_view(fi[2]);
        // The trial change of the difference relative to the difference itself. The divisor cannot
        // be 0, because heat is recorded only where one side is strictly hotter.
        const double a_rel = std::abs(a.r[4] - b.r[4]) / std::abs(a.r[2] - b.r[2]);
        // With a_rel = 2 the factor is (1 - 0.135) / 2 = 0.43, which brings the relative change of
        // this pair down to about 0.86, short of a reversal.
        if (a_rel > 1.0) Q *= (1.0 - std::exp(-a_rel)) / a_rel;
    }
    // Both calls have to follow the scaling, so that element temperatures and part energies move
    // by the same reduced heat.
    exchange_apply(4);
    exchange_parts();
}

} // namespace

// Passes other than 2 only count, so that the lists can be sized before pass 2 fills them. Both
// kinds walk the elements and faces in the same order with the same tests; a test added to one
// alone would make counts and contents disagree.
void heat_flux_setup(std::int32_t pass, std::int32_t& elements, std::int32_t& faces) {
    elements = 0;
    faces = 0;
    thermal_control.two_phase = 0;
    for (std::int32_t m = 1; m <= material_total; ++m)
        if (at(ip_mat_type, m) == kTripMaterial) thermal_control.two_phase = 1;
    // Heat-flux number of each solid element, by type and internal index.
    std::array<std::vector<std::int32_t>, 10> number;
    // An entry of 0 marks an element outside the heat-flux list; the face loop relies on that to
    // skip it.
    for (std::int32_t t = 1; t <= 9; ++t)
        number[static_cast<std::size_t>(t)].assign(
            static_cast<std::size_t>(std::max(element_count(t), 0)), 0);
    const IdMap& map = element_u2i_map;
    const std::int64_t slots = allocated(map.array) ? map.slots() : 0;
    for (std::int64_t s = 1; s <= slots; ++s) {
        // Word 1 of a map slot is the internal index, with 0 for an empty slot, and word 3 the
        // type. Heat-flux numbers thus follow the slot order of the map.
        const std::int32_t e = map.word(s, 1), t = map.word(s, 3);
        if (e == 0 || !is_solid_type(t)) continue;
        const std::int32_t m = element_mat(e, t);
        if (m < 1 || m > material_total) continue;
        const std::int32_t type = at(ip_mat_type, m);
        const double* P = mat_block(m);
        const std::int32_t k_curve = curve_of(P, kSlotConductivityCurve);
        const double k = slot_of(P, kSlotConductivity);
        // h is the history variable that holds the temperature for this material type. Materials
        // without one have nothing to exchange and are skipped.
        const std::int32_t h = material_type_entry(material_type_table.temperature, type);
        if (!(k_curve != 0 || k != 0.0 || type == kTripMaterial) || h == 0) continue;
        const std::int32_t n = ++elements;
        // Recorded in the counting pass too, because the faces can be counted only once the
        // numbers of their elements are known.
        number[static_cast<std::size_t>(t)][static_cast<std::size_t>(e - 1)] = n;
        if (pass != 2) continue;
        const ElementView v = element_view(n);
        // Clearing also sets the link count to 0, from which the face loop below starts appending.
        std::fill_n(v.i, kHfluxElementInts, 0);
        std::fill_n(v.r, kHfluxElementReals, 0.0);
        const std::int32_t c_curve = curve_of(P, kSlotHeatCapacityCurve);
        v.i[0] = e;
        v.i[1] = t;
        v.i[2] = h;
        v.i[3] = k_curve;
        v.i[4] = c_curve;
        v.r[0] = k;
        const double rho = slot_of(P, mat_slot::kDensity);
        const double V = element_volume(e, t);
        // Density 2, volume 3 and capacity 450 store 2700; with a curve 6 is stored and
        // thermal_mass_at multiplies by the curve value at each use.
        v.r[1] = c_curve != 0 ? rho * V : rho * slot_of(P, mat_slot::kHeatCapacity) * V;
        if (k_curve != 0 || c_curve != 0) curves_present = true;
    }
    // The split-face list is used only if it has an entry for every face; otherwise a face with a
    // single element is simply skipped.
    const bool split = room(ip_split_face_neigh) >= face_total;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        // Entries first to end - 1 belong to face f, so ip_face_2 needs one entry beyond the last
        // face. Each entry is an element and type pair: first = 5 and end = 7 read words 9 and 10
        // for one side and 11 and 12 for the other.
        const std::int32_t first = at(ip_face_2, f);
        const std::int32_t end = at(ip_face_2, static_cast<std::int64_t>(f) + 1);
        std::int32_t e1 = 0, t1 = 0, e2 = 0, t2 = 0, partner = f;
        if (end - first >= 2) {
            e1 = at(ip_face_3, 2 * std::int64_t{first} - 1);
            t1 = at(ip_face_3, 2 * std::int64_t{first});
            e2 = at(ip_face_3, 2 * std::int64_t{end - 1} - 1);
            t2 = at(ip_face_3, 2 * std::int64_t{end - 1});
        } else if (end - first == 1 && split && at(ip_split_face_neigh, f) >= 1) {
            // The element across a split lies on a different face number, so partner is kept to
            // find the position in the second element's face list.
            partner = at(ip_split_face_neigh, f);
            e1 = at(ip_face_3, 2 * std::int64_t{first} - 1);
            t1 = at(ip_face_3, 2 * std::int64_t{first});
            const std::int32_t g_first = at(ip_face_2, partner);
            e2 = at(ip_face_3, 2 * std::int64_t{g_first} - 1);
            t2 = at(ip_face_3, 2 * std::int64_t{g_first});
        } else {
            continue;
        }
        if (!is_solid_type(t1) || !is_solid_type(t2)) continue;
        const std::int32_t n1 =
            number[static_cast<std::size_t>(t1)][static_cast<std::size_t>(e1 - 1)];
        const std::int32_t n2 =
            number[static_cast<std::size_t>(t2)][static_cast<std::size_t>(e2 - 1)];
        if (n1 == 0 || n2 == 0) continue;
        const std::int32_t s = ++faces;
        if (pass != 2) continue;
        // Positions count from 1 within each element's own face list, and the same face generally
        // sits at different positions in the two elements.
        std::int32_t local[kMaxFaces], count = 0, pos1 = 0, pos2 = 0;
        element_faces(e1, t1, local, count);
        for (std::int32_t j = 0; j < count; ++j)
            if (local[j] == f) pos1 = j + 1;
        element_faces(e2, t2, local, count);
        for (std::int32_t j = 0; j < count; ++j)
            if (local[j] == partner) pos2 = j + 1;
        std::int32_t* fi = ptr(ip_hflux_iface) + std::int64_t{kHfluxFaceInts} * (s - 1);
        double* fr = ptr(ip_hflux_rface) + std::int64_t{kHfluxFaceReals} * (s - 1);
        std::fill_n(fi, kHfluxFaceInts, 0);
        std::fill_n(fr, kHfluxFaceReals, 0.0);
        const ElementView a = element_view(n1), b = element_view(n2);
        fi[0] = f;
        fi[1] = n1;
        fi[2] = n2;
        fi[3] = a.k_curve();
        fi[4] = b.k_curve();
        const double k1 = a.r[0], k2 = b.r[0];
        fr[0] = (k1 > 0.0 || k2 > 0.0) ? 2.0 * k1 * k2 / (k1 + k2) : 0.0;
        for (const auto& [v, pos] : {std::pair{a, pos1}, std::pair{b, pos2}}) {
            // Stops at six links, so that face numbers in i[10] onward do not run into the
            // positions that begin at i[16].
            if (v.links() >= kLinkSlots) continue;
            const std::int32_t j = v.links();
            v.i[10 + j] = s;
            v.i[16 + j] = pos;
            // The count is raised last, after both words of slot j are in place.
            v.i[9] = j + 1;
        }
    }
    // Totals become visible to heat_conduction only after the lists are filled, and the scratch
    // arrays are sized to match them.
    if (pass == 2) {
        thermal_control.heat_flux_elements = elements;
        thermal_control.heat_flux_faces = faces;
        heat_flux_count = elements;
        face_heat.assign(static_cast<std::size_t>(faces), 0.0);
        point_blocks.assign(static_cast<std::size_t>(elements), {});
    }
}

// Brings the two-phase material's conductivity and thermal mass up to date from its points; other
// elements keep the values of heat_flux_setup.
void heat_flux_refresh() {
    const std::int32_t ne = thermal_control.heat_flux_elements;
    for (std::int32_t n = 1; n <= ne; ++n) {
        const ElementView v = element_view(n);
        const std::int32_t e = v.e(), t = v.t();
        const std::int32_t m = element_mat(e, t);
        if (at(ip_mat_type, m) != kTripMaterial) continue;
        double sc = 0.0, sk = 0.0, sv = 0.0;
        for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
            const double vq = ip_volume(e, t, q);
            sc += ip_history_get(e, t, q, kTripHeatCapacity) * vq;
            sk += ip_history_get(e, t, q, kTripConductivity) * vq;
            sv += vq;
        }
        // An element without volume keeps its previous values.
        if (sv == 0.0) continue;
        // Conductivity is a volume average: 20 and 40 on volumes 1 and 3 give 140 / 4 = 35. The
        // capacity sum is not divided by the volume, because r[1] is a total for the element.
        v.r[0] = sk / sv;
        v.r[1] = slot_of(mat_block(m), mat_slot::kDensity) * sc;
    }
    const std::int32_t* iface = ptr(ip_hflux_iface);
    double* rface = ptr(ip_hflux_rface);
    for (std::int32_t s = 0; s < thermal_control.heat_flux_faces; ++s) {
        const std::int32_t* fi = iface + std::int64_t{kHfluxFaceInts} * s;
        // This loop rewrites every face in the list, whatever its materials, with the plain
        // average of the two element conductivities.
        rface[std::int64_t{kHfluxFaceReals} * s] =
            0.5 * (element_view(fi[1]).r[0] + element_view(fi[2]).r[0]);
    }
}

void heat_conduction() {
    if (thermal_control.heat_flux_elements == 0) return;
    // A continued run brings the lists back with the pools; the scratch follows them once.
    if (face_heat.size() != static_cast<std::size_t>(thermal_control.heat_flux_faces) ||
        point_blocks.size() != static_cast<std::size_t>(thermal_control.heat_flux_elements)) {
        face_heat.assign(static_cast<std::size_t>(thermal_control.heat_flux_faces), 0.0);
        point_blocks.assign(static_cast<std::size_t>(thermal_control.heat_flux_elements), {});
        // The flag is not part of the lists, so it is worked out again from the element records;
        // it must be right before the first element_loop decides about threads.
        curves_present = false;
        for (std::int32_t n = 1; n <= thermal_control.heat_flux_elements; ++n)
            if (element_view(n).k_curve() != 0 || element_view(n).c_curve() != 0)
                curves_present = true;
    }
    // The order matters: the means feed the face temperatures, these feed the gradients, and the
    // point blocks found here are used again by the final shift.
    mean_and_relax();
    face_temperatures();
    // Below the critical step the exchange is applied as computed; at or above it the damped form
    // limits it.
    if (thermal_control.critical_step > time_data[kTimeStep]) {
        face_exchange();
        exchange_apply(4);
        exchange_parts();
    } else {
        exchange_damped();
    }
    element_loop(thermal_control.heat_flux_elements,
                 [](std::int64_t from, std::int64_t to, std::int32_t) {
                     for (std::int64_t n = from + 1; n <= to; ++n) {
                         const ElementView v = element_view(static_cast<std::int32_t>(n));
                         const PointBlock& b = point_blocks[static_cast<std::size_t>(n - 1)];
                         // Adding one shift to all points moves the element mean by exactly the
                         // exchanged amount and keeps the relaxed spread: r[2] = 400 and r[3] =
                         // 397 lower each point by 3.
                         const double shift = v.r[3] - v.r[2];
                         if (b.points == 0 || shift == 0.0) continue;
                         for (std::int32_t q = 1; q <= b.points; ++q)
                             b.T(q) += shift;
                     }
                 });
}

// Computes the energies anew from the point temperatures, relative to each material's reference
// temperature, whereas exchange_parts only moves amounts between parts.
void part_thermal_energy(const double* mat_parm, double* part_rdata) {
    // The sums below add straight into the part records, so they have to be cleared first.
    for (std::int32_t p = 1; p <= part_total; ++p)
        part_reals(part_rdata, p)[PartReal::thermal_energy] = 0.0;
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t points = element_point_count(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::int32_t m = element_mat(e, t);
            if (m < 1 || m > material_total) continue;
            const double* P = mat_parm + static_cast<std::int64_t>(m - 1) * kMatParmWords;
            const double c = slot_of(P, mat_slot::kHeatCapacity);
            const std::int32_t h =
                material_type_entry(material_type_table.temperature, at(ip_mat_type, m));
            if (c == 0.0 || h == 0) continue;
            const double T0 = slot_of(P, mat_slot::kReferenceTemperature);
            const std::int32_t curve = curve_of(P, kSlotHeatCapacityCurve);
            const double mass = element_mass(e, t);
            double& sum = part_reals(part_rdata, element_part(e, t))[PartReal::thermal_energy];
            for (std::int32_t q = 1; q <= points; ++q) {
                const double Tq = ip_history_get(e, t, q, h);
                const double w = ip_weight(q, t);
                // With a curve the heat capacity is integrated from T0 to Tq, since it varies on
                // the way. Without one, c = 450, mass 2, weight 0.125 and a rise of 100 add 11250;
                // a point colder than T0 adds a negative amount.
                sum += curve != 0 ? w * mass * curve_integral(curve, T0, Tq)
                                  : c * mass * w * (Tq - T0);
            }
        }
    }
}

// If element lists still exist, the emptied scratch no longer matches their counts, so the next
// heat_conduction call sizes it again and looks for curves anew.
void heat_conduction_reset() {
    face_heat.clear();
    point_blocks.clear();
    curves_present = false;
}

} // namespace tervane
