#pragma once
// A single integration point driven through a strain path, for the physics checks of the
// material models. The point holds what the stress update hands a model (strain, strain
// increment, stress, history, parameter block, the element's accumulators and failed-point
// counter) and books its stress work as the stress update does: once with the stress before
// and once with the stress after each step.
//
//   PointDriver point(10, [](PointState& s) {
//       mat_elastic_update(s.strain.data(), s.deps.data(), s.stress.data(), s.failed,
//                          s.history.data(), s.parm.data(), s.g, s.k, s.d);
//   });
//   point.parm[196] = G;                 // slot 197
//   point.path({1e-3, 0, 0, 0, 0, 0}, 10, 1e-6);
//
// Each step advances time_data[kCurrentTime] by dt and sets time_data[kPreviousStep],
// time_data[kTimeStep]; run_phase_reset before the first step is left to the test's fixture.

#include "core/run_phase.hpp"
#include "elements/element_energy.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace materialtest {

using Six = std::array<double, 6>;

struct PointState {
    Six strain{};
    Six deps{};
    Six stress{};
    std::vector<double> history;
    std::array<double, 200> parm{};            // slot k at [k - 1]
    std::int32_t failed = 0;                   // failed-point counter of the element
    std::int32_t flag = 0;                     // failure flag of the element
    double g = 0.0, k = 0.0, q = 0.0, d = 0.0; // stiffness accumulators, words 1 to 4
    double volume = 1.0;
    float energy = 0.0f;    // internal energy of the point
    double part_work = 0.0; // the part's booked stress work
};

class PointDriver : public PointState {
  public:
    using Update = std::function<void(PointState&)>;

    PointDriver(std::int32_t history_count, Update update) : update_(std::move(update)) {
        history.assign(static_cast<std::size_t>(history_count), 0.0);
    }

    // Start values of the accumulators before each step (the dispatch table's).
    std::array<double, 4> accumulator_start{};

    // One step with strain increment inc and time step dt.
    void step(const Six& inc, double dt) {
        auto& td = tervane::time_data;
        td[tervane::kPreviousStep] = td[tervane::kTimeStep];
        td[tervane::kTimeStep] = dt;
        td[tervane::kCurrentTime] += dt;
        deps = inc;
        for (int c = 0; c < 6; ++c)
            strain[static_cast<std::size_t>(c)] += inc[static_cast<std::size_t>(c)];
        tervane::internal_energy_increment(stress.data(), deps.data(), &volume, &energy, part_work,
                                           1);
        g = accumulator_start[0];
        k = accumulator_start[1];
        q = accumulator_start[2];
        d = accumulator_start[3];
        failed = 0;
        update_(*this);
        tervane::internal_energy_increment(stress.data(), deps.data(), &volume, &energy, part_work,
                                           1);
    }

    // steps equal steps adding up to total.
    void path(const Six& total, int steps, double dt) {
        Six inc{};
        for (int c = 0; c < 6; ++c)
            inc[static_cast<std::size_t>(c)] = total[static_cast<std::size_t>(c)] / steps;
        for (int n = 0; n < steps; ++n)
            step(inc, dt);
    }

    // Back to zero strain in steps equal steps; the last step lands on zero exactly.
    void unload(int steps, double dt) {
        Six back{};
        for (int c = 0; c < 6; ++c)
            back[static_cast<std::size_t>(c)] = -strain[static_cast<std::size_t>(c)] / steps;
        for (int n = 1; n < steps; ++n)
            step(back, dt);
        for (int c = 0; c < 6; ++c)
            back[static_cast<std::size_t>(c)] = -strain[static_cast<std::size_t>(c)];
        step(back, dt);
    }

  private:
    Update update_;
};

} // namespace materialtest
