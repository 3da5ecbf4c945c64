// The structure-interaction models that act on the cells a structure covers rather than on its
// faces: porous drag with venting, and the loads of partially blocked cells for the alternative
// blocked treatment. Both run in the coupling phase after the face pressures.
#include "cfd/cfd_coupling.hpp"

#include "cfd/cfd_domain.hpp"
#include "cfd/cfd_domain_internal.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "functions/function_eval.hpp"
#include "materials/material_blocks.hpp"
#include "model/bucket_grids.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

namespace tervane {

namespace {

// Exchanges momentum, work and heat between gas cells and the structure that covers or borders
// them. The porous and blocked-cell models walk the grid, find the element owning a cell and pass
// forces to its nodes while changing the gas. The heat path works per face: cfd_sint_models gets a
// wall temperature, lets cfd_heat_transfer take heat from the cell and gives the same amount to
// the wall through cfd_heat_deposit. Both sides are tied together by the interaction record of the
// part. Nodal forces and part totals are added to, not reset here.
struct Interaction {
    std::int32_t record = 0, type = 1;
};

// A part outside the table yields record 0 and type 1, a type neither grid model acts on, so
// callers may pass part 0. Type 2 selects the porous drag and type 3 the blocked-cell loads.
Interaction interaction_of(std::int32_t part) {
    Interaction r;
    if (part < 1 || room(ip_cfd_sint_pdata) < part) return r;
    r.record = at(ip_cfd_sint_pdata, part);
    if (r.record >= 1)
        r.type = at(ip_cfd_sint_idata, std::int64_t{kRecordWords} * (r.record - 1) + 2);
    return r;
}

// The record has to be at least 1, and the word w counts from 1 within it.
float interaction_real(std::int32_t record, std::int32_t w) {
    return at(ip_cfd_sint_rdata, std::int64_t{kRecordWords} * (record - 1) + w);
}

// The natural point of a cell's centre in its owner, with the coordinate each family's shape
// functions expect beyond the three stored.
void owner_point(const float* parloc, std::int64_t c, std::int32_t t, double* p) {
    const double a = parloc[3 * c], b = parloc[3 * c + 1], d = parloc[3 * c + 2];
    // Types with four corners take four coordinates that sum to one: 0.2, 0.3 and 0.1 give 0.4 as
    // the fourth.
    if (t == 1 || t == 3 || t == 5) {
        p[0] = a, p[1] = b, p[2] = d, p[3] = 1.0 - a - b - d;
    } else if (t >= 7 && t <= 9) {
        // For the six-corner types the closing triangle coordinate goes third, and the stored
        // third value moves to fourth place.
        p[0] = a, p[1] = b, p[2] = 1.0 - a - b, p[3] = d;
    } else {
        p[0] = a, p[1] = b, p[2] = d, p[3] = 0.0;
    }
}

// The part must be at least 1, which is why callers test it first.
double* part_words(std::int32_t part) {
    return ptr(ip_part_rdata) + std::int64_t{part - 1} * kPartRealWords - 1; // words from 1
}

} // namespace

// Drags gas and porous structure towards a common velocity in cells owned by a type 2 part and
// gives the structure the matching force. Domain word 51 switches it on. A zero time step returns
// early, as the force divides by it.
void cfd_porous_interaction() {
    if (room(ip_cfd_idata) < 60 || at(ip_cfd_idata, 51) == 0) return;
    // Each call stands for the structural step it loads: with the time since the last advance
    // the gas, changed on every call, would take several times the momentum the structure
    // gives up.
    const double dt = time_data[kTimeStep];
    const CfdGrid g = cfd_grid();
    if (dt == 0.0 || g.n[0] < 1 || room(ip_cfd_fracblock) < g.cells()) return;
    const double V = g.d[0] * g.d[1] * g.d[2];
    const float* frac = ptr(ip_cfd_fracblock);
    const std::int32_t* eid = ptr(ip_cfd_sint_eid);
    const float* parloc = ptr(ip_cfd_sint_parloc);
    float* porosity = ptr(ip_cfd_porosity);
    float* imperm = ptr(ip_cfd_imperm);
    float* velo = ptr(ip_cfd_velo);
    const float* densg = ptr(ip_cfd_densg);
    float* enrg = ptr(ip_cfd_enrg);
    const float* pres = ptr(ip_cfd_pres);
    const double* nvel = ptr(ip_node_velo);
    double* force = ptr(ip_node_cfd_force);
    const std::int64_t sy = g.n[0], sz = std::int64_t{g.n[0]} * g.n[1];
    for (std::int32_t i = 1; i <= g.n[0]; ++i)
        for (std::int32_t j = 1; j <= g.n[1]; ++j)
            for (std::int32_t l = 1; l <= g.n[2]; ++l) {
                const std::int64_t k = g.cell(i, j, l) - 1;
                const double f = frac[k];
                if (f == 0.0) {
                    // Clears the value left from when a structure still covered this cell.
                    imperm[k] = 0.0f;
                    continue;
                }
                const std::int32_t e = eid[2 * k], t = eid[2 * k + 1];
                if (e == 0 || t < 1 || t > 9) continue;
                double p[4], N[kMaxElementNodes];
                owner_point(parloc, k, t, p);
                shape_values(p, t, N);
                std::int32_t nodes[kMaxElementNodes];
                element_nodes_(e, t, nodes);
                const std::int32_t nn = element_node_count(t);
                // For material type 70 the second history value of point 1 is the damage that
                // opens the material; other materials count as undamaged.
                const double d = element_mat_type(e, t) == 70 ? ip_history_get(e, t, 1, 2) : 0.0;
                porosity[k] = static_cast<float>(d);
                const double vol = element_volume(e, t);
                const double rho_s = vol != 0.0 ? element_mass(e, t) / vol : 0.0;
                const std::int32_t part = element_part(e, t);
                const Interaction in = interaction_of(part);
                if (in.type != 2 || in.record < 1) continue;
                const double c1 = interaction_real(in.record, 1),
                             c2 = interaction_real(in.record, 2);
                const double rho_t = interaction_real(in.record, 3);
                const double ce = interaction_real(in.record, 4);
                const double kcap = interaction_real(in.record, 5);
                if (c1 == 0.0 && c2 == 0.0 && rho_t == 0.0 && ce == 0.0) continue;
                // The effective blockage: half a cell covered by material with damage 0.2 counts
                // as 0.8 * 0.5 = 0.4.
                const double phi = (1.0 - d) * f;
                imperm[k] = static_cast<float>(kcap * phi);
                double vs[3] = {0, 0, 0};
                // Velocity of the structure at the cell centre, interpolated from the element's
                // nodes, so the drag acts on the relative velocity and a structure moving with the
                // gas feels none.
                for (std::int32_t a = 0; a < nn; ++a)
                    for (int x = 0; x < 3; ++x)
                        vs[x] += N[a] * nvel[3 * std::int64_t{nodes[a] - 1} + x];
                float* vg = velo + 4 * k;
                double dv[3], speed = 0.0;
                for (int x = 0; x < 3; ++x) {
                    dv[x] = vg[x] - vs[x];
                    speed += dv[x] * dv[x];
                }
                speed = std::sqrt(speed);
                // The share of relative velocity that survives the step. With nonnegative
                // coefficients it stays between 0 and 1, so a large step cannot reverse the flow.
                // For phi 0.5, dt 0.01, c1 100 and c2 0 it is exp(-0.5) = 0.607, and a relative
                // velocity of 10 loses 3.93.
                const double r = std::exp(-phi * dt * (c1 + c2 * speed));
                double rem[3], F[3];
                const double rho_g = densg[k];
                // Turns a velocity change into a force through the combined density of the two: 3
                // and 1 give 0.75 * V / dt. For a structure much denser than the gas this
                // approaches the momentum of the gas cell alone.
                const double I =
                    rho_s + rho_g != 0.0 ? rho_s * rho_g * V / ((rho_s + rho_g) * dt) : 0.0;
                for (int x = 0; x < 3; ++x) {
                    rem[x] = (1.0 - r) * dv[x];
                    F[x] = I * rem[x];
                }
                // Venting sets in once the gas is denser than the threshold. It accelerates the
                // gas along the normals of the element's exposed faces and pushes the structure
                // the opposite way.
                if (rho_t > 0.0 && rho_g > rho_t) {
                    double SF[3] = {0, 0, 0}, Sv[3] = {0, 0, 0};
                    std::int32_t faces[6] = {0, 0, 0, 0, 0, 0}, count = 0;
                    element_faces(e, t, faces, count);
                    for (std::int32_t q = 0; q < count; ++q) {
                        // Faces inside the structure do not vent. Normals of opposite exposed
                        // faces cancel in the sums.
                        if (faces[q] < 1 || at(ip_face_ext, faces[q]) == 0) continue;
                        const double* n = ptr(ip_face_norm) + 3 * std::int64_t{faces[q] - 1};
                        for (int x = 0; x < 3; ++x) {
                            SF[x] += ce * V * rho_g * n[x];
                            Sv[x] += ce * dt * n[x];
                        }
                    }
                    const bool any = SF[0] != 0.0 || SF[1] != 0.0 || SF[2] != 0.0 || Sv[0] != 0.0 ||
                                     Sv[1] != 0.0 || Sv[2] != 0.0;
                    if (any)
                        for (int x = 0; x < 3; ++x) {
                            // The force needs the drag part of rem by itself, so it is formed
                            // before the venting velocity is taken off.
                            F[x] = I * rem[x] - SF[x];
                            rem[x] -= Sv[x];
                        }
                }
                // The velocity change does work against the pressure of the cells it pushes into.
                const std::int32_t at_i[3] = {i, j, l};
                const std::int64_t stride[3] = {1, sy, sz};
                for (int x = 0; x < 3; ++x) {
                    // The velocity change as a fraction of the cell width covered in one step. Its
                    // sign picks the lower or the upper neighbour, which loses pressure times that
                    // fraction: rem 2, dt 0.001 and width 0.01 give 0.2, so a neighbour at 1e5
                    // loses 2e4 per unit volume. At the grid edge there is no neighbour to charge.
                    const double q = rem[x] * dt / g.d[x];
                    if (at_i[x] > 1 && q > 0.0) {
                        const std::int64_t m = k - stride[x];
                        enrg[m] = static_cast<float>(enrg[m] - pres[m] * q);
                    }
                    if (at_i[x] < g.n[x] && q < 0.0) {
                        const std::int64_t m = k + stride[x];
                        enrg[m] = static_cast<float>(enrg[m] + q * pres[m]);
                    }
                }
                for (int x = 0; x < 3; ++x)
                    vg[x] = static_cast<float>(vg[x] - rem[x]);
                if (part >= 1) {
                    // Words 331 to 333 gather the force on the part over its cells, the same words
                    // the blocked-cell loads add to.
                    double* w = part_words(part);
                    for (int x = 0; x < 3; ++x)
                        w[331 + x] += F[x];
                }
                // Shape function values sum to one, so the nodes together receive exactly F.
                for (std::int32_t a = 0; a < nn; ++a)
                    for (int x = 0; x < 3; ++x)
                        force[3 * std::int64_t{nodes[a] - 1} + x] += N[a] * F[x];
            }
}

// Loads structures of type 3 by the pressure difference across each blocked cell and charges the
// work to the gas energy of that cell. It runs when domain word 52 is 1.
void cfd_blocked_cell_loads() {
    if (room(ip_cfd_idata) < 60 || at(ip_cfd_idata, 52) != 1) return;
    const CfdGrid g = cfd_grid();
    if (g.n[0] < 1 || room(ip_cfd_block) < g.cells()) return;
    const std::int32_t* block = ptr(ip_cfd_block);
    const std::int32_t* eid = ptr(ip_cfd_sint_eid);
    const float* parloc = ptr(ip_cfd_sint_parloc);
    const float* pres = ptr(ip_cfd_pres);
    float* enrg = ptr(ip_cfd_enrg);
    const double* nvel = ptr(ip_node_velo);
    double* force = ptr(ip_node_cfd_force);
    const double dts = time_data[kTimeStep];
    const double V = g.d[0] * g.d[1] * g.d[2];
    const std::int64_t stride[3] = {1, g.n[0], std::int64_t{g.n[0]} * g.n[1]};
    // Indexed by the axis the face is normal to: entry 0 is the y-z face.
    const float area[3] = {static_cast<float>(g.d[1]) * static_cast<float>(g.d[2]),
                           static_cast<float>(g.d[2]) * static_cast<float>(g.d[0]),
                           static_cast<float>(g.d[0]) * static_cast<float>(g.d[1])};
    for (std::int32_t i = 1; i <= g.n[0]; ++i)
        for (std::int32_t j = 1; j <= g.n[1]; ++j)
            for (std::int32_t l = 1; l <= g.n[2]; ++l) {
                const std::int64_t k = g.cell(i, j, l) - 1;
                if (block[k] != 1) continue;
                const std::int32_t e = eid[2 * k], t = eid[2 * k + 1];
                if (e == 0 || t < 1 || t > 9) continue;
                const std::int32_t part = element_part(e, t);
                if (interaction_of(part).type != 3) continue;
                const double c[3] = {g.centre(0, i), g.centre(1, j), g.centre(2, l)};
                std::int32_t nodes[kMaxElementNodes];
                element_nodes_(e, t, nodes);
                // The nearest external face around the element's external corners carries the
                // load; without one the element's own shape functions spread it.
                static constexpr std::int32_t kCorners[9] = {4, 8, 4, 8, 4, 8, 6, 6, 6};
                std::int32_t best = 0;
                double dbest = 1.0e20;
                // Looks at corner nodes only, as many as the element type has. A face reached
                // through several corners is merely compared again.
                for (std::int32_t a = 0; a < kCorners[t - 1]; ++a) {
                    const std::int32_t node = nodes[a];
                    if (node < 1 || at(ip_node_ext, node) == 0) continue;
                    std::int32_t faces[kNodeFaceListBound], count = 0;
                    node_faces(node, faces, count);
                    for (std::int32_t q = 0; q < count; ++q) {
                        if (at(ip_face_ext, faces[q]) != 1) continue;
                        double xi[3], dist = 0.0, outside = 0.0;
                        face_project_point(c, faces[q], xi, dist, outside, 1);
                        // Ranked by the outside measure of the projection, not by the distance; on
                        // a tie the face found first stays.
                        if (outside < dbest) {
                            dbest = outside;
                            best = faces[q];
                        }
                    }
                }
                std::int32_t targets[kMaxElementNodes];
                double w[kMaxElementNodes];
                std::int32_t count = 0;
                if (best != 0) {
                    std::int32_t fn[16];
                    face_shape_nodes(best, fn);
                    face_node_weights(face_kind(best), w);
                    for (int q = 0; q < 16; ++q)
                        if (fn[q] >= 1 && w[q] != 0.0) {
                            targets[count] = fn[q];
                            // Packs the used weights to the front of the same array. count cannot
                            // exceed q, so no weight is overwritten before it has been read.
                            w[count++] = w[q];
                        }
                } else {
                    double p[4];
                    owner_point(parloc, k, t, p);
                    shape_values(p, t, w);
                    count = element_node_count(t);
                    std::copy(nodes, nodes + count, targets);
                }
                const std::int32_t at_i[3] = {i, j, l};
                float F[3] = {0, 0, 0};
                for (int x = 0; x < 3; ++x) {
                    // Both neighbours are needed for a difference, so a cell in the outermost
                    // layer carries no load along that axis.
                    if (at_i[x] <= 1 || at_i[x] >= g.n[x]) continue;
                    const std::int64_t lo = k - stride[x], up = k + stride[x];
                    // At least one of the two neighbours must carry block value 2; otherwise the
                    // axis adds no force.
                    if (block[lo] != 2 && block[up] != 2) continue;
                    // Lower minus upper, so the force points towards the lower pressure: 3e5 below
                    // and 1e5 above on an area of 0.01 give +2000.
                    const float diff = pres[lo] - pres[up];
                    F[x] = diff * area[x];
                }
                if (part >= 1) {
                    double* pw = part_words(part);
                    for (int x = 0; x < 3; ++x)
                        pw[331 + x] += F[x];
                }
                double W = 0.0;
                for (std::int32_t a = 0; a < count; ++a) {
                    const double* v = nvel + 3 * std::int64_t{targets[a] - 1};
                    for (int x = 0; x < 3; ++x)
                        force[3 * std::int64_t{targets[a] - 1} + x] += w[a] * F[x];
                    // Work done on the moving nodes during the structural step. A force of 2000 at
                    // velocity 5 over 1e-4 is 1; when the structure moves against the force, W is
                    // negative and the cell gains energy.
                    W += w[a] * dts * (v[0] * F[0] + v[1] * F[1] + v[2] * F[2]);
                }
                // W is an energy and enrg an energy per volume, hence the division. The floor at
                // zero keeps large work from driving the cell energy negative.
                enrg[k] = static_cast<float>(std::max(0.0, enrg[k] - W / V));
            }
}

namespace {

// The solid behind a face as the gas sees it, its local face and the points next to that face.
struct WallPoints {
    // h is the history slot of the temperature. Entries of points may be 0, and the loops over
    // them skip those.
    std::int32_t e = 0, t = 0, h = 0, count = 0;
    std::int32_t points[16] = {};
    const double* P = nullptr; // the material's parameter block
};

// Finds the element behind face f and its integration points next to it. False means no heat
// exchange: no element, no temperature in its material, a face the element does not list, or no
// points. w may then be partly filled and must not be used.
bool wall_points(std::int32_t f, WallPoints& w) {
    const std::int32_t first = at(ip_face_2, f);
    const std::int32_t end = at(ip_face_2, std::int64_t{f} + 1);
    // The owners of a face lie between its offset and that of the next face. A face marked -1 with
    // two owners takes the second, any other the first. The owner list holds element and type in
    // pairs counted from 1, so entry 5 sits at 9 and 10.
    const std::int64_t j = at(ip_face_ext, f) == -1 && end - first >= 2 ? first + 1 : first;
    w.e = at(ip_face_3, 2 * j - 1);
    w.t = at(ip_face_3, 2 * j);
    if (w.e < 1 || w.t < 1 || w.t > 9) return false;
    w.h = material_type_entry(material_type_table.temperature, element_mat_type(w.e, w.t));
    if (w.h == 0) return false;
    std::int32_t faces[6] = {0, 0, 0, 0, 0, 0}, count = 0, local = 0;
    element_faces(w.e, w.t, faces, count);
    for (std::int32_t q = 0; q < count && local == 0; ++q)
        if (faces[q] == f) local = q + 1;
    if (local == 0) return false;
    face_integration_points(w.t, local, w.points, w.count);
    if (w.count <= 0) return false;
    w.P = ptr(ip_mat_parm) + std::int64_t{element_mat(w.e, w.t) - 1} * kMatParmWords;
    return true;
}

// Heat capacity of point q at its temperature T.
double point_capacity(const WallPoints& w, std::int32_t q, double T) {
    // The curve ID is stored as a double among the material parameters and is rounded back. A
    // nonzero curve of heat capacity over temperature replaces the constant.
    const std::int32_t curve = static_cast<std::int32_t>(std::lround(w.P[77]));
    const double c = curve != 0 ? curve_value(curve, T) : w.P[mat_slot::kHeatCapacity - 1];
    return ip_volume(w.e, w.t, q) * w.P[mat_slot::kDensity - 1] * c;
}

} // namespace

// Averages the point temperatures weighted by heat capacity: capacities 1 and 3 at 400 and 300
// give 325. Tw is 0 when the result is false.
bool cfd_face_wall_temperature(std::int32_t f, double& Tw) {
    Tw = 0.0;
    WallPoints w;
    if (!wall_points(f, w)) return false;
    double sum = 0.0, sumT = 0.0;
    for (std::int32_t i = 0; i < w.count; ++i) {
        const std::int32_t q = w.points[i];
        if (q == 0) continue;
        const double T = ip_history_get(w.e, w.t, q, w.h);
        double c = point_capacity(w, q, T);
        // A point without heat capacity gets a huge weight, so its temperature dominates the mean
        // and the sum cannot be zero.
        if (c == 0.0) c = 1.0e50;
        sum += c;
        sumT += T * c;
    }
    if (sum == 0.0) return false;
    Tw = sumT / sum;
    return true;
}

// Moves heat between one cell and a wall at Tw and returns the amount, positive when the gas loses
// it. Without a record or a transfer curve nothing changes and the result is 0.
double cfd_heat_transfer(std::int32_t part, double A, double V, double T, double p,
                         const double* face_velocity, std::int64_t cell, double Tw) {
    const Interaction in = interaction_of(part);
    if (in.record < 1) return 0.0;
    const std::int32_t curve =
        at(ip_cfd_sint_idata, std::int64_t{kRecordWords} * (in.record - 1) + 4);
    if (curve == 0) return 0.0;
    const std::int64_t n = cfd_grid().cells();
    const double rho = at(ip_cfd_densg, cell);
    float& enrg = at(ip_cfd_enrg, cell);
    // Column 13 of the cell properties, the Cv stored when the cells are filled.
    const double cv = at(ip_cfd_prop, 12 * n + cell);
    const float* v = ptr(ip_cfd_velo) + 4 * (cell - 1);
    // Energy per volume over Cv times density: 2.5e5 with density 1.2 and Cv 717 gives about 291.
    // A cell without Cv or density counts as temperature 0.
    const double Tg = cv * rho != 0.0 ? enrg / (cv * rho) : 0.0;
    double rel = 0.0;
    for (int x = 0; x < 3; ++x)
        rel += (v[x] - face_velocity[x]) * (v[x] - face_velocity[x]);
    // The transfer curve may be a function of these quantities, so they have to be in place before
    // it is evaluated.
    eval_context[kContextPressure] = p;
    eval_context[kContextTime] = time_data[kCurrentTime];
    eval_context[kContextTemperature] = Tg;
    eval_context[kContextSlidingSpeed] = std::sqrt(rel);
    eval_context[246] = rho;
    const double h = curve_value(curve, time_data[kCurrentTime]);
    double Q = static_cast<float>((Tg - Tw) * A * h * T);
    // One call takes at most half the energy of the cell: 2.5e5 in a volume of 1e-3 is 250, so Q
    // stops at 125. Heat flowing from wall to gas is negative and not limited here.
    Q = std::min(Q, 0.5 * enrg * V);
    enrg = static_cast<float>(enrg - Q / V);
    cfd_heat_transfer_energy += Q;
    // This is the amount after the limit, which the caller has to pass on for the wall to receive
    // what the gas gave.
    return Q;
}

// Raises the points behind the face by one common temperature step Q / S, so each takes heat in
// proportion to its capacity. With Q 10 and capacities 1 and 3 the step is 2.5 and the heats are
// 2.5 and 7.5. A negative Q cools the wall.
void cfd_heat_deposit(std::int32_t f, double Q) {
    WallPoints w;
    if (!wall_points(f, w)) return;
    double c[16] = {}, S = 0.0;
    for (std::int32_t i = 0; i < w.count; ++i) {
        const std::int32_t q = w.points[i];
        if (q == 0) continue;
        // The capacities are gathered before a temperature changes, because the step needs their
        // sum and they may depend on temperature.
        c[i] = point_capacity(w, q, ip_history_get(w.e, w.t, q, w.h));
        S += c[i];
    }
    if (S == 0.0) return;
    const std::int32_t part = element_part(w.e, w.t);
    for (std::int32_t i = 0; i < w.count; ++i) {
        const std::int32_t q = w.points[i];
        if (q == 0) continue;
        ip_history_set(w.e, w.t, q, w.h, ip_history_get(w.e, w.t, q, w.h) + Q / S);
        const double heat = Q / S * c[i];
        ip_eint_add(w.e, w.t, q, heat);
        // Part word 42 accumulates the heat the part has received from the gas.
        if (part >= 1) part_words(part)[42] += heat;
    }
}

void cfd_sint_models(std::int32_t part, std::int32_t f, std::int64_t cell, double A, double V,
                     double T, double p, const double* face_velocity) {
    // A wall without a temperature exchanges nothing: cooling the gas against 0 K would take
    // heat that goes nowhere.
    const Interaction in = interaction_of(part);
    // Tests for a transfer curve first, which spares the wall search for faces that exchange no
    // heat.
    if (in.record < 1 ||
        at(ip_cfd_sint_idata, std::int64_t{kRecordWords} * (in.record - 1) + 4) == 0)
        return;
    double Tw = 0.0;
    if (!cfd_face_wall_temperature(f, Tw)) return;
    const double Q = cfd_heat_transfer(part, A, V, T, p, face_velocity, cell, Tw);
    if (Q != 0.0) cfd_heat_deposit(f, Q);
}

// Warns once per interaction record, naming the first part that uses it with a heat-transfer curve
// but a material without temperature. Further parts sharing the record stay silent.
void cfd_heat_exchange_check() {
    if (room(ip_cfd_sint_pdata) < 1) return;
    std::vector<char> said; // set-up only
    for (std::int32_t p = 1; p <= part_total && p <= room(ip_cfd_sint_pdata); ++p) {
        const Interaction in = interaction_of(p);
        if (in.record < 1) continue;
        // Indexed by record number, which starts at 1, so the list grows to one more than the
        // highest record met so far.
        if (said.size() <= static_cast<std::size_t>(in.record)) said.resize(in.record + 1, 0);
        if (said[in.record] != 0) continue;
        if (at(ip_cfd_sint_idata, std::int64_t{kRecordWords} * (in.record - 1) + 4) == 0) continue;
        if (material_type_entry(material_type_table.temperature, part_mat_type(p)) != 0) continue;
        said[in.record] = 1;
        std::cout << "\n Note: *CFD_STRUCTURE_INTERACTION " << in.record << ": part " << part_i2u(p)
                  << " has a heat-transfer function but its material carries no temperature;"
                     " its faces exchange no heat with the gas\n";
    }
}

} // namespace tervane
