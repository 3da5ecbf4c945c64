// The stress update of an element module: the strain erosion criteria, the stress work before
// and after the material updates, the material blocks through the GPU material registry, and
// the results the host reads back. Every step runs the host update's own per-point bodies, in
// the host update's order, so that a host device gives the host's numbers.
#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "elements/erosion_bodies.hpp"
#include "gpu/element_criteria_bodies.hpp"
#include "gpu/element_energy_bodies.hpp"
#include "gpu/element_processing.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "gpu/host_launch.hpp"
#include "materials/material_update_loop.hpp"
#include "model/feature_counts.hpp"
#include "model/part_reals.hpp"
#include "platform/gpu_runtime.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
#endif

namespace tervane::gpu {

namespace {

bool limit_set(double limit) {
    return limit != 0.0 || std::isnan(limit);
}

// Elastic, Johnson-Cook (and its field variant), the metal model, Zerilli-Armstrong and HSS;
// granular 7, fluid 8 and granular cap 27; creep 24, forming-R 33,
// visco-plastic 32, TRIP 48, both hot formings 54, 56 and Steinberg-Guinan 57 (which always has
// an equation of state); the orthotropic 9 and multilayer
// orthotropic 26; the concretes 21, 34, 51, 59, 60, 61, 69; the ceramics 20, 31, 53, 55, 73,
// Hoek-Brown 42 and glass 47; foam 22 and viscous foam 45; Mooney-Rivlin 28, tissue 30, cable 35,
// both Bergstrom-Boyce forms 40, 63, Hybrix 43, fabric 44, Yeoh 62 and isotropic fabric 67;
// the explosives: Lee-Tarver 46, initiation 68, JWL 71 and HVRB 72.
// The user materials 10 to 17 run the library's device function, then the host's damage step:
// a library whose two functions compute alike gives the host run.
bool whole_runs_match(std::int32_t type) {
    constexpr std::int32_t kTypes[] = {1,  2,  3,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                       20, 21, 22, 24, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
                                       40, 41, 42, 43, 44, 45, 46, 47, 48, 50, 51, 53, 54, 55,
                                       56, 57, 59, 60, 61, 62, 63, 67, 68, 69, 71, 72, 73};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

} // namespace

bool ElementProcessingModule::stressUpdateRuns() const {
    if (!gpuStressUpdate_ || !registry_) return false;
    for (const MaterialBlock& b : blocks_) {
        if (registry_->isSupported(b.materialType) == 0) return false;
        if (b.unreadableCurve != 0 || b.damageFields) return false;
        // The models whose whole runs through the module give the host update's results; the
        // other registered models keep the host update until theirs do.
        if (!whole_runs_match(b.materialType)) return false;
        // The library's device function leaves the element words the host's equation-of-state
        // pass starts from as they were: a user material with one keeps the host update.
        if (b.materialType >= 10 && b.materialType <= 19 && b.eosId > 0) return false;
    }
    return true;
}

void launch_element_criterion(const CriteriaArrays& a, const char* label) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (a.elements > 0) cuda_launch::element_criterion(a);
        check_kernel_launch(label, __FILE__, __LINE__);
        return;
    }
#endif
    host_launch(a.elements, [&](std::uint64_t k) { criteria::element(k, a); });
    platform::host_device_note_launch();
    check_kernel_launch(label, __FILE__, __LINE__);
}

void launch_point_failure(const PointFailureArrays& a) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (a.elements > 0) cuda_launch::point_failure(a);
        check_kernel_launch("kernel_point_failure", __FILE__, __LINE__);
        return;
    }
#endif
    host_launch(a.elements, [&](std::uint64_t k) { criteria::point_failure(k, a); });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_point_failure", __FILE__, __LINE__);
}

// The criteria of one block in the host update's order; a code found here keeps the element
// out of the update, as an element the host criteria erode is. An element already carrying a
// code is not looked at again, so its first code stays.
void ElementProcessingModule::runCriteria(const MaterialBlock& b, bool thermal) {
    CriteriaArrays a;
    a.first = static_cast<std::uint64_t>(b.firstElement);
    a.elements = static_cast<std::uint64_t>(b.elementCount);
    a.points = static_cast<std::int32_t>(P_);
    a.codes = codes_;
    a.strain = strain_;
    a.deps = deps_[current_];
    a.stress = stress_a_;
    const auto run = [&](Criterion c, double limit, std::int32_t code, const char* label) {
        a.criterion = c;
        a.limit = limit;
        a.code = code;
        launch_element_criterion(a, label);
    };
    if (limit_set(b.strainLimit))
        run(Criterion::strain, b.strainLimit, kErodeGeometricStrain, "kernel_strain_erosion");
    if (limit_set(b.volumetricStrainLimit))
        run(Criterion::volumetric, b.volumetricStrainLimit, kErodeVolumetricStrain,
            "kernel_volumetric_strain_erosion");
    // The history criteria read what the models last wrote: the module's history, or the
    // host's temperatures where a thermal solution stages them in and out.
    const std::int32_t plastic = b.variableIndex[4];
    if (limit_set(b.plasticStrainLimit) && plastic >= 0 && history_) {
        a.history = history_ + b.historyOffset;
        a.stride = b.historyPerPoint;
        a.variable = plastic;
        run(Criterion::history, b.plasticStrainLimit, kErodePlasticStrain,
            "kernel_plastic_strain_erosion");
    }
    const std::int32_t temperature = b.variableIndex[3];
    const bool hostTemperature = thermal && hostHistory_ != nullptr;
    if (b.temperatureLimit > 0.0 && temperature >= 0 && (history_ || hostTemperature)) {
        if (hostTemperature && temperature_) {
            // The host's temperatures go up first (the block's update stages the same values
            // in again before its models read them).
            stageTemperatures(b, true);
            const std::uint64_t bp = a.first * P_;
            copy_host_to_device(a.elements * P_, sizeof(double), temperatureStage_ + bp,
                                temperature_ + bp, __FILE__, __LINE__);
            a.history = temperature_ + bp;
            a.stride = 1;
            a.variable = 0;
        } else {
            a.history = history_ + b.historyOffset;
            a.stride = b.historyPerPoint;
            a.variable = temperature;
        }
        run(Criterion::history, b.temperatureLimit, kErodeTemperature,
            "kernel_temperature_erosion");
    }
    // Rigid material is exempt from the strain-increment check.
    if (b.materialType != 4)
        run(Criterion::increment, b.incrementLimit, kErodeStrainIncrement,
            "kernel_increment_erosion");
    const std::int32_t damage = b.variableIndex[0];
    if (b.damageLimit > 0.0 && damage >= 0 && history_) {
        a.history = history_ + b.historyOffset;
        a.stride = b.historyPerPoint;
        a.variable = damage;
        run(Criterion::history, b.damageLimit, kErodeDamage, "kernel_damage_erosion");
    }
    // An element out of the computation holds no stress.
    run(Criterion::clear, 0.0, 0, "kernel_clear_stress");
}

// Before the updates: each point of an element in the computation books the work of its old
// stress into its energy and keeps it (work column 5). After them: the new stress's work, and
// the element's work summed point after point, old before new, as the host loop sums it. A
// point whose xx stress or increment is NaN books nothing (its kept value is 0, which leaves
// a sum as it is).
void ElementProcessingModule::accumulateEnergy(bool after) {
    if (!energyEnabled_) {
        energyEnabled_ = true;
        return;
    }
    forces_.start(0);
    StressWorkArrays a;
    a.elements = E_;
    a.points = P_;
    a.after = after;
    a.stress = stress_a_;
    a.deps = deps_[current_];
    a.volume = volume_;
    a.codes = after ? codesBeforeDevice_ : codes_;
    a.rigid = rigid_;
    a.energy = energy_;
    a.before = work_ + 5 * S_;
    a.sums = elementWork_;
    a.oldFirst = eosAfter_;
    launch_element_energy(a);
    forces_.stop(0);
}

void ElementProcessingModule::stageTemperatures(const MaterialBlock& b, bool gather) {
    const std::int32_t j = b.variableIndex[3];
    if (j < 0 || hostHistory_ == nullptr) return;
    const std::uint64_t bp = static_cast<std::uint64_t>(b.firstElement) * P_;
    const std::uint64_t n = static_cast<std::uint64_t>(b.elementCount) * P_;
    double* const h = hostHistory_ + firstHistory_ + b.historyOffset + j;
    const auto H = static_cast<std::uint64_t>(b.historyPerPoint);
    for (std::uint64_t p = 0; p < n; ++p) {
        if (gather)
            temperatureStage_[bp + p] = h[p * H];
        else
            h[p * H] = temperatureStage_[bp + p];
    }
}

void ElementProcessingModule::runMaterialBlock(const StressParam& s, const MaterialBlock& b) {
    const std::uint64_t be = static_cast<std::uint64_t>(b.firstElement);
    const std::uint64_t bp = be * P_;
    MatArray a;
    a.param_block = s.materialParameters + 200 * static_cast<std::int64_t>(b.materialIndex);
    a.eos_param_block = s.eosParameters ? s.eosParameters + b.eosOffset : nullptr;
    a.point_failed = pointFlags_ + bp;
    a.element_status = codes_ + be;
    a.curve_records = curveRecords_;
    a.curve_pairs = curveData_;
    a.point_rate = work_ + bp;
    a.strain = strain_ + 6 * bp;
    a.point_rate_2 = work_ + bp;
    a.strain_increment = deps_[current_] + 6 * bp;
    a.strain_increment_prev = deps_[current_ ^ 1] + 6 * bp;
    a.stress = stress_a_ + 6 * bp;
    a.point_data_17 = inivol_ + bp;
    a.point_data_16 = volume_ + bp;
    a.history = history_ ? history_ + b.historyOffset : nullptr;
    a.eos_pressure = eosData_ ? eosData_ + bp : nullptr;
    a.fmat = fmat_ + bp;
    a.rmat = rmat_ + 9 * bp;
    a.umat = umat_ + 6 * bp;
    a.element_scalar = esize_ + be;
    a.stiffness_record = elementData_ ? elementData_ + 6 * be : nullptr;
    a.shear_stiffness = work_ + S_ + bp;
    a.bulk_stiffness = work_ + 2 * S_ + bp;
    a.stiffness_3 = work_ + 3 * S_ + bp;
    a.stiffness_2 = work_ + 4 * S_ + bp;
    a.point_temperature = temperature_ + bp;
    a.point_float = smoothedPressure_ + bp;
    a.damage_out = damage_ + bp;
    a.plastic_strain_out = plasticStrain_ + bp;
    MatParam p;
    std::memcpy(&p.properties, b.properties, sizeof(p.properties));
    p.thermal_step = s.thermalActive;
    p.damage_output = s.damageOutput;
    p.eos_id = b.eosId;
    p.hist_damage = b.variableIndex[0];
    p.hist_damage_a = b.variableIndex[1];
    p.hist_damage_b = b.variableIndex[2];
    p.hist_temperature = b.variableIndex[3];
    p.hist_plastic_strain = b.variableIndex[4];
    p.history_count = b.historyPerPoint;
    p.points_per_element = P_;
    p.element_count = static_cast<std::uint64_t>(b.elementCount);
    p.solid_family = family_;
    p.point_count = static_cast<std::uint64_t>(b.elementCount) * P_;
    // Component c of a point's F lies c strides on in the module's component-major arrays.
    p.soa_stride = stride_;
    p.dt_prev = s.previousTimeStep;
    p.dt = s.timeStep;
    p.time = s.time;
    p.module_option = buffers_.modelOption;
    p.thermal_enabled = true;
    if (s.thermalActive != 0 && b.variableIndex[3] >= 0)
        copy_host_to_device(p.point_count, sizeof(double), temperatureStage_ + bp,
                            temperature_ + bp, __FILE__, __LINE__);
    const auto n = static_cast<std::uint64_t>(b.elementCount);
    registry_->run(b.materialType, &a, &p, nullptr);
    // The device marks an element its failed points put out with code 4; the host update
    // gives it flag 1 (failed by its points, handed over but not listed), so it does so here.
    PointFailureArrays f;
    f.first = be;
    f.elements = n;
    f.points = P_;
    f.materialFailure = kErodeMaterialFailure;
    f.handedOver = 1;
    f.before = codesBeforeDevice_;
    f.flags = pointFlags_;
    f.codes = codes_;
    launch_point_failure(f);
}

void ElementProcessingModule::downloadBlockResults(const StressParam& s, const MaterialBlock& b) {
    const std::uint64_t be = static_cast<std::uint64_t>(b.firstElement);
    const std::uint64_t bp = be * P_;
    const auto n = static_cast<std::uint64_t>(b.elementCount);
    if ((b.properties[0] != 0 || b.eosId > 0) && elementData_ && s.stiffness)
        copy_device_to_host(6 * n, sizeof(double), elementData_ + 6 * be, s.stiffness + 6 * be,
                            __FILE__, __LINE__);
    if (b.materialType != 7 && s.elementFail)
        copy_device_to_host(n, sizeof(std::int32_t), codes_ + be, s.elementFail + be, __FILE__,
                            __LINE__);
    if (s.damageOutput != 0 && s.damage)
        copy_device_to_host(n * P_, sizeof(float), damage_ + bp, s.damage + bp, __FILE__, __LINE__);
    if (s.thermalActive != 0 && b.variableIndex[3] >= 0)
        copy_device_to_host(n * P_, sizeof(double), temperature_ + bp, temperatureStage_ + bp,
                            __FILE__, __LINE__);
}

bool ElementProcessingModule::runStressUpdate(const StressParam& s) {
    if (!allocated_ || !record_.hasArrays() || E_ == 0 || allRigid_) return true;
    if (!stressUpdateRuns()) return false;
    if (!groupsChecked_) {
        // The update runs here from now on: a group whose damage type no device kernel has
        // stops the run, naming its material.
        for (const MaterialBlock& b : blocks_)
            if (s.materialParameters != nullptr && b.materialIndex >= 0)
                gpu_material_group_check(b.materialType,
                                         s.materialParameters +
                                             200 * static_cast<std::int64_t>(b.materialIndex),
                                         b.materialId);
        groupsChecked_ = true;
    }
    if (bound_) set_device(device_.deviceIndex);
    // The criteria of all blocks first: each reads only its own elements' strains, increments
    // and history, which no other block's update changes, so this is the host's block-by-block
    // order.
    for (const MaterialBlock& b : blocks_)
        runCriteria(b, s.thermalActive != 0);
    accumulateEnergy(false);
    updateEosEnergy(s, true);
    // The codes the updates start from: an element put out by its points during them still
    // books the work of its new stress, as in the host update.
    copy_device_to_device(E_, sizeof(std::int32_t), codes_, codesBeforeDevice_, __FILE__,
                          __LINE__);
    stress_.start(0);
    for (const MaterialBlock& b : blocks_) {
        if (s.thermalActive != 0) stageTemperatures(b, true);
        runMaterialBlock(s, b);
        downloadBlockResults(s, b);
        if (s.thermalActive != 0) stageTemperatures(b, false);
    }
    stress_.stop(0);
    accumulateEnergy(true);
    updateEosEnergy(s, false);
    // The snapshot the force phase's host copies read.
    copy_device_to_device(6 * S_, sizeof(double), stress_a_, work_ + 6 * S_, __FILE__, __LINE__);
    exit_on_gpu_error();
    return true;
}

void ElementProcessingModule::addStressWork(double* partReals) const {
    if (!elementWork_ || partHost_.size() != E_ || partReals == nullptr) return;
    std::vector<double> work(E_);
    if (E_ > 0)
        copy_device_to_host(E_, sizeof(double), elementWork_, work.data(), __FILE__, __LINE__);
    for (std::uint64_t e = 0; e < E_; ++e) {
        const std::int32_t part = partHost_[e];
        if (part < 1) continue;
        part_reals(partReals, part)[PartReal::internal_work] += work[e];
    }
}

} // namespace tervane::gpu
