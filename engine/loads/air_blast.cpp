// The fits are polynomials in ln z; their coefficients are single-precision values widened,
// which the results reproduce to the last bit.
#include "loads/air_blast.hpp"

#include "core/run_phase.hpp"
#include "core/units.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

// A single-precision constant widened to double.
constexpr double sp(float v) {
    return static_cast<double>(v);
}

// Horner's scheme from the highest coefficient down; the polynomial gives the logarithm of the
// quantity, hence the exp. At z = 1, l is 0 and only c[0] counts: kReflectedNear gives exp(9.006),
// about 8150 kPa.
template <int N> double fit(const double (&c)[N], double l) {
    double sum = c[N - 1];
    for (int k = N - 2; k >= 0; --k)
        sum = sum * l + c[k];
    return std::exp(sum);
}

constexpr double kReflectedNear[7] = {sp(9.006f),   sp(-2.6893f), sp(-0.6295f), sp(0.1011f),
                                      sp(0.29255f), sp(0.13505f), sp(0.019736f)};
constexpr double kReflectedFar[7] = {sp(8.8396f),  sp(-1.733f),  sp(-2.64f),  sp(2.293f),
                                     sp(-0.8232f), sp(0.14247f), sp(-0.0099f)};
constexpr double kIncidentNear[5] = {sp(7.2106f), sp(-2.1069f), sp(-0.3229f), sp(0.1117f),
                                     sp(0.0685f)};
constexpr double kIncidentMid[5] = {sp(7.5938f), sp(-3.0523f), sp(0.40977f), sp(0.0261f),
                                    sp(-0.01267f)};
constexpr double kIncidentFar[2] = {sp(6.0536f), sp(-1.4066f)};
constexpr double kDurationNear[6] = {sp(0.5426f),  sp(3.2299f),  sp(-1.5931f),
                                     sp(-5.9667f), sp(-4.0815f), sp(-0.9149f)};
constexpr double kDurationMid[6] = {sp(0.544f),   sp(2.7082f),  sp(-9.7354f),
                                    sp(14.3425f), sp(-9.7791f), sp(2.8535f)};
constexpr double kDurationFar[6] = {sp(-2.4608f), sp(7.1639f),   sp(-5.6215f),
                                    sp(2.2711f),  sp(-0.44994f), sp(0.03486f)};
constexpr double kImpulse[4] = {sp(6.7853f), sp(-1.3466f), sp(0.101f), sp(-0.01123f)};
constexpr double kArrivalNear[6] = {-0.7604, 1.8058, 0.1257, sp(-0.0437f), -0.031, sp(-0.00669f)};
constexpr double kArrivalFar[6] = {-0.7137, 1.5732, 0.5561, sp(-0.4213f), 0.1054, sp(-0.00929f)};

constexpr double kMilli = sp(0.001f);
constexpr double kFreeAir = 0.82207; // (1/1.8)^(1/3): a free-air burst as a surface burst

// Quantities are numbered from 1. Here 2 serves for length, 3 for time, 5 for pressure and 11 for
// impulse, each as model units per SI unit.
double factor(int quantity) {
    return current_unit_factors[static_cast<std::size_t>(quantity - 1)];
}

} // namespace

double air_blast_arrival(double z, double s) {
    // The fits give milliseconds and hold only in this range. The formula outside it is in seconds
    // already and is cut off at 0 for very small z; at z = 50 it gives 0.1161 s.
    if (z >= sp(0.06f) && z <= 40.0)
        return fit(z < 1.59 ? kArrivalNear : kArrivalFar, std::log(z)) * kMilli * s;
    return std::max(0.0, 0.0024 * z - 0.0002 - 0.0037 * std::erf(0.38 * z)) * s;
}

// l must be the logarithm of the same z: z picks the branch and l enters the polynomial. The other
// fits change branch at other distances.
double air_blast_reflected_peak(double l, double z) {
    return fit(z < 2.0 ? kReflectedNear : kReflectedFar, l);
}

double air_blast_incident_peak(double l, double z) {
    if (z < 2.9) return fit(kIncidentNear, l);
    return z < 23.8 ? fit(kIncidentMid, l) : fit(kIncidentFar, l);
}

AirBlastShock air_blast_shock(double w, double r, double angle, std::int32_t ground) {
    AirBlastShock k;
    // A slot without a charge (sensors keep twelve, most of them empty) loads nothing; the fits
    // would give NaN at an infinite scaled distance.
    if (!(w > 0.0)) return k;
    k.charged = true;
    // With w = 8, r = 10 m and metres as model length, a ground burst has s = 2 and z = 5; in free
    // air s is about 1.644 and z about 6.08. r must be positive for the logarithm.
    double s = std::pow(w, 0.3333333333333333);
    if (ground == 0) s *= kFreeAir;
    const double z = r / (s * factor(2));
    const double l = std::log(z);
    k.arrival = air_blast_arrival(z, s) * factor(3);

    double pr = air_blast_reflected_peak(l, z);
    double ps = air_blast_incident_peak(l, z);
    const double td = fit(z < 1.02 ? kDurationNear : z < 2.8 ? kDurationMid : kDurationFar, l);
    double ir = fit(kImpulse, l);
    // Pressures and impulse are halved alike, so their ratio, and with it the decay below, stays
    // the same. Arrival and durations are not shared out between the halves.
    if (ground != 0) {
        pr *= 0.5;
        ps *= 0.5;
        ir *= 0.5;
    }
    pr *= 1000.0 * factor(5);
    ps *= 1000.0 * factor(5);
    k.reflected = pr;
    k.duration = kMilli * factor(3) * s * td;
    ir *= s * factor(11);
    k.impulse = ir;

    const double g = pr * k.duration / ir;
    // The larger root of b * b = g * (b - 1), which matches the exponential pulse to the impulse
    // when exp(-b) is neglected. For g = 4.5 it is 2.25 + 0.75 = 3. Below g = 4 there is no real
    // root, and the max leaves g / 2.
    k.decay = g / 2.0 + std::sqrt(std::max(g * g / 4.0 - g, 0.0));
    // A face turned to the charge gets the reflected peak, one at 90 degrees or more the incident
    // peak, and one at 60 degrees their mean.
    k.peak = std::max(std::cos(angle), 0.0) * (pr - ps) + ps;

    const double j = z < 0.3 ? 0.0104 : z < 1.9 ? 0.003125 * l + 0.01201 : 0.0139;
    k.negative = s * j * factor(3);
    k.shape = 2.0 - 1.5 * std::exp(-sp(0.042f) * z) - 0.5 * std::exp(-1.3 * z);
    return k;
}

double air_blast_pressure(const AirBlastShock& k, double t_off, double& b) {
    // This must come first: an uncharged shock has zero durations, by which the code below would
    // divide.
    if (!k.charged) {
        b = 0.0;
        return 0.0;
    }
    const double t = time_data[kCurrentTime] + t_off;
    if (k.arrival > t) return 0.0;
    b = k.decay;
    const double tau = t - k.arrival;
    const double p = k.peak;
    if (k.duration > tau) return (1.0 - tau / k.duration) * p * std::exp(-b * tau / k.duration);

    // x runs from 0 to 1 over the negative phase. The parabola is zero at both ends, so the
    // pressure joins the positive phase without a jump. The integral of 6 * (x - x * x) is 1, so
    // the suction impulse is shape * impulse, scaled by p / reflected.
    const double x = (t - (k.arrival + k.duration)) / k.negative;
    if (x >= 1.0) return 0.0;
    return -6.0 * k.shape * k.impulse * p * (x - x * x) / (k.negative * k.reflected);
}

double air_blast_empirical(double w, double t_off, double r, double& b, double angle,
                           std::int32_t ground) {
    // The shock is worked out afresh on every call; t_off affects only the second step.
    return air_blast_pressure(air_blast_shock(w, r, angle, ground), t_off, b);
}

} // namespace tervane
