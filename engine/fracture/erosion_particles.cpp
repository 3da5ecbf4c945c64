/*
 * Turns one eroded element into discrete particles. The kernel first frees particles already bound
 * to the element and stops there if it finds one. Otherwise it finds the slots reserved by the
 * element's part, sizes a packing cell from the first free slot, tiles the element's bounding box
 * with the sphere packing and fills the next free slot for each sphere that passes the position
 * tests. Explosive particles get their energy as they are placed. Soil particles are corrected
 * together afterwards, mass first, then momentum, then kinetic energy, since each step relies on
 * the one before.
 */
#include "fracture/erosion_particles.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "elements/element_masses.hpp"
#include "functions/random_generator.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "model/point_location.hpp"
#include "model/user_exports.hpp"
#include "particles/packing_template.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tervane {

std::int32_t particles_changed = 0;
std::int32_t host_energy_current = 0;

namespace {

constexpr std::int32_t kPowderBurn = 39;
constexpr std::int32_t kLeeTarver = 46;
constexpr std::int32_t kPartEnergyOption = 49;
constexpr std::int32_t kSubdomainWords = 10;

double part_word(std::int32_t p, std::int32_t w) {
    return at(ip_part_rdata, std::int64_t{p - 1} * kPartRealWords + w);
}

// True for a point outside the element or in a thin layer under its surface. The first group needs
// all four coordinates at 0.05 or more, the second all three within -0.95..0.95, and the rest
// mixes both rules. In the second group 0.9 passes and 0.96 is rejected.
bool near_boundary(std::int32_t t, const double* s) {
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(s[k]) || std::abs(s[k]) >= 1.0e5) return true; // no position
    switch (t) {
    case 1:
    case 3:
    case 5:
        return std::min({s[0], s[1], s[2], s[3]}) < 0.05;
    case 2:
    case 4:
    case 6:
        return std::max({std::abs(s[0]), std::abs(s[1]), std::abs(s[2])}) > 0.95;
    default:
        return std::min({s[0], s[1], s[2]}) < 0.05 || std::abs(s[3]) > 0.95;
    }
}

// Releases the particles bound to the element; true when there was one.
bool release_bound(std::int32_t e, std::int32_t t, std::int32_t total) {
    bool any = false;
    for (std::int32_t i = 1; i <= total; ++i) {
        if (at(ip_pdomain_leak, i) == 1) continue;
        std::int32_t& pe = at(ip_pdomain_element, 2 * std::int64_t{i} - 1);
        std::int32_t& pt = at(ip_pdomain_element, 2 * std::int64_t{i});
        if (pe != e || pt != t) continue;
        // pe and pt refer into the array, so this clears the binding itself. Position and velocity
        // are then taken from the element at the stored natural coordinates; radius and mass, the
        // fourth words, stay as they are.
        pe = pt = 0;
        at(ip_pdomain_leak, i) = 0;
        double s[4], x[3], v[3];
        for (int k = 0; k < 4; ++k)
            s[k] = at(ip_pdomain_parloc, 4 * std::int64_t{i} - 3 + k);
        solid_point_coord(e, t, s, x);
        solid_point_velocity(e, t, s, v);
        for (int k = 0; k < 3; ++k) {
            at(ip_pdomain_coord, 4 * std::int64_t{i} - 3 + k) = static_cast<float>(x[k]);
            at(ip_pdomain_velo, 4 * std::int64_t{i} - 3 + k) = static_cast<float>(v[k]);
        }
        any = true;
    }
    return any;
}

} // namespace

void element_energy_gpu_sync(std::int32_t) {
    // No device on these machines: the host energies are the only ones.
}

void erosion_to_particles(std::int32_t e, std::int32_t t) {
    if (t > 99 || pdomain_count == 0) return;
    particles_changed = 1;
    erosion_to_particles_kernel(e, t);
}

void erosion_to_particles_kernel(std::int32_t e, std::int32_t t) {
    if (!is_solid_type(t) || room(ip_pdomain_idata) < 3) return;
    const std::int32_t n_air = at(ip_pdomain_idata, 1), n_he = at(ip_pdomain_idata, 2),
                       n_soil = at(ip_pdomain_idata, 3);
    const std::int32_t total = n_air + n_he + n_soil;
    if (total <= 0 || room(ip_pdomain_active) < total) return;
    if (release_bound(e, t, total)) return;

    const std::int32_t p = element_part(e, t);
    if (p < 1 || part_word(p, word_number(PartReal::particle_conversion)) == 0.0) return;
    const std::int32_t m = part_mat(p);
    const std::int32_t type = mat_type(m);
    if (type == kPowderBurn) return;
    const bool with_energy = part_word(p, kPartEnergyOption) > 0.0;
    const bool explosive = type == kLeeTarver || with_energy;
    const double rho = at(ip_mat_parm, std::int64_t{m - 1} * kMatParmWords + 1);
    const double w198 = at(ip_mat_parm, std::int64_t{m - 1} * kMatParmWords + 198);
    const std::int32_t points = element_point_count(t);

    // Energy handed to the particles.
    double energy = 0.0;
    if (type == kLeeTarver) {
        for (std::int32_t q = 1; q <= points; ++q)
            energy += ip_history_get(e, t, q, 11) * ip_volume(e, t, q);
    } else if (with_energy) {
        float eint[kMaxElementPoints] = {};
        element_eint_get(e, t, eint);
        for (std::int32_t q = 0; q < points; ++q)
            energy += eint[q];
        // The energy moves to the particles, so the element's own store is emptied to keep it from
        // being counted twice.
        std::fill(eint, eint + points, 0.0f);
        element_eint_set(e, t, eint);
    }

    // The slot range the part reserved on the path's block.
    std::int32_t start = explosive ? n_air : n_air + n_he;
    const std::int32_t kind_lo = explosive ? 2001 : 3001, kind_hi = explosive ? 2999 : 3999;
    const std::int64_t records = room(ip_pdomain_ipart) / kSubdomainWords;
    auto word = [](std::int64_t r, std::int32_t w) {
        return at(ip_pdomain_ipart, kSubdomainWords * (r - 1) + w);
    };
    for (std::int64_t r = 1; r <= records; ++r)
        if (word(r, 2) >= kind_lo && word(r, 2) <= kind_hi && word(r, 4) != 1) start += word(r, 3);
    std::int32_t first = 0, last = -1;
    for (std::int64_t r = 1; r <= records; ++r) {
        if (word(r, 4) != 1) continue;
        if (part_u2i(word(r, 1), 0) == p) {
            first = start + 1;
            last = std::min(start + word(r, 3), total);
            break;
        }
        start += word(r, 3);
    }
    std::int32_t k = first;
    auto next_free = [&]() {
        while (k <= last && k >= 1 && at(ip_pdomain_active, k) != 0)
            ++k;
    };
    next_free();
    if (first == 0 || k > last) return;
    const std::int32_t k0 = k;

    // The element.
    const double mass = element_mass(e, t), volume = element_volume(e, t),
                 volume0 = element_ini_volume(e, t);
    double nodal[kMaxElementNodes] = {}, extra[kMaxElementNodes] = {};
    element_mass_lumping(e, t, nodal, extra);
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    const std::int32_t node_count = element_node_count(t);
    // Momentum and kinetic energy are summed from the lumped nodal masses; they are the targets of
    // the soil balance at the end.
    double kinetic = 0.0, momentum[3] = {0, 0, 0};
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (std::int32_t j = 0; j < node_count; ++j) {
        const std::int64_t n = nodes[j];
        const double* x = &at(ip_node_coord, 3 * n - 2);
        const double* v = &at(ip_node_velo, 3 * n - 2);
        kinetic += 0.5 * nodal[j] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int c = 0; c < 3; ++c) {
            momentum[c] += nodal[j] * v[c];
            lo[c] = std::min(lo[c], x[c]);
            hi[c] = std::max(hi[c], x[c]);
        }
        if (room(ip_perode_node) >= n) at(ip_perode_node, n) = 1;
    }
    if (!(mass > 0.0)) return;

    double m_p = 0.0, W = 0.0;
    if (explosive) {
        // The slot fixes the particle mass, and W is the edge of a cube that holds kPackingSpheres
        // such particles at the element's present density. With mass 2, volume 1 and
        // kPackingSpheres * m_p equal to 0.25, W is the cube root of 0.125, which is 0.5.
        m_p = at(ip_pdomain_mass, k0);
        W = std::cbrt(volume * kPackingSpheres * m_p / mass);
    } else {
        // Here the slot fixes the radius, and m_p is only a first value, the mass of a cube of
        // edge 2 * r0 at density rho; the balance rescales it. An element grown to 8 times its
        // initial volume doubles W, while a compressed one keeps the factor 1.
        const double r0 = at(ip_pdomain_rad, k0);
        m_p = 8.0 * rho * r0 * r0 * r0;
        W = kSpherePackingScale * r0 * std::max(1.0, std::cbrt(volume / volume0));
    }
    if (!(W > 0.0) || !std::isfinite(W)) return;

    // Soil particles near the element that new ones must not overlap.
    std::vector<std::int32_t> neighbours;
    const bool soil_balance = !explosive && !with_energy;
    // The list is made once, before placing, so new particles are not tested against each other;
    // their spacing comes from the packing table.
    if (soil_balance && n_soil > 0)
        for (std::int32_t i = n_air + n_he + 1; i <= total && neighbours.size() < 10000; ++i) {
            if (at(ip_pdomain_active, i) != 1) continue;
            const float* x = &at(ip_pdomain_coord, 4 * std::int64_t{i} - 3);
            const double reach = 3.0 * x[3];
            bool near = true;
            for (int c = 0; c < 3 && near; ++c)
                near = x[c] >= lo[c] - reach && x[c] <= hi[c] + reach;
            if (near) neighbours.push_back(i);
        }

    // Box limits of the domain that are switched on.
    double box_lo[3] = {-1e300, -1e300, -1e300}, box_hi[3] = {1e300, 1e300, 1e300};
    if (room(ip_pdomain_idata) >= 25 && room(ip_pdomain_rdata) >= 6)
        for (int c = 0; c < 3; ++c) {
            if (at(ip_pdomain_idata, 20 + c) == 1) box_lo[c] = at(ip_pdomain_rdata, 1 + c);
            if (at(ip_pdomain_idata, 23 + c) == 1) box_hi[c] = at(ip_pdomain_rdata, 4 + c);
        }
    const bool contact_planes =
        contact_count > 0 && room(ip_csup_npene) >= 5 * std::int64_t{node_total};

    const auto& table = sphere_packing_table();
    const double dt = time_data[kTimeStep], now = time_data[kCurrentTime];
    const double life = part_word(p, word_number(PartReal::particle_life_span));
    std::vector<std::int32_t> placed;
    // The division drops the fraction and the loops include the last index, so a partial tile
    // covers the rest: a side of 1.0 with W 0.4 gives 2, thus tiles starting at 0, 0.4 and 0.8.
    const int tiles[3] = {static_cast<int>((hi[0] - lo[0]) / W),
                          static_cast<int>((hi[1] - lo[1]) / W),
                          static_cast<int>((hi[2] - lo[2]) / W)};
    double shape[kMaxElementNodes];
    bool full = false;
    for (int ix = 0; ix <= tiles[0] && !full; ++ix)
        for (int iy = 0; iy <= tiles[1] && !full; ++iy)
            for (int iz = 0; iz <= tiles[2] && !full; ++iz)
                for (const PackedSphere& sp : table) {
                    const double x[3] = {sp.x * W + lo[0] + ix * W, sp.y * W + lo[1] + iy * W,
                                         sp.z * W + lo[2] + iz * W};
                    const double r = sp.r * 0.95 * W;
                    bool out = false;
                    for (int c = 0; c < 3 && !out; ++c)
                        out = x[c] < lo[c] || x[c] > hi[c] || x[c] < box_lo[c] || x[c] > box_hi[c];
                    if (out) continue;
                    double s[4] = {0, 0, 0, 0};
                    solid_inverse_map(e, t, x, s, 0.0);
                    if (near_boundary(t, s)) continue;
                    double back[3];
                    // The inverse map can end at wrong coordinates, so the point is mapped back
                    // and must land within one radius of where it started.
                    element_point_coord(e, t, s, back);
                    if (std::hypot(back[0] - x[0], back[1] - x[1], back[2] - x[2]) > r) continue;
                    bool blocked = false;
                    for (std::int32_t j = 0; j < node_count && contact_planes && !blocked; ++j) {
                        // Five values per node: a switch, a distance and a direction. A centre
                        // that lies less than the stored distance from the node along that
                        // direction is rejected.
                        const float* v = &at(ip_csup_npene, 5 * std::int64_t{nodes[j]} - 4);
                        if (v[0] == 0.0f) continue;
                        const double* xn = &at(ip_node_coord, 3 * std::int64_t{nodes[j]} - 2);
                        const double d =
                            (x[0] - xn[0]) * v[2] + (x[1] - xn[1]) * v[3] + (x[2] - xn[2]) * v[4];
                        blocked = d < v[1];
                    }
                    for (std::size_t j = 0; j < neighbours.size() && !blocked; ++j) {
                        const float* y = &at(ip_pdomain_coord, 4 * std::int64_t{neighbours[j]} - 3);
                        blocked = std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]) < y[3] + r;
                    }
                    if (blocked) continue;

                    // Slot k takes the particle.
                    velocity_shape_values(s, t, shape);
                    double u[3] = {0, 0, 0};
                    for (std::int32_t j = 0; j < node_count; ++j)
                        for (int c = 0; c < 3; ++c)
                            u[c] += shape[j] * at(ip_node_velo, 3 * std::int64_t{nodes[j]} - 2 + c);
                    const std::int64_t i = k;
                    float eint_p = 0.0f;
                    if (explosive) {
                        // Each particle takes its mass share of the energy, nine tenths as
                        // internal energy and one tenth as a kick in a random direction, because
                        // 0.5 * m_p * kick^2 equals 0.1 * e_p. With e_p 10 and m_p 0.5, eint_p is
                        // 9 and kick is 2, which alone carries 0.5 * 0.5 * 4 = 1.
                        const double e_p = energy * m_p / mass;
                        eint_p = static_cast<float>(0.9 * e_p);
                        double dir[3], length = 0.0;
                        for (double& d : dir) {
                            d = 1.0 - 2.0 * random_draw_double();
                            length += d * d;
                        }
                        length = std::sqrt(length);
                        const double kick = m_p > 0.0 ? std::sqrt(0.2 * e_p / m_p) : 0.0;
                        if (length > 0.0)
                            for (int c = 0; c < 3; ++c)
                                u[c] += kick * dir[c] / length;
                    } else if (n_soil > 0 &&
                               room(ip_pdomain_cmat_soil) >= 4 * std::int64_t{n_soil}) {
                        const std::int64_t j = i - n_air - n_he;
                        const double a = W * w198 * 0.046416;
                        const double values[4] = {a, 0.0, 0.01 * std::sqrt(std::max(0.0, a * m_p)),
                                                  1.0};
                        for (int c = 0; c < 4; ++c)
                            at(ip_pdomain_cmat_soil, c * std::int64_t{n_soil} + j) =
                                static_cast<float>(values[c]);
                    }
                    for (int c = 0; c < 3; ++c) {
                        at(ip_pdomain_coord, 4 * i - 3 + c) = static_cast<float>(x[c]);
                        // The old position is set one step back along the velocity, so the two
                        // positions differ by u * dt.
                        at(ip_pdomain_old_coord, 4 * i - 3 + c) =
                            static_cast<float>(x[c] - u[c] * dt);
                        at(ip_pdomain_velo, 4 * i - 3 + c) = static_cast<float>(u[c]);
                    }
                    at(ip_pdomain_coord, 4 * i) = static_cast<float>(r);
                    at(ip_pdomain_old_coord, 4 * i) = static_cast<float>(r);
                    at(ip_pdomain_velo, 4 * i) = static_cast<float>(m_p);
                    at(ip_pdomain_rad, i) = static_cast<float>(r);
                    at(ip_pdomain_mass, i) = static_cast<float>(m_p);
                    at(ip_pdomain_leak, i) = 0;
                    at(ip_pdomain_active, i) = 1;
                    at(ip_pdomain_eint, i) = eint_p;
                    at(ip_pdomain_tsearch, i) = 0.0f;
                    at(ip_pdomain_tdeath, i) = static_cast<float>(now + life);
                    at(ip_pdomain_crad, i) = static_cast<float>(-r);
                    placed.push_back(k);
                    ++k;
                    next_free();
                    // The break leaves only the sphere loop; full ends the three tile loops around
                    // it.
                    if (k > last) {
                        full = true;
                        break;
                    }
                }
    if (!soil_balance || placed.empty()) return;

    // The particles carry the element's mass, momentum and (where it can be met) kinetic energy.
    double sum_mass = 0.0;
    for (const std::int32_t i : placed)
        sum_mass += at(ip_pdomain_mass, i);
    const double scale = mass / sum_mass;
    double sum_u[3] = {0, 0, 0};
    for (const std::int32_t i : placed) {
        at(ip_pdomain_mass, i) = static_cast<float>(at(ip_pdomain_mass, i) * scale);
        at(ip_pdomain_velo, 4 * std::int64_t{i}) = at(ip_pdomain_mass, i);
        for (int c = 0; c < 3; ++c)
            sum_u[c] += at(ip_pdomain_velo, 4 * std::int64_t{i} - 3 + c);
    }
    // All were placed with the same m_p, so one mass stands for each. With mass 40, four particles
    // of 10, momentum 100 and velocity sum 8, the shift is (100 - 80) / 40 = 0.5; the sum becomes
    // 10 and the momentum 100.
    const double m1 = at(ip_pdomain_mass, placed.front());
    double shift[3], mean[3];
    for (int c = 0; c < 3; ++c) {
        shift[c] = (momentum[c] - m1 * sum_u[c]) / mass;
        mean[c] = momentum[c] / mass;
    }
    // A is the kinetic energy after the shift, C the energy with every particle at the mean
    // velocity, and B the mixed term. Moving each velocity by a fraction c towards the mean gives
    // A - 2c(A - B) + c^2 D, where D is the energy of the spread around the mean.
    double A = 0.0, B = 0.0, C = 0.0;
    for (const std::int32_t i : placed) {
        float* u = &at(ip_pdomain_velo, 4 * std::int64_t{i} - 3);
        const double mi = u[3];
        double uu = 0.0, um = 0.0, mm = 0.0;
        for (int c = 0; c < 3; ++c) {
            u[c] = static_cast<float>(u[c] + shift[c]);
            uu += double{u[c]} * u[c];
            um += double{u[c]} * mean[c];
            mm += mean[c] * mean[c];
        }
        A += 0.5 * mi * uu;
        B += 0.5 * mi * um;
        C += 0.5 * mi * mm;
    }
    const double D = A + C - 2.0 * B;
    // When all particles share the mean velocity there is no spread to scale, and mass and
    // momentum already match.
    if (!(D > 0.0)) return;
    // Smaller root of that expression set equal to kinetic. With A 10, B and C 6, D 4 and kinetic
    // 7, q is 1 and c is 1 - sqrt(0.25) = 0.5; 10 - 4 + 1 = 7 confirms it. If kinetic is too low
    // to be reached, the max holds the root at 0 and c stays at q.
    const double q = (A - B) / D;
    double c = q - std::sqrt(std::max(0.0, (kinetic - A) / D + q * q));
    if (std::isnan(c)) {
        // A failed balance must not end the run like a good one.
        std::printf(" Error: no kinetic-energy balance for the particles of element %d: %.17g "
                    "%.17g %.17g %.17g %.17g\n",
                    element_i2u_(e, t), kinetic, C, A, B, q);
        std::fflush(stdout);
        program_exit_(1);
    }
    // A negative c means the element had more kinetic energy than the particles; the spread is
    // then left as it is instead of being enlarged.
    if (c < 0.0 || c > 1.0) c = 0.0;
    for (const std::int32_t i : placed) {
        float* u = &at(ip_pdomain_velo, 4 * std::int64_t{i} - 3);
        for (int k2 = 0; k2 < 3; ++k2)
            u[k2] = static_cast<float>(u[k2] + c * (mean[k2] - u[k2]));
    }
}

} // namespace tervane
