// Mass properties of the rigid bodies at set-up, and the analytic frustums of cylinder
// components that add their mass to the body of their part.
#include "connectors/rigid_bodies.hpp"

#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "model/element_accessors.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tervane {

namespace {

// Stride of one component record in both the integer and the real array, so record k starts at
// word 100 k in each.
constexpr std::int32_t kComponentWords = 100;
constexpr std::int32_t kCylinder = 5;

using Mat3 = std::array<double, 9>; // row after row: A(i, j) = m[3 i + j]

// Directions held by a node boundary code 1..7 (x, y, z).
constexpr std::int32_t kHeld[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                      {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};

// Running sums over the nodes of a body: mass, first moments, momentum and the second-moment
// tensor about the origin (off-diagonal entries negative).
struct Moments {
    double mass = 0.0;
    double first[3] = {};
    double momentum[3] = {};
    Mat3 tensor{};
};

// Adds one node as a point mass, m (\|x\|^2 1 - x x^T) for the tensor. A node of mass 2 at (1, 0,
// 0) adds 2 to the yy and zz entries and nothing to xx. Both halves of the tensor are filled, and
// the later full 3 x 3 loops rely on that.
void rigid_body_node_moments(const double* x, const double* v, double m, Moments& s) {
    s.mass += m;
    for (int i = 0; i < 3; ++i) {
        s.first[i] += m * x[i];
        s.momentum[i] += m * v[i];
    }
    s.tensor[0] += m * (x[1] * x[1] + x[2] * x[2]);
    s.tensor[4] += m * (x[0] * x[0] + x[2] * x[2]);
    s.tensor[8] += m * (x[0] * x[0] + x[1] * x[1]);
    const double xy = m * x[0] * x[1], yz = m * x[1] * x[2], xz = m * x[0] * x[2];
    s.tensor[1] -= xy;
    s.tensor[3] -= xy;
    s.tensor[5] -= yz;
    s.tensor[7] -= yz;
    s.tensor[2] -= xz;
    s.tensor[6] -= xz;
}

// The inverse of a symmetric 3 x 3; zero for a singular one.
Mat3 inverse(const Mat3& m) {
    Mat3 r{};
    double det = 0.0;
    mat3_inverse(m.data(), r.data(), det); // the layouts agree for a symmetric matrix
    // The inverse of a symmetric matrix is symmetric; averaging removes round-off asymmetry.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            r[3 * i + j] = r[3 * j + i] = 0.5 * (r[3 * i + j] + r[3 * j + i]);
    return r;
}

// The largest principal value of a symmetric tensor, its three values and the frame.
void principal(const Mat3& j, double lambda[3], double frame[9]) {
    const double s[6] = {j[0], j[4], j[8], j[1], j[5], j[2]};
    sym3_principal_values<1>(s, lambda);
    sym3_principal_directions(s, lambda, frame);
}

// Second direction of a frustum's frame from its unit axis.
void transverse_axis(const double* e1, double* e2) {
    const double x = e1[0], y = e1[1], z = e1[2];
    const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    const double smallest = std::min({ax, ay, az});
    if (ax >= ay && ax >= az) {
        if (y == smallest) {
            e2[0] = z, e2[1] = 0.0, e2[2] = -x;
        } else {
            e2[0] = y, e2[1] = -x, e2[2] = 0.0;
        }
    } else if (ay >= az) {
        if (x == smallest) {
            e2[0] = -y, e2[1] = x, e2[2] = 0.0;
        } else {
            e2[0] = 0.0, e2[1] = z, e2[2] = -y;
        }
    } else {
        if (x == smallest) {
            e2[0] = -z, e2[1] = 0.0, e2[2] = x;
        } else {
            e2[0] = 0.0, e2[1] = -z, e2[2] = y;
        }
    }
    double length = 0.0;
    vec_normalize(e2, length);
}

// The component records whose kind is a cylinder, with their part: adds the frustum's mass,
// first moment and its tensor about the origin to the sums.
void component_moments(std::int32_t master, Moments& s) {
    const std::int64_t records = room(ip_efc_idata) / kComponentWords;
    // Integer and real records are paired by index; if the real array can't cover them all,
    // nothing is added.
    if (room(ip_efc_rdata) < records * kComponentWords) return;
    for (std::int64_t k = 0; k < records; ++k) {
        const std::int32_t* iw = ptr(ip_efc_idata) + kComponentWords * k;
        if (iw[0] != kCylinder || iw[1] != master) continue;
        const double* rw = ptr(ip_efc_rdata) + kComponentWords * k;
        const double mc = rw[20];
        const double* c = rw + 21;
        const double* frame = rw + 24; // e1, e2, e3 as the rows of R
        const double* ic = rw + 33;    // about the centroid in the local frame, row after row
        s.mass += mc;
        for (int i = 0; i < 3; ++i)
            s.first[i] += mc * c[i];
        // R^T Ic R + mc (|c|^2 1 - c c^T)
        const double c2 = vec_dot(c, c);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double t = 0.0;
                // Entry (i, j) of the rotated tensor, summed over local axes a and b. Since the
                // rows of frame are the local axes, frame[3 a + i] is global component i of axis
                // a.
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        t += frame[3 * a + i] * ic[3 * a + b] * frame[3 * b + j];
                s.tensor[3 * i + j] += t + mc * ((i == j ? c2 : 0.0) - c[i] * c[j]);
            }
    }
}

} // namespace

// Fills the derived words of each cylinder record from its end points (words 0 to 5) and end radii
// (words 6 and 7): centroid fraction, mass, centroid, local frame and local inertia. The inputs
// aren't overwritten, so a repeated call gives the same result.
void rigid_frustum_setup(std::int32_t shapes) {
    if (shapes <= 0) return;
    const std::int64_t records = room(ip_efc_idata) / kComponentWords;
    if (room(ip_efc_rdata) < records * kComponentWords) return;
    for (std::int64_t k = 0; k < records; ++k) {
        const std::int32_t* iw = ptr(ip_efc_idata) + kComponentWords * k;
        if (iw[0] != kCylinder) continue;
        const std::int32_t m = part_mat(iw[1]);
        // The density is the first word of the material's record. A part without a material, or a
        // parameter array too short for it, gives density 0 and so a frustum without mass, though
        // its centroid and frame are still written.
        const double rho = m >= 1 && room(ip_mat_parm) >= std::int64_t{kMatParmWords} * m
                               ? at(ip_mat_parm, std::int64_t{kMatParmWords} * (m - 1) + 1)
                               : 0.0;
        double* rw = ptr(ip_efc_rdata) + kComponentWords * k;
        const double* a = rw;
        const double* b = rw + 3;
        const double r1 = rw[6], r2 = rw[7];
        double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        double length = 0.0;
        vec_normalize(e1, length);
        double e2[3] = {};
        transverse_axis(e1, e2);
        double e3[3];
        // e1 and e2 are perpendicular unit vectors, so their cross product completes a
        // right-handed orthonormal frame without another normalisation.
        vec_cross(e1, e2, e3);
        const double s2 = r1 * r1 + r1 * r2 + r2 * r2;
        const double s4 = r1 * r1 * r1 * r1 + r1 * r1 * r1 * r2 + r1 * r1 * r2 * r2 +
                          r1 * r2 * r2 * r2 + r2 * r2 * r2 * r2;
        // Centroid distance from end a as a fraction of the length. Equal radii give 6 / 12 = 0.5,
        // and a cone with r2 = 0 gives 0.25. The guard avoids dividing by zero when both radii are
        // zero.
        const double h = s2 > 0.0 ? (r1 * r1 + 2.0 * r1 * r2 + 3.0 * r2 * r2) / (4.0 * s2) : 0.0;
        // Volume of a frustum, pi / 3 times length times s2, multiplied by the density.
        const double mass = rho * length * s2 * 1.0471975511965976;
        // Moment about the long axis. For equal radii s4 / s2 is 5 r^2 / 3, which leaves the
        // familiar 0.5 m r^2 of a solid cylinder.
        const double i1 = s2 > 0.0 ? 0.3 * mass * s4 / s2 : 0.0;
        // Transverse moment, first taken about end a and then moved to the centroid by subtracting
        // m (h L)^2. Equal radii give m (r^2 / 4 + L^2 / 3 - L^2 / 4) = m (r^2 / 4 + L^2 / 12).
        const double i2 = s2 > 0.0
                              ? 0.05 * mass *
                                        (3.0 * s4 + 2.0 * length * length *
                                                        (r1 * r1 + 3.0 * r1 * r2 + 6.0 * r2 * r2)) /
                                        s2 -
                                    mass * (h * length) * (h * length)
                              : 0.0;
        rw[8] = h;
        rw[20] = mass;
        for (int i = 0; i < 3; ++i) {
            rw[21 + i] = a[i] + h * (b[i] - a[i]);
            rw[24 + i] = e1[i];
            rw[27 + i] = e2[i];
            rw[30 + i] = e3[i];
        }
        // The local tensor is diagonal, so it is cleared first and only entries 0, 4 and 8 of the
        // nine words are set.
        std::fill(rw + 33, rw + 42, 0.0);
        rw[33] = i1;
        rw[37] = i2;
        rw[41] = i2;
    }
}

// Sums the flagged nodes, derives centre, velocity, inertia and spin, lets given inertia data
// override them, then writes the body's record and appends its nodes to the shared list. body
// counts from 1. fill is the last used slot of that list and carries over from one call to the
// next, so bodies must be handled in ascending order.
void rigid_body_mass_properties(std::int32_t body, std::int32_t kind, std::int32_t master,
                                std::span<const std::int32_t> flags, const RigidInertia* inertia,
                                std::int64_t& fill) {
    const std::int32_t nodes =
        std::min<std::int32_t>(node_total, static_cast<std::int32_t>(flags.size()));
    const double* mass = ptr(ip_node_mass);
    const double* x = ptr(ip_node_coord);
    const double* v = ptr(ip_node_velo);

    Moments s;
    for (std::int32_t n = 0; n < nodes; ++n) {
        const std::int32_t f = flags[static_cast<std::size_t>(n)];
        // Nodes flagged 1 and -1 both contribute mass and momentum, but only those flagged 1 are
        // later listed as members, rescaled and checked for boundary codes.
        if (f == 1 || f == -1) rigid_body_node_moments(x + 3 * n, v + 3 * n, mass[n], s);
    }
    if (kind == kPartBody && master > 0) component_moments(master, s);

    double m = s.mass;
    double g[3] = {s.first[0], s.first[1], s.first[2]};
    double vel[3] = {s.momentum[0], s.momentum[1], s.momentum[2]};
    double w[3] = {};
    Mat3 j{}, k{};
    // A body without mass skips this block, which avoids dividing by zero and leaves inertia,
    // inverse and spin at zero.
    if (m != 0.0) {
        for (int i = 0; i < 3; ++i) {
            g[i] /= m;
            vel[i] /= m;
        }
        // Parallel-axis shift from the origin to the centre of mass. Two unit masses at x = 1 and
        // x = 3 give yy = 10 about the origin; with m = 2 and g = 2 this removes 8 and leaves 2.
        j = s.tensor;
        const double g2 = vec_dot(g, g);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                j[3 * a + b] += a == b ? -m * (g2 - g[a] * g[a]) : m * g[a] * g[b];

        double lambda[3], frame[9];
        principal(j, lambda, frame);
        const double top = std::max({lambda[0], lambda[1], lambda[2]});
        if (kind == kPartBody) {
            // A floor under the smallest moments keeps a slender body from spinning up about
            // its long axis under the slightest torque.
            const double floor = 0.1 * top;
            j.fill(0.0);
            for (int q = 0; q < 3; ++q) {
                // With principal values 10, 4 and 0.5 the floor is 1, so only the last is raised.
                // The tensor is then rebuilt as the sum of l e e^T, which keeps the principal
                // directions.
                const double l = std::max(lambda[q], floor);
                const double* e = frame + 3 * q;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        j[3 * a + b] += l * e[a] * e[b];
            }
        } else {
            // Other kinds get a spherical tensor with the largest principal value, so their
            // response doesn't depend on orientation.
            j.fill(0.0);
            j[0] = j[4] = j[8] = top;
        }
        // This inverse serves the spin below. If all moments vanish, as for a single node, it is
        // zero and so is the spin.
        k = inverse(j);

        // Angular momentum of the nodes about the centre of mass; the spin is the inverse tensor
        // times this vector.
        double lm[3] = {};
        for (std::int32_t n = 0; n < nodes; ++n) {
            const std::int32_t f = flags[static_cast<std::size_t>(n)];
            if (f != 1 && f != -1) continue;
            const double r[3] = {x[3 * n] - g[0], x[3 * n + 1] - g[1], x[3 * n + 2] - g[2]};
            double c[3];
            vec_cross(r, v + 3 * n, c);
            for (int i = 0; i < 3; ++i)
                lm[i] += mass[n] * c[i];
        }
        for (int a = 0; a < 3; ++a)
            w[a] = k[3 * a] * lm[0] + k[3 * a + 1] * lm[1] + k[3 * a + 2] * lm[2];

        // Pulls the diagonal slightly towards its largest entry: with 10 and 1, the smaller
        // becomes 0.999 + 0.01 = 1.009. It comes after the spin, which therefore uses the
        // unblended tensor, and the inverse has to be taken again to match.
        const double d = std::max({j[0], j[4], j[8]});
        if (kind == kPartBody) {
            for (int a = 0; a < 3; ++a)
                j[4 * a] = 0.999 * j[4 * a] + 0.001 * d;
        } else {
            j.fill(0.0);
            j[0] = j[4] = j[8] = d;
        }
        k = inverse(j);
    }

    double* rec = ptr(ip_rigid_rdata) + std::int64_t{kRigidRealWords} * (body - 1) - 1; // 1-based
    rec[rigid_word::inertia_given] = inertia ? 1.0 : 0.0;
    double scale = 1.0;
    if (inertia && m != 0.0) {
        const RigidInertia& c = *inertia;
        double centre[3] = {g[0], g[1], g[2]};
        // A nonzero first diagonal entry means centre and inertia are both given. A nonzero second
        // entry then selects the full tensor, with products in the order xy, yz, xz; otherwise the
        // first entry serves all three axes. With no diagonal, the computed tensor is scaled by
        // the mass ratio and the centre stays.
        if (c.diagonal[0] != 0.0) {
            for (int i = 0; i < 3; ++i)
                centre[i] = c.centre[i];
            j.fill(0.0);
            if (c.diagonal[1] != 0.0) {
                j[0] = c.diagonal[0];
                j[4] = c.diagonal[1];
                j[8] = c.diagonal[2];
                j[1] = j[3] = c.products[0];
                j[5] = j[7] = c.products[1];
                j[2] = j[6] = c.products[2];
            } else {
                j[0] = j[4] = j[8] = c.diagonal[0];
            }
        } else {
            for (double& e : j)
                e *= c.mass / m;
        }
        // Moving the reference point of a spinning body changes its velocity by w x shift. The
        // shift needs the computed centre, so it is taken before g is overwritten; the spin itself
        // stays.
        const double shift[3] = {centre[0] - g[0], centre[1] - g[1], centre[2] - g[2]};
        double dv[3];
        vec_cross(w, shift, dv);
        for (int i = 0; i < 3; ++i) {
            vel[i] += dv[i];
            g[i] = centre[i];
        }
        // Needs the computed mass, so it precedes the assignment to m. A computed mass of 2 and a
        // given mass of 5 give 2.5, which later multiplies the member nodes' masses.
        scale = c.mass / m;
        m = c.mass;
        k = inverse(j);
    }

    rec[rigid_word::mass] = m;
    for (int i = 0; i < 3; ++i) {
        rec[rigid_word::centre + i] = g[i];
        rec[rigid_word::velocity + i] = vel[i];
        rec[rigid_word::spin + i] = w[i];
    }
    for (int q = 0; q < 9; ++q) {
        rec[rigid_word::inertia + q] = j[static_cast<std::size_t>(q)];
        rec[rigid_word::inertia_inverse + q] = k[static_cast<std::size_t>(q)];
    }

    std::int32_t held[3] = {};
    // A boundary array shorter than the node count is treated as absent, and then no node holds a
    // direction.
    const std::int32_t* bc = room(ip_node_bc) >= node_total ? ptr(ip_node_bc) : nullptr;
    for (std::int32_t n = 0; n < nodes; ++n) {
        if (flags[static_cast<std::size_t>(n)] != 1) continue;
        ++fill;
        // List entries and node numbers count from 1 while n counts from 0, hence n + 1. The
        // second table is the way back from node to body.
        at(ip_rigid_node, fill) = n + 1;
        at(ip_node_rigid, n + 1) = body;
        if (scale != 1.0) ptr(ip_node_mass)[n] *= scale;
        const std::int32_t code = bc ? bc[n] : 0;
        if (code >= 1 && code <= 7)
            for (int i = 0; i < 3; ++i)
                held[i] += kHeld[code][i];
    }
    // Start of the next body's nodes, one past the last slot filled. If the first body takes slots
    // 1 to 3, entry 2 becomes 4.
    at(ip_rigid_nptr, body + 1) = static_cast<std::int32_t>(fill + 1);
    for (int i = 0; i < 3; ++i)
        if (held[i] > 0) rec[rigid_word::fixed + i] = 1.0;
}

} // namespace tervane
