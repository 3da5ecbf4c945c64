/*
 * Supplies the gas state of burning faces and keeps their stored values up to date: the gas
 * properties, the face temperature, the amount left after a release, and a pressure for faces that
 * have none. Material constants come from the element that first owns the face. The variants
 * taking raw pointers do the arithmetic, while their wrappers look up the named arrays, so the
 * same formulas serve callers that hold the arrays already.
 */
#include "cfd/powder_burn.hpp"
#include "cfd/powder_records.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "functions/function_eval.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/faces.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

using namespace powder;

namespace {

constexpr std::int32_t kContextBurnDistance = 173;
// Counted from 1, with one block of face_total values per component. With 100 faces, face 7 is
// read at 11 * 100 + 7 = 1107.
constexpr std::int32_t kBurnDistanceComponent = 12;

// The element that first owns face f.
void face_first_owner(std::int32_t f, std::int32_t& e, std::int32_t& t) {
    // ip_face_3 holds pairs, so j = 5 selects entries 9 and 10.
    const std::int64_t j = at(ip_face_2, f);
    e = at(ip_face_3, 2 * j - 1);
    t = at(ip_face_3, 2 * j);
}

// The returned pointer is to word 1 of the material, so word k is at index k - 1. The type is
// handed back for the caller to check.
const double* owner_material_words(std::int32_t f, std::int32_t& type) {
    std::int32_t e = 0, t = 0;
    face_first_owner(f, e, t);
    type = element_mat_type(e, t);
    return &at(ip_mat_parm, std::int64_t{kMatWords} * (element_mat(e, t) - 1) + 1);
}

} // namespace

void powder_face_gas_props(std::int32_t f, const float* rface, const std::int32_t* inert,
                           const double* fdata, const double* mat, PowderFaceGas& gas) {
    // Cleared up front, so these four stay zero when mat[26] is zero as well as on the early
    // return.
    gas.eta_e0 = gas.ad = gas.md = gas.nd = 0.0f;
    const float v = rface[f - 1];
    if (v == 0.0f || inert[f - 1] == 1) {
        gas.mass = gas.energy = gas.gamma1 = gas.b = gas.cv = 0.0f;
        return;
    }
    // mat[k - 1] is material word k.
    gas.mass = static_cast<float>(v * mat[0]);
    // Uses the mass already rounded to single precision, which keeps energy consistent with the
    // stored mass.
    gas.energy = static_cast<float>(double(gas.mass) * mat[8]);
    gas.gamma1 = static_cast<float>(mat[7] - 1.0);
    gas.b = static_cast<float>(mat[9]);
    gas.cv = static_cast<float>(mat[6]);
    gas.threshold = static_cast<float>(2.0 * fdata[5 * std::int64_t{f - 1} + 3]);
    const float pd = static_cast<float>(mat[26]);
    // Zero raised to a negative power would be infinite. Folding pd in here means ad * p^nd equals
    // mat[23] * (p / pd)^nd: for mat[23] = 8, pd = 4 and an exponent of 0.5, ad is 4.
    if (pd != 0.0f) {
        gas.eta_e0 = static_cast<float>(mat[22]);
        gas.ad = static_cast<float>(mat[23]) * std::pow(pd, -static_cast<float>(mat[25]));
        gas.md = static_cast<float>(mat[24]);
        gas.nd = static_cast<float>(mat[25]);
    }
}

void powder_face_gas(std::int32_t f, PowderFaceGas& gas) {
    std::int32_t type = 0;
    const double* mat = owner_material_words(f, type);
    powder_face_gas_props(f, ptr(ip_pburn_rface), ptr(ip_pburn_inert), ptr(ip_pburn_fdata), mat,
                          gas);
}

// Moves the face temperature a fraction k of the way to the gas temperature tg, which is taken as
// 0 without positive density. With neither a function nor a positive data[0], k stays 1 and the
// face takes tg at once.
void powder_face_heat_update(std::int32_t f, float p, double u, float energy_sum, float density_sum,
                             const double* mat, double* tface, double* fdata, float burn_distance,
                             double dt, double t) {
    const double cv = mat[6];
    const double tg = density_sum > 0.0f ? energy_sum / (cv * density_sum) : 0.0;
    double& ts = tface[f - 1];
    double* data = fdata + 5 * std::int64_t{f - 1};
    const std::int32_t function = static_cast<std::int32_t>(std::lround(mat[20]));
    double k = 1.0;
    if (function != 0) {
        // The context must be filled before curve_value so that the function can depend on these
        // values.
        eval_context[kContextPressure] = p;
        eval_context[kContextTemperature] = ts;
        eval_context[kContextSlidingSpeed] = u;
        eval_context[kContextBurnDistance] = burn_distance;
        // The cap stops a large step from overshooting tg.
        k = std::min(dt * curve_value(function, t), 1.0);
    } else if (data[0] > 0.0) {
        // With dt equal to data[0], k is about 0.632, so a face at 300 facing gas at 1300 goes to
        // about 932.
        k = 1.0 - std::exp(-dt / data[0]);
    }
    ts += (tg - ts) * k;
    data[1] = p;
    data[2] = u;
}

void powder_face_heat(std::int32_t f, float p, double u, float energy_sum, float density_sum) {
    std::int32_t type = 0;
    const double* mat = owner_material_words(f, type);
    if (type != kPowderGrainMaterial) return;
    const std::int64_t nf = face_total;
    // The burn distance counts as 0 unless the array has room for 15 blocks.
    const float d = room(ip_face_val) >= 15 * nf
                        ? at(ip_face_val, (kBurnDistanceComponent - 1) * nf + f)
                        : 0.0f;
    powder_face_heat_update(f, p, u, energy_sum, density_sum, mat, ptr(ip_pburn_tface),
                            ptr(ip_pburn_fdata), d, time_data[kTimeStep], time_data[kCurrentTime]);
}

// Releases compound, as s is a share of what is left: two calls with 0.5 take 8 to 4 and then 2.
// From s = 1 upwards the face is emptied, and powder_face_gas_props then gives it zero mass.
float powder_face_release(std::int32_t f, double s) {
    float& v = at(ip_pburn_rface, f);
    v = static_cast<float>(v * std::max(1.0 - s, 0.0));
    return v;
}

// Gives faces without positive pressure the mean of those that have it: 4, 0 and 2 become 4, 3 and
// 2. A range of a single position is left alone.
void ib_face_pressure_fill_arrays(float* psmooth, const std::int32_t* idata,
                                  const std::int32_t* geo_list, float* val) {
    // idata[w - 1] is word w; geo_list[i - 1] is position i.
    const std::int32_t i1 = idata[3], i2 = idata[4];
    if (i1 >= i2) return;
    double sum = 0.0;
    std::int32_t wet = 0;
    for (std::int32_t i = i1; i <= i2; ++i) {
        const float ps = psmooth[2 * std::int64_t{geo_list[i - 1] - 1}];
        if (ps > 0.0f) {
            sum += ps;
            ++wet;
        }
    }
    // With no wet face the divisor is 1 and P is 0.
    const float P = static_cast<float>(sum / std::max(wet, 1));
    for (std::int32_t i = i1; i <= i2; ++i) {
        const std::int32_t f = geo_list[i - 1];
        float& ps = psmooth[2 * std::int64_t{f - 1}];
        if (ps > 0.0f) continue;
        ps = P;
        if (val) val[f - 1] = P;
    }
}

void ib_face_pressure_fill() {
    // The room check comes first so that words 4 and 5 can be read.
    if (room(ip_pburn_idata) < 5 || at(ip_pburn_idata, 4) >= at(ip_pburn_idata, 5)) return;
    const std::int64_t nf = face_total;
    float* val = room(ip_face_val) >= 15 * nf ? ptr(ip_face_val) : nullptr;
    ib_face_pressure_fill_arrays(ptr(ip_cfd_psmooth), ptr(ip_pburn_idata), ptr(ip_geo_list), val);
}

} // namespace tervane
