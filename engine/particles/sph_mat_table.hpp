#pragma once
// The SPH particle models by material type: one table, read by the host SPH step and by the
// device particle stage, and one dispatch that runs the body of a group's model on one
// particle. Compiled by g++ and nvcc.

#include "particles/sph_mat_brittle.hpp"
#include "particles/sph_mat_classic.hpp"
#include "particles/sph_mat_metals.hpp"
#include "particles/sph_mat_mm_concrete.hpp"

namespace tervane::sph_models {

enum class Model : std::int32_t {
    none = 0,
    jc,
    metal,
    fluid,
    jh_ceramic,
    hjc_concrete,
    granular_cap,
    za,
    hss,
    mm_ceramic,
    mm_vel_ceramic,
    mm_concrete,
    ceramic_icoce,
};

struct Row {
    std::int32_t type;
    Model model;
    const char* name; // the launcher's suffix
};

inline constexpr Row kTable[12] = {
    {2, Model::jc, "jc"},
    {3, Model::metal, "metal"},
    {8, Model::fluid, "fluid"},
    {20, Model::jh_ceramic, "jh_ceramic"},
    {21, Model::hjc_concrete, "hjc_concrete"},
    {27, Model::granular_cap, "granular_cap"},
    {41, Model::za, "za"},
    {50, Model::hss, "hss"},
    {53, Model::mm_ceramic, "mm_ceramic"},
    {55, Model::mm_vel_ceramic, "mm_vel_ceramic"},
    {61, Model::mm_concrete, "mm_concrete"},
    {73, Model::ceramic_icoce, "ceramic_icoce"},
};

constexpr Model model_of(std::int32_t type) {
    for (const Row& r : kTable)
        if (r.type == type) return r.model;
    return Model::none;
}

// The constant block of one group of one of the nine models built on sph_mat_*.hpp (the
// Johnson-Cook, metal and fluid groups keep their own records in sph_kernels.hpp).
struct Params {
    Model model = Model::none;
    union {
        JhParams jh;
        HjcParams hjc;
        GranularCapParams granular;
        ZaParams za;
        HssParams hss;
        MmCeramicParams mm_ceramic;
        MmVelCeramicParams mm_vel;
        MmConcreteParams mm_concrete;
        CeramicIcoceParams icoce;
    };
    Params() : jh{} {}
};

// The block of type `type` from its parameter block (positions from 1 at P[k - 1]) and step.
inline Params params_of(std::int32_t type, const double* P, double dt) {
    Params p;
    p.model = model_of(type);
    switch (p.model) {
    case Model::jh_ceramic:
        p.jh = jh_params(P, dt);
        break;
    case Model::hjc_concrete:
        p.hjc = hjc_params(P, dt);
        break;
    case Model::granular_cap:
        p.granular = granular_cap_params(P, dt);
        break;
    case Model::za:
        p.za = za_params(P, dt);
        break;
    case Model::hss:
        p.hss = hss_params(P, dt);
        break;
    case Model::mm_ceramic:
        p.mm_ceramic = mm_ceramic_params(P, dt);
        break;
    case Model::mm_vel_ceramic:
        p.mm_vel = mm_vel_ceramic_params(P, dt);
        break;
    case Model::mm_concrete:
        p.mm_concrete = mm_concrete_params(P, dt);
        break;
    case Model::ceramic_icoce:
        p.icoce = ceramic_icoce_params(P, dt);
        break;
    default:
        p.model = Model::none;
        break;
    }
    return p;
}

// Whether a group of these parameters reads curves.
inline bool reads_curves(const Params& p) {
    switch (p.model) {
    case Model::granular_cap:
        return true;
    case Model::mm_concrete:
        return true;
    case Model::za:
        return p.za.e_curve >= 0 || p.za.nu_curve >= 0;
    case Model::hss: {
        const HssParams& c = p.hss;
        return c.e_curve >= 0 || c.nu_curve >= 0 || c.a_curve >= 0 || c.b_curve >= 0 ||
               c.n_curve >= 0 || c.cp_curve >= 0;
    }
    case Model::mm_vel_ceramic:
        return p.mm_vel.failure_curve >= 0;
    default:
        return false;
    }
}

// One particle of a group of one of the nine models.
template <class Curve> TV_HD Outcome update(const Params& p, const Item& it, Curve curve) {
    switch (p.model) {
    case Model::jh_ceramic:
        return jh_ceramic_update(it, p.jh);
    case Model::hjc_concrete:
        return hjc_concrete_update(it, p.hjc);
    case Model::granular_cap:
        return granular_cap_update(it, p.granular, curve);
    case Model::za:
        return za_update(it, p.za, curve);
    case Model::hss:
        return hss_update(it, p.hss, curve);
    case Model::mm_ceramic:
        return mm_ceramic_update(it, p.mm_ceramic);
    case Model::mm_vel_ceramic:
        return mm_vel_ceramic_update(it, p.mm_vel, curve);
    case Model::mm_concrete:
        return mm_concrete_update(it, p.mm_concrete, curve);
    case Model::ceramic_icoce:
        return ceramic_icoce_update(it, p.icoce);
    default:
        return {};
    }
}

} // namespace tervane::sph_models
