#pragma once
// The CPU loop itself over a benchmark's own arrays: the model's group update (what the CPU
// path runs for a group of one part, its element frame included) on elements of n points whose
// records lie point after point, without energy booking or the increment check, as the
// registry benchmarks run. A yardstick that holds the CPU side to its own frame rather than to
// a bare loop over the point update.

#include "materials/material_registry.hpp"
#include "materials/material_update_loop.hpp"
#include "model/material_type_table.hpp"
#include "model/part_reals.hpp"
#include "model/solid_families.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tervane {

struct CpuGroupLoop {
    std::int32_t type;
    std::vector<std::int32_t> mat_type;
    std::vector<std::int64_t> lochis;
    std::vector<double> part_rdata;
    // Records the model does not read (F, U or the volumes of a concrete): the loop forms
    // their addresses, so they exist, but their pages are never touched.
    std::unique_ptr<double[]> unread;
    FamilyView view;
    GroupCall call;

    // Elements of n points; records: strain, increments and stress 6, history H, F 9 and U 6
    // per point, one volume per point, stiffness 6 and status 1 per element. A null record is
    // one the model does not read.
    struct Records {
        const double* strain;
        double* deps;
        double* stress;
        double* history;
        const double* F;
        const double* U;
        const double* volume;
        double* stiffness;
        std::int32_t* status;
        double* P;
    };

    CpuGroupLoop(std::int32_t model, std::int32_t elements, std::int32_t n, std::int32_t H,
                 const Records& r)
        : type(model), mat_type{model},
          part_rdata(kPartRealWords, 0.0), call{1,     elements, 1,     1,       false,
                                                false, 0.0,      false, nullptr, nullptr} {
        // The loop steps from point to point by the type's table count: the records must be
        // laid out with it.
        if (material_type_entry(material_type_table.history_count, model) != H)
            throw std::logic_error("the history count differs from the type table's");
        const std::int64_t points = std::int64_t{elements} * n;
        lochis.resize(static_cast<std::size_t>(elements));
        for (std::int64_t e = 0; e < elements; ++e)
            lochis[static_cast<std::size_t>(e)] = 1 + e * n * H;
        const bool need = r.F == nullptr || r.U == nullptr || r.volume == nullptr;
        if (need) unread.reset(new double[static_cast<std::size_t>(9 * points)]);
        double* const spare = unread.get();
        view.t = kHexLinear;
        view.n = n;
        view.strain = r.strain;
        view.deps = r.deps;
        view.stress = r.stress;
        view.volume = r.volume != nullptr ? r.volume : spare;
        view.inivol = view.volume;
        view.lochis = lochis.data();
        view.history = r.history;
        view.fail = r.status;
        view.fmat = r.F != nullptr ? r.F : spare;
        view.umat = r.U != nullptr ? r.U : spare;
        view.stiffness = r.stiffness;
        view.points = points;
        view.mat_type = mat_type.data();
        view.mat_parm = r.P;
        view.part_rdata = part_rdata.data();
    }

    void run() const { material_descriptor(type)->update(view, call); }
};

} // namespace tervane
