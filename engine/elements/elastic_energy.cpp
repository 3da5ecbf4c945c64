/*
 * Sums, point by point, the part of an element's strain energy that could still be given back. The
 * solid and quadrilateral path loads stress, strain, volume, stored energy and history for a
 * point, then a switch on material type picks a closed formula, a history value, or the stored
 * energy less a history value. The triangular shell path instead loads all its points first,
 * because it splits each state into a mid-surface mean and a bending remainder. Both share the
 * small tensor helpers, where pressure is positive in compression, and both read material slots by
 * one-based index.
 */
#include "elements/elastic_energy.hpp"

#include "core/named_arrays.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/ip_state.hpp"
#include "model/parts.hpp"
#include "core/vector_tensor.hpp"
#include "model/material_type_table.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

// Volumetric correction of the default energy: the stored constant is the 4-byte value of
// 0.11333... used by the solid families; the triangular shells keep the 8-byte value.
constexpr double kVolumeCorrection = 0.11333333452542622;
constexpr double kShellVolumeCorrection = 0.11333333333333334;

double trace(const double* x) {
    return x[0] + x[1] + x[2];
}
double pressure(const double* x) {
    return -trace(x) / 3.0;
}
// J = s:s of the deviator, shear counted twice.
double deviator_square(const double* x) {
    // Adding p removes the mean, since p is minus the mean. Pure shear of 2 gives J = 8, and with
    // g = 10 the callers' J / (4 g) is 0.2, the familiar tau^2 / (2 g).
    const double p = pressure(x);
    const double a = x[0] + p, b = x[1] + p, c = x[2] + p;
    return a * a + b * b + c * c + 2.0 * (x[3] * x[3] + x[4] * x[4] + x[5] * x[5]);
}
double six_product(const double* a, const double* b) {
    double s = 0.0;
    for (int k = 0; k < 6; ++k)
        s += a[k] * b[k];
    return s;
}
// Hyperelastic form of type 1 with a non-zero w9: R the equivalent deviatoric strain.
double elastic_hyper(const double* eps, double g, double k, double w7, double w8) {
    const double mu = trace(eps);
    double dev[6] = {eps[0] - mu / 3.0, eps[1] - mu / 3.0, eps[2] - mu / 3.0,
                     eps[3],            eps[4],            eps[5]};
    const double r = sym3_equiv_strain(dev);
    // The volumetric term is zero at mu = 0 and close to k mu^2 / 2 for small strain: mu = 0.01
    // gives 0.0000498 k against 0.00005 k. With w7 and w8 zero the deviatoric term reduces to 1.5
    // g r^2.
    return 3.0 * g * r * r * (0.5 + w7 * r / 3.0 + w8 * r * r / 4.0) +
           k * (mu - 1.0 + std::exp(-mu));
}

// One point's inputs: v is its volume and e its stored energy. That energy was booked with the
// volume already in it, so formulas starting from e do not multiply it by v.
struct PointState {
    double sig[6], eps[6], v, e;
};

} // namespace

double element_elastic_energy(std::int32_t e, std::int32_t t) {
    if (!(is_solid_type(t) || t == kShellQuad)) return 0.0;
    const std::int32_t type = element_mat_type(e, t);
    if (type == kRigidMaterial || type == kPowderBurnMaterial) return 0.0;
    const std::int32_t m = element_mat(e, t);
    // Parameters by index, not by address: a material curve evaluated below may grow pool r.
    const std::int64_t parm = static_cast<std::int64_t>(m - 1) * kMatParmWords;
    auto w = [parm](int k) { return at(ip_mat_parm, parm + k); };
    const double g = w(197), bulk = w(198);
    const std::int32_t points = element_point_count(t);
    // Fixed room for 64 points; the loop below reads one entry per point, so an element type with
    // more points needs a larger array.
    float eint[64] = {};
    element_eint_get(e, t, eint);
    const bool has_eos = element_eos(e, t) != 0;

    double sum = 0.0;
    for (std::int32_t q = 1; q <= points; ++q) {
        PointState s{};
        ip_stress(e, t, q, s.sig);
        ip_strain(e, t, q, s.eps);
        s.v = ip_volume(e, t, q);
        s.e = static_cast<double>(eint[q - 1]);
        auto h = [&](int k) { return ip_history_get(e, t, q, k); };
        const double p = pressure(s.sig);
        const double j = deviator_square(s.sig);
        const double mu = trace(s.eps);
        const double v = s.v;
        switch (type) {
        // With w(9) zero the whole stored energy counts as recoverable; otherwise it is recomputed
        // from strain, independent of what was booked.
        case 1:
            sum += w(9) != 0.0 ? v * elastic_hyper(s.eps, g, bulk, w(7), w(8)) : s.e;
            break;
        case 8:
            sum += v * p * p / (2.0 * w(198));
            break;
        case 9: {
            // One flag equal to 1 is enough to drop the point. The break leaves the switch only,
            // so the remaining points are still summed.
            if (h(7) == 1.0 || h(8) == 1.0 || h(9) == 1.0 || h(10) == 1.0) break;
            if (w(7) == 0.0) {
                sum += s.e;
                break;
            }
            // Stored shear strains are twice the tensor components, so they are halved before the
            // rotation, which needs a true tensor. The nine history values 11..19 hold the frame.
            double tensor[6] = {s.eps[0],       s.eps[1],       s.eps[2],
                                0.5 * s.eps[3], 0.5 * s.eps[4], 0.5 * s.eps[5]};
            double frame[9];
            ip_history_copy(e, t, q, 11, 19, frame);
            double r[6];
            sym3_rotate(tensor, frame, r, 1);
            const double x = r[0], y = r[1], z = r[2], a = r[3], b = r[4], c = r[5];
            // y and z enter symmetrically, which makes the first frame axis the distinct direction
            // of the material.
            sum += v * (0.5 * (w(24) * x * x + w(25) * (y * y + z * z) +
                               2.0 * w(26) * x * (y + z) + 2.0 * w(27) * y * z) +
                        w(28) * (a * a + c * c) + w(29) * b * b);
            break;
        }
        case 20:
            // The polynomial in mu serves compressed points with w(21) or w(22) set. Other points,
            // including those at zero pressure, use p^2 / (2 w(20)), which needs no higher
            // coefficients.
            if (p > 0.0 && (w(22) != 0.0 || w(21) != 0.0))
                sum += v * (j / (4.0 * g) + w(22) * std::pow(mu, 4) / 4.0 +
                            w(21) * mu * mu * mu / 3.0 + w(20) * mu * mu / 2.0);
            else
                sum += v * (j / (4.0 * g) + p * p / (2.0 * w(20)));
            break;
        case 21:
            sum += v * (j / (4.0 * g) + p * p / (2.0 * w(22)));
            break;
        case 23:
            // Shear products enter once because the stored shear strain already carries the factor
            // of two.
            sum += 0.5 * v * six_product(s.sig, s.eps);
            break;
        case 26:
            sum += v * h(11);
            break;
        case 28:
            sum += s.e - h(61);
            break;
        case 30:
        case 35:
            sum += s.e;
            break;
        case 31:
            // The last term turns negative while mu lies between 0 and h(2): mu = 0.01 with h(2) =
            // 0.03 gives -0.0001 w(15). Clamping per point keeps such a value from cancelling
            // energy of other points.
            sum += std::max(0.0, v * (j / (4.0 * g) + w(17) * std::pow(mu, 4) / 4.0 +
                                      w(16) * mu * mu * mu / 3.0 +
                                      w(15) * mu * (mu - h(2)) / 2.0));
            break;
        case 32:
            sum += v * h(20);
            break;
        case 34: {
            double d[6];
            for (int k = 0; k < 6; ++k)
                d[k] = s.sig[k] - h(13 + k);
            const double pd = pressure(d);
            // The bulk stiffness is interpolated linearly in h(2): w(7) at 0, w(8) when h(2)
            // equals w(11). The stress used with it is the total less history 13..18.
            const double keff = w(7) + (w(8) - w(7)) * h(2) / w(11);
            sum += v * (deviator_square(d) / (4.0 * g) + pd * pd / (2.0 * keff));
            break;
        }
        case 40:
        case 63:
            sum += h(6);
            break;
        case 43:
            sum += s.e - h(10);
            break;
        case 44:
            sum += s.e - h(2);
            break;
        case 45:
            sum += s.e - h(7);
            break;
        case 46: {
            double b = h(6) / h(10);
            // The shear term divides by 1 - h(2), so this branch must stay closed once h(2)
            // reaches 1; the h(6) / h(10) share still counts then.
            if (h(2) < 1.0) b += h(5) / h(9) + j / (4.0 * (1.0 - h(2)) * g);
            sum += b * v - h(11) * w(39);
            break;
        }
        case 48: {
            double young = w(2), nu = w(3);
            const auto ce = static_cast<std::int32_t>(std::lround(w(33)));
            const auto cn = static_cast<std::int32_t>(std::lround(w(34)));
            // A curve number other than 0 replaces the constant by the curve's value at h(5).
            // These calls may grow a pool, so elastic_energy_reads_curves must report every case
            // that makes one.
            if (ce != 0) young = curve_value(ce, h(5));
            if (cn != 0) nu = curve_value(cn, h(5));
            // This is J / (4 G) + p^2 / (2 K) written in E and nu. For E = 200 and nu = 0.3 the
            // factors are 0.00325 and 0.003, matching G = 76.92 and K = 166.67.
            sum += std::max(0.0, v * ((nu + 1.0) / 4.0 * j / (young / 2.0) +
                                      p * p * (0.5 - nu) / (young / 3.0)));
            break;
        }
        case 53:
            sum += std::max(0.0, v * (j / (4.0 * g) + p * p / (2.0 * w(15))));
            break;
        case 62:
            sum += v * h(6);
            break;
        case 67:
            sum += s.e - h(1);
            break;
        case 68: {
            const double h10 = h(10), h14 = h(14);
            // A point larger than h(14) adds nothing once h(10) is above zero; with h(10) at or
            // below zero it counts in expansion too.
            if (!(v <= h14 || h10 <= 0.0)) break;
            const double r = h14 / v;
            const int n = static_cast<int>(std::lround(w(8)));
            // At v = h(14) the ratio r is 1 and both the power and the logarithm term vanish, so
            // the energy starts from zero there.
            sum += v * w(198) * (1.0 - h10) / w(8) * ((std::pow(r, n) - 1.0) / w(8) - std::log(r));
            break;
        }
        case 71:
        case 72:
            sum += v * h(8);
            break;
        case 73:
            sum += v * (j / (4.0 * g) + w(9) * std::pow(mu, 4) / 4.0 + w(8) * mu * mu * mu / 3.0 +
                        w(7) * mu * mu / 2.0);
            break;
        default: {
            // Solids with an equation of state take the volumetric part from its own energy
            // account. Otherwise it is p^2 v / (2 bulk) with a correction: trace is -3 p, so the
            // factor is about 1 + 0.34 p / bulk, or 1.0034 at p = 0.01 bulk.
            const double wvol =
                has_eos && is_solid_type(t)
                    ? ip_eos_data(e, t, q)
                    : (1.0 - kVolumeCorrection * trace(s.sig) / bulk) * p * p * v / (2.0 * bulk);
            sum += v * j / (4.0 * g) + wvol;
            break;
        }
        }
    }
    return sum;
}

// Mirrors the entry test and the rounding of case 48 above, and must change with them: a slot
// value of 0.4 rounds to 0 in both places and means no curve.
bool elastic_energy_reads_curves(std::int32_t e, std::int32_t t) {
    if (!(is_solid_type(t) || t == kShellQuad)) return false;
    if (element_mat_type(e, t) != 48) return false;
    const std::int64_t parm = static_cast<std::int64_t>(element_mat(e, t) - 1) * kMatParmWords;
    return std::lround(at(ip_mat_parm, parm + 33)) != 0 ||
           std::lround(at(ip_mat_parm, parm + 34)) != 0;
}

double tri_shell_elastic_energy(std::int32_t e) {
    constexpr std::int32_t t = kShellTri;
    constexpr int points = 15;
    const std::int32_t type = element_mat_type(e, t);
    if (type == kRigidMaterial) return 0.0;
    const std::int32_t m = element_mat(e, t);
    // A raw pointer can be held here because this function evaluates no material curve that could
    // move the pool.
    const double* parm = ptr(ip_mat_parm) + static_cast<std::int64_t>(m - 1) * kMatParmWords;
    auto w = [parm](int k) { return parm[k - 1]; };
    const double g = w(197), bulk = w(198);
    float eint[points] = {};
    element_eint_get(e, t, eint);

    double sig[points][6], eps[points][6], sm[6] = {}, em[6] = {};
    for (int q = 0; q < points; ++q) {
        ip_stress(e, t, q + 1, sig[q]);
        ip_strain(e, t, q + 1, eps[q]);
    }
    // Zero-based 6..8 are points 7..9. Their mean must be complete before the first point is
    // summed, hence the separate passes.
    for (int q = 6; q < 9; ++q)
        for (int k = 0; k < 6; ++k) {
            sm[k] += sig[q][k] / 3.0;
            em[k] += eps[q][k] / 3.0;
        }
    // Energy of a stress state with the shells' volumetric correction.
    auto stress_energy = [&](const double* x) {
        const double p = pressure(x);
        return deviator_square(x) / (4.0 * g) +
               (p * p / (2.0 * bulk)) * (1.0 - kShellVolumeCorrection * trace(x) / bulk);
    };

    double sum = 0.0;
    for (int q = 0; q < points; ++q) {
        const double v = ip_volume(e, t, q + 1);
        const double eq = static_cast<double>(eint[q]);
        if (type == 28) {
            sum += eq - v * ip_history_get(e, t, q + 1, 61);
        } else if (type == 1 && w(9) == 0.0) {
            sum += eq;
        } else {
            // Type 1 with a non-zero w(9) is split in strain, since its energy is a function of
            // strain; the remaining types are split in stress.
            const double* x = type == 1 ? eps[q] : sig[q];
            const double* xm = type == 1 ? em : sm;
            double bend[6];
            for (int k = 0; k < 6; ++k)
                bend[k] = x[k] - xm[k];
            // The weights apply to the energies, after the split. A state uniform over all points
            // has no bending remainder and yields 0.5 v times the energy of the mean.
            if (type == 1)
                sum += v * (2.1 * elastic_hyper(bend, g, bulk, w(7), w(8)) +
                            0.5 * elastic_hyper(xm, g, bulk, w(7), w(8)));
            else
                sum += v * (2.1 * stress_energy(bend) + 0.5 * stress_energy(xm));
        }
    }
    return sum;
}

} // namespace tervane
