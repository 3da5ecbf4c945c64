// The material update of one SPH sub-domain (see sph_material_pass.hpp).
#include "particles/sph_material_pass.hpp"

#include "core/smp.hpp"
#include "functions/function_eval.hpp"
#include "model/curves.hpp"
#include "particles/sph_mat_table.hpp"

#include <cstdint>

namespace tervane {
namespace {

constexpr std::int64_t kBlock = 256;

// Curves of the SPH particle models (0-based index), looked up on the main thread.
struct MainThreadCurve {
    double operator()(std::int32_t c, double x) const { return curve_value(c + 1, x); }
};

sph_models::Item item_of(const SphField& f, std::int64_t I) {
    return {f.stress + 6 * I, 1,   f.dstrain + 6 * I, 1, f.pressure + I, f.dvol[I],
            f.hist + I,       f.S, f.x(I)[3]};
}

double metal_curve(std::int32_t curve, double x) {
    // A yield function reads the plastic strain from the context; a table reads x.
    eval_context[kContextPlasticStrain] = x;
    return curve_value(curve, x);
}

} // namespace

void sph_material_pass(const SphField& f, const SphSubPart& p, const double* P, double dt) {
    std::int32_t* status = f.status;
    const std::int64_t count = std::int64_t{p.last} - p.first + 1;
    if (p.material_type == 8) {
        const SphFluidParams c = sph_fluid_params(P, dt);
        const bool viscous = sph_fluid_viscous(c);
        smp_for(count, kBlock, [&](std::int64_t a, std::int64_t b, std::int32_t) {
            for (std::int64_t I = p.first + a; I < p.first + b; ++I) {
                if (viscous) sph_jaumann_dstrain(f, 1, I, dt);
                sph_mat_fluid(f, c, I);
                if (viscous) sph_jaumann_dstrain(f, 2, I, dt);
            }
        });
    } else if (p.material_type == 2) {
        const SphJcParams c = sph_jc_params(P, dt);
        smp_for(count, kBlock, [&](std::int64_t a, std::int64_t b, std::int32_t) {
            for (std::int64_t I = p.first + a; I < p.first + b; ++I) {
                sph_jaumann_dstrain(f, 3, I, dt);
                sph_mat_jc(f, c, I);
                sph_jaumann_dstrain(f, 2, I, dt);
            }
        });
    } else if (p.material_type == 3) {
        // The yield curve is looked up through the evaluator, which keeps its context and
        // segment records on the main thread.
        const SphMetalParams c = sph_metal_params(P, dt);
        for (std::int64_t I = p.first; I <= p.last; ++I) {
            sph_jaumann_dstrain(f, 3, I, dt);
            sph_mat_metal(f, c, metal_curve, I);
            sph_jaumann_dstrain(f, 2, I, dt);
        }
    } else {
        const sph_models::Params c = sph_models::params_of(p.material_type, P, dt);
        const auto one = [&](std::int64_t I) {
            if (status[I] != 0) return;
            sph_jaumann_dstrain(f, 3, I, dt);
            if (sph_models::update(c, item_of(f, I), MainThreadCurve{}).switch_off)
                status[I] = 1;
            else
                sph_jaumann_dstrain(f, 2, I, dt);
        };
        if (sph_models::reads_curves(c)) {
            // The curve evaluator keeps its segment records on the main thread.
            for (std::int64_t I = p.first; I <= p.last; ++I)
                one(I);
        } else {
            smp_for(count, kBlock, [&](std::int64_t a, std::int64_t b, std::int32_t) {
                for (std::int64_t I = p.first + a; I < p.first + b; ++I)
                    one(I);
            });
        }
    }
}

void sph_material_pass(const SphField& f, const SphSubPart& p, const double* P, double dt,
                       std::int64_t saved_from, double dt_saved) {
    if (saved_from > p.last) {
        sph_material_pass(f, p, P, dt);
        return;
    }
    if (saved_from <= p.first) {
        sph_material_pass(f, p, P, dt_saved);
        return;
    }
    SphSubPart fresh = p, saved = p;
    fresh.last = static_cast<std::int32_t>(saved_from - 1);
    saved.first = static_cast<std::int32_t>(saved_from);
    sph_material_pass(f, fresh, P, dt);
    sph_material_pass(f, saved, P, dt_saved);
}

} // namespace tervane
