/*
 * Moves the contents of solid elements into the CFD cells whose centres they cover, and empties
 * cells under particles. One path, through cfd_activate_elements, takes gas or explosive data from
 * the part's real words and writes it to blocked cells; the other, through cfd_erosion_fill, takes
 * density, energy and reacted fraction from the element's history. Both share the bounding-box
 * search and centre test. Domain word 33 ties the calls together: cfd_erosion_fetch raises it from
 * 1 to 2, and cfd_fsi_update acts on 2 and puts it back to 1.
 */
#include "cfd/cfd_erosion.hpp"

#include "cfd/cfd_domain.hpp"
#include "cfd/cfd_domain_internal.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "model/command_counts.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "model/point_location.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane {

namespace {

std::int32_t& iw(std::int32_t w) {
    return at(ip_cfd_idata, w);
}

double part_word(std::int32_t p, std::int32_t w) {
    // Parts and words both count from 1, so p = 0 would land in front of the first record.
    return at(ip_part_rdata, std::int64_t{p - 1} * kPartRealWords + w);
}

// The cells whose centres may lie in the element: from its current bounding box, 1-based.
struct CellRange {
    // The defaults describe an empty range: from exceeds to, so the loops over it do not run.
    std::int32_t from[3] = {1, 1, 1}, to[3] = {0, 0, 0};
};

CellRange cell_range(std::int32_t e, std::int32_t t, const CfdGrid& g) {
    double box[6];
    element_bbox(e, t, box);
    CellRange r;
    for (int a = 0; a < 3; ++a) {
        // With lower = 0 and d = 2, a box from 3 to 7 gives cells 2 to 4. Clamping to the grid
        // leaves to below from when the box lies wholly outside on an axis.
        const double lo = std::trunc((box[a] - g.lower[a]) / g.d[a] + 1.0);
        const double hi = std::trunc((box[3 + a] - g.lower[a]) / g.d[a] + 1.0);
        r.from[a] = static_cast<std::int32_t>(std::max(1.0, lo));
        r.to[a] = static_cast<std::int32_t>(std::min<double>(g.n[a], hi));
    }
    return r;
}

// Visits the cells of the range whose centres lie in the element, with the centre's natural
// point.
template <class Visit>
void inside_cells(std::int32_t e, std::int32_t t, const CfdGrid& g, const Visit& visit) {
    const CellRange r = cell_range(e, t, g);
    for (std::int32_t l = r.from[2]; l <= r.to[2]; ++l)
        for (std::int32_t j = r.from[1]; j <= r.to[1]; ++j)
            for (std::int32_t i = r.from[0]; i <= r.to[0]; ++i) {
                const double c[3] = {g.centre(0, i), g.centre(1, j), g.centre(2, l)};
                double s[4] = {0, 0, 0, 0};
                std::int32_t inside = 0;
                element_contains_point(e, t, c, 0.0, nullptr, 0, s, inside);
                if (inside != 1) continue;
                // The inside test stops once the answer is settled; the interpolation needs
                // the point itself.
                solid_inverse_map(e, t, c, s, 1.0e-12);
                visit(g.cell(i, j, l), s);
            }
}

float* prop(std::int32_t component, std::int64_t cell, std::int64_t n) {
    // Components are stored one after another, each n cells long: with n = 1000, component 3 of
    // cell 5 sits at offset 2004.
    return ptr(ip_cfd_prop) + std::int64_t{component - 1} * n + (cell - 1);
}

// The linear family of a solid family: the corners carry the interpolation of the erosion fill.
std::int32_t linear_type(std::int32_t t) {
    // The result has to agree with the corner counts in kCorners: 4 for type 1, 8 for type 2 and 6
    // for type 7.
    if (t == 1 || t == 3 || t == 5) return 1;
    if (t >= 7) return 7;
    return 2;
}

} // namespace

// Fills from the part's words 300 onwards, where word 300 selects gas (1) or explosive (2). flag
// is written for an explosive alone; otherwise the caller's value stands.
void cfd_fill_from_element(std::int32_t e, std::int32_t t, std::int32_t p, std::int32_t& flag) {
    const CfdGrid g = cfd_grid();
    const std::int64_t n = g.cells();
    if (n <= 0 || !is_solid_type(t)) return;
    const double* P = ptr(ip_mat_parm) + std::int64_t{element_mat(e, t) - 1} * kMatParmWords;
    const double u = element_mat_type(e, t) == 68 ? P[197] : 0.0;
    const std::int32_t kind = static_cast<std::int32_t>(std::lround(part_word(p, 300)));
    double rho = 0.0, omega = 0.0, eta = 0.0, A = 0.0, B = 0.0, R1 = 0.0, R2 = 0.0, eoff = 0.0;
    double energy = 0.0, cv = 0.0;
    if (kind == 1) {
        // The gas keeps its own energy and specific heat, as the fill of the set-up gives them.
        rho = part_word(p, 301);
        omega = part_word(p, 302);
        energy = part_word(p, 303);
        cv = part_word(p, 304);
    } else if (kind == 2) {
        flag = 1;
        std::int32_t base = 302;
        // The first detonation record that names this part and has a curve decides. A negative
        // curve value at the current time switches to the second parameter set, from word 322, and
        // clears flag.
        for (std::int32_t k = 1; k <= command_count(kDetonationKeyword); ++k) {
            const std::int64_t b = std::int64_t{kRecordWords} * (k - 1);
            if (at(ip_cfd_idet, b + 3) != p || at(ip_cfd_idet, b + 8) == 0) continue;
            if (curve_value(at(ip_cfd_idet, b + 8), time_data[kCurrentTime]) < 0.0) {
                flag = 0;
                base = 322;
            }
            break;
        }
        rho = part_word(p, 301);
        A = part_word(p, base);
        B = part_word(p, base + 1);
        R1 = part_word(p, base + 2);
        R2 = part_word(p, base + 3);
        omega = part_word(p, base + 4);
        // Dividing by density turns the stored energy per volume into energy per mass; a zero
        // density gives zero instead of a division by zero.
        eoff = rho != 0.0 ? part_word(p, base + 5) / rho : 0.0;
        eta = 1.0;
    }
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    const std::int32_t nn = element_node_count(t);
    const double* vel = ptr(ip_node_velo);
    inside_cells(e, t, g, [&](std::int64_t c, const double* s) {
        // The fill opens the cell further down, so where two elements cover the same centre the
        // first one keeps it.
        if (at(ip_cfd_block, c) == 0) return; // open gas stays as it is
        double N[kMaxElementNodes];
        shape_values(s, t, N);
        double v[3] = {0, 0, 0};
        for (std::int32_t a = 0; a < nn; ++a)
            for (int x = 0; x < 3; ++x)
                v[x] += N[a] * vel[3 * std::int64_t{nodes[a] - 1} + x];
        float* cv4 = ptr(ip_cfd_velo) + 4 * (c - 1);
        for (int x = 0; x < 3; ++x)
            cv4[x] = static_cast<float>(v[x]);
        const double comps[6] = {rho, u, A, B, R1, R2};
        for (int k = 0; k < 6; ++k)
            *prop(k + 1, c, n) = static_cast<float>(comps[k]);
        for (int k = 7; k <= 9; ++k)
            *prop(k, c, n) = 0.0f;
        // For an explosive, component 13 keeps the value the cell already had.
        if (kind == 1) *prop(13, c, n) = static_cast<float>(cv);
        at(ip_cfd_block, c) = 0;
        at(ip_cfd_densg, c) = static_cast<float>(rho);
        at(ip_cfd_eta, c) = static_cast<float>(eta);
        at(ip_cfd_enrg, c) = static_cast<float>(energy);
        at(ip_cfd_eoff, c) = static_cast<float>(eoff);
        at(ip_cfd_ohm, c) = static_cast<float>(omega);
        // Replaces any earlier lighting time with one far beyond ordinary run times.
        at(ip_cfd_tdet, c) = 1.0e20f;
    });
    // Both assignments happen even when no cell was filled.
    iw(23) = 1;
    cfd_dt = time_data[kTimeStep];
}

void cfd_activate_elements(std::int32_t e, std::int32_t t, std::int32_t part, std::int32_t& flag) {
    if (cfd_domain_present != 1 || part < 1 || part_word(part, 300) == 0.0) return;
    cfd_fill_from_element(e, t, part, flag);
}

void cfd_erosion_fetch(std::int32_t t) {
    // The highest word used is 40 + 9 = 49, hence the size test.
    if (cfd_domain_present == 0 || room(ip_cfd_idata) < 49) return;
    // The cell state would come from the devices here; on the host it is already current.
    if (iw(33) == 1) iw(33) = 2;
    if (t >= 1 && t <= 9 && iw(40 + t) == 1) iw(40 + t) = 2;
}

void cfd_fill_from_explosive_element(std::int32_t e, std::int32_t t, std::int32_t code) {
    const std::int32_t type = element_mat_type(e, t);
    if ((type != 68 && type != 71 && type != 72) || !is_solid_type(t)) return;
    const CfdGrid g = cfd_grid();
    const std::int64_t n = g.cells();
    if (n <= 0) return;
    const double* P = ptr(ip_mat_parm) + std::int64_t{element_mat(e, t) - 1} * kMatParmWords;
    const double rho0 = P[0];
    // Type 68 has no exponential terms: A and B stay 0, and the non-zero R1 and R2 keep the
    // pressure formula's divisions defined.
    double A = 0, B = 0, R1 = 4.0, R2 = 1.0, omega = 0, cv = 0, b = 0;
    if (type == 68) {
        omega = P[11];
        b = P[25];
        cv = P[28];
    } else {
        A = P[14], B = P[15], R1 = P[16], R2 = P[17], omega = P[18], cv = P[21];
    }
    // Air's value in the model's units; left as it stands it would be a number in SI units.
    if (cv == 0.0) cv = cfd::air_cv();
    // Corner values: density, energy per volume, reacted fraction.
    static constexpr std::int32_t kCorners[9] = {4, 8, 4, 8, 4, 8, 6, 6, 6};
    // The table has nine entries, so t must be 1 to 9 by this point.
    const std::int32_t corners = kCorners[t - 1], points = element_point_count(t);
    double rc[8], ec[8], fc[8];
    for (std::int32_t k = 0; k < corners; ++k) {
        // Corners without an integration point of their own read point 1. A one-point brick
        // therefore gets a constant field, while an eight-point brick gives each corner its own
        // point.
        const std::int32_t q = t == 1 || k + 1 > points ? 1 : k + 1;
        rc[k] = ip_history_get(e, t, q, 3);
        ec[k] = ip_history_get(e, t, q, 7);
        fc[k] = type == 68 ? ip_history_get(e, t, q, 10) : 1.0;
    }
    // A counting pass comes first because the scale factor V needs the number of covered cells
    // before anything is written.
    std::int32_t m = 0;
    inside_cells(e, t, g, [&](std::int64_t, const double*) { ++m; });
    if (m == 0) return;
    const double cellv = g.d[0] * g.d[1] * g.d[2];
    // Spreads the element's content over the covered cells: volume 6 over 8 unit cells gives V =
    // 0.75. The cap at 1 means values are diluted but not raised, and code 6 skips the scaling.
    const double V = code == 6 ? 1.0 : std::min(1.0, element_volume(e, t) / (m * cellv));
    // For positive b this keeps 1 - b * rho at 0.2 or more, so the pressure's denominator stays
    // clear of zero. With b = 0.001 and rho0 = 1600 the cap is 800.
    const double rho_c = b != 0.0 ? std::min(rho0, 0.8 / b) : rho0;
    // Limits travel to a tenth of the smallest cell edge per step: an edge of 10 and a speed of
    // 2000 allow 5e-4.
    const double hmin = 0.1 * std::min({g.d[0], g.d[1], g.d[2]});
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    const double* vel = ptr(ip_node_velo);
    const std::int32_t lt = linear_type(t);
    inside_cells(e, t, g, [&](std::int64_t c, const double* s) {
        double N[8];
        shape_values(s, lt, N);
        double ri = 0, ei = 0, F = 0, v[3] = {0, 0, 0};
        for (std::int32_t a = 0; a < corners; ++a) {
            ri += N[a] * rc[a];
            ei += N[a] * ec[a];
            F += N[a] * fc[a];
            for (int x = 0; x < 3; ++x)
                v[x] += N[a] * vel[3 * std::int64_t{nodes[a] - 1} + x];
        }
        double rho = ri * V;
        if (b > 0.0 && rho >= rho_c) rho = rho_c;
        const double en = ei * V;
        double p = omega * en / (1.0 - b * rho);
        if (R1 * R2 != 0.0) {
            // Relative volume, held at 0.9 or above: rho0 = 1600 and rho = 2000 would give 0.8,
            // and 0.9 is used. The reacted fraction F scales the exponential terms alone.
            const double w = std::max(rho0 / rho, 0.9);
            p += F * (A * (1.0 - omega / (R1 * w)) * std::exp(-R1 * w) +
                      B * (1.0 - omega / (R2 * w)) * std::exp(-R2 * w));
        }
        // The new gas may move fast: the CFD step shrinks, the structural step stays as it is
        // (the velocity update still reads the step the cycle was taken with).
        double dt = cfd_dt_candidate;
        const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (speed > 0.0) dt = std::min(dt, hmin / speed);
        dt = std::min(dt, time_data[kTimeStep]);
        // Writing the candidate back lets the minimum build up over cells and over successive
        // elements.
        cfd_dt_candidate = cfd_dt = dt;
        at(ip_cfd_enrg, c) = static_cast<float>(en);
        at(ip_cfd_densg, c) = static_cast<float>(rho);
        at(ip_cfd_pres, c) = static_cast<float>(p);
        // A and B are stored already multiplied by the reacted fraction.
        const std::pair<std::int32_t, double> comps[] = {{1, rho0}, {3, F * A}, {4, F * B}, {5, R1},
                                                         {6, R2},   {12, b},    {13, cv}};
        for (const auto& [k, value] : comps)
            *prop(k, c, n) = static_cast<float>(value);
        float* cv4 = ptr(ip_cfd_velo) + 4 * (c - 1);
        for (int x = 0; x < 3; ++x)
            cv4[x] = static_cast<float>(v[x]);
        at(ip_cfd_ohm, c) = static_cast<float>(omega);
        // Unlike the part-based fill, this one does not test the blocking first, so a later
        // element overwrites a cell filled earlier.
        at(ip_cfd_block, c) = 0;
        at(ip_cfd_mapped, c) = 1;
        at(ip_cfd_eta, c) = 1.0f;
    });
}

void cfd_erosion_fill(std::int32_t e, std::int32_t t, std::int32_t code) {
    if (cfd_domain_present == 0 || room(ip_cfd_idata) < 49 || iw(33) == 0) return;
    cfd_fill_from_explosive_element(e, t, code);
}

void cfd_clear_sph_cells() {
    if (pdomain_count <= 0 || room(ip_pdomain_idata) < 4) return;
    const CfdGrid g = cfd_grid();
    const std::int64_t n = g.cells();
    if (n <= 0) return;
    const std::int32_t* id = ptr(ip_pdomain_idata);
    // The particles wanted follow three other groups: counts of 5, 10 and 2 make the first
    // zero-based index 17.
    const std::int64_t first = std::int64_t{id[0]} + id[1] + id[2], count = id[3];
    if (count <= 0 || room(ip_pdomain_coord) < 8 * (first + count)) return;
    const float* coord = ptr(ip_pdomain_coord);
    float* enrg = ptr(ip_cfd_enrg);
    float* densg = ptr(ip_cfd_densg);
    float* pres = ptr(ip_cfd_pres);
    double esum = 0.0, rsum = 0.0;
    for (std::int64_t a = first; a < first + count; ++a) {
        const float* x = coord + 8 * a;
        const double h = 0.5 * x[3];
        std::int32_t from[3], to[3];
        bool overlaps = true;
        for (int k = 0; k < 3 && overlaps; ++k) {
            // Indices here count from 0. With lower = 0 and d = 1, a particle at 2.5 of size 1
            // spans 2 to 3 and takes cells 2 and 3, as an upper edge on a boundary includes the
            // next cell.
            const double lo = (x[k] - h - g.lower[k]) / g.d[k];
            const double hi = (x[k] + h - g.lower[k]) / g.d[k];
            overlaps = hi >= 0.0 && lo < g.n[k];
            from[k] = static_cast<std::int32_t>(std::max(0.0, std::trunc(lo)));
            to[k] = static_cast<std::int32_t>(std::min<double>(g.n[k], std::trunc(hi) + 1.0)) - 1;
            to[k] = std::max(to[k], from[k]);
        }
        if (!overlaps) continue;
        for (std::int32_t l = from[2]; l <= to[2]; ++l)
            for (std::int32_t j = from[1]; j <= to[1]; ++j)
                for (std::int32_t i = from[0]; i <= to[0]; ++i) {
                    const std::int64_t c = g.cell(i + 1, j + 1, l + 1) - 1;
                    // Sums are taken before zeroing, so a cell under several particles counts
                    // once.
                    esum += enrg[c];
                    rsum += densg[c];
                    enrg[c] = densg[c] = pres[c] = 0.0f;
                }
    }
    if (iw(28) != 1) return;
    double S = 0.0;
    for (std::int64_t c = 0; c < n; ++c)
        S += densg[c];
    // With no density left anywhere there is nothing to share by, and the removed sums are
    // dropped.
    if (!(S > 0.0)) return;
    for (std::int64_t c = 0; c < n; ++c) {
        // Shares follow the remaining density, so emptied cells receive nothing. Densities 1 and 3
        // with rsum = 4 become 2 and 6. Pressure is not recomputed here.
        const double share = densg[c] / S;
        enrg[c] = static_cast<float>(enrg[c] + share * esum);
        densg[c] = static_cast<float>(densg[c] + share * rsum);
    }
}

void cfd_fsi_update() {
    // A second call without a new fetch finds word 33 at 1 and does nothing.
    if (cfd_domain_present == 0 || room(ip_cfd_idata) < 49 || iw(33) != 2) return;
    cfd_clear_sph_cells();
    // The cell state would go back to the devices here.
    iw(33) = 1;
    // Rearms the words for types 1 to 9, which cfd_erosion_fetch raises to 2 one type at a time.
    for (std::int32_t w = 41; w <= 49; ++w)
        iw(w) = 1;
}

} // namespace tervane
