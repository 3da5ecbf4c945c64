// The element module's data exchange with the host by quantity code: the module's share of a
// family's per-point or per-element quantity copied to (or from) its place in the family's host
// array. The fetched marks keep a quantity from being copied twice between two strains phases.
#include "core/gpu_api.hpp"
#include "gpu/element_energy_sums.hpp"
#include "gpu/element_processing.hpp"
#include "gpu/gpu_material_steps.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/vector_operations.hpp"
#include "platform/gpu_runtime.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
#endif

namespace tervane::gpu {

namespace {

// Device array and reals per point of the point quantities that are copied as they are.
struct PointQuantity {
    // Null when the code names no quantity that can be copied as it is.
    const double* array;
    std::uint64_t perPoint;
};

} // namespace

// Overwrites sums[e] with the tree-ordered sum of the p energies from e * p on, so a repeated call
// does not accumulate.
void launch_sum_energy(const float* energy, float* sums, std::uint64_t elements,
                       std::uint64_t p) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (elements > 0) cuda_launch::sum_energy(energy, sums, elements, p);
        check_kernel_launch("kernel_sum_energy", __FILE__, __LINE__);
        return;
    }
#endif
    host_launch(elements, [&](std::uint64_t e) { element_energy_item(e, energy, sums, p); });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_sum_energy", __FILE__, __LINE__);
}

void ElementProcessingModule::sumElementEnergies() {
    launch_sum_energy(energy_, elementEnergy_, E_, P_);
}

// Takes the temperatures out of the host's history array, block by block, for blocks that have a
// temperature variable. They are packed one per point in the stage so that a single copy per block
// moves them, and that copy must come before the launch that reads temperature_.
void ElementProcessingModule::uploadTemperature(const double* hostHistory) {
    if (!temperature_ || !history_ || !temperatureStage_) return;
    for (const MaterialBlock& b : blocks_) {
        const std::int32_t j = b.variableIndex[3];
        if (j == -1) continue;
        const std::uint64_t first = static_cast<std::uint64_t>(b.firstElement) * P_;
        const std::uint64_t n = static_cast<std::uint64_t>(b.elementCount) * P_;
        // With historyOffset 100, j = 2 and 5 values per point, point 3 is read 100 + 2 + 15 = 117
        // entries after firstHistory_. The device history starts at the module's own first value,
        // so the launch below leaves firstHistory_ out.
        for (std::uint64_t p = 0; p < n; ++p)
            temperatureStage_[first + p] =
                hostHistory[firstHistory_ + j + b.historyOffset +
                            static_cast<std::int64_t>(p) * b.historyPerPoint];
        copy_host_to_device(n, sizeof(double), temperatureStage_ + first, temperature_ + first,
                            __FILE__, __LINE__);
        launch_mat_modify_hist(temperature_ + first, history_ + b.historyOffset, b.historyPerPoint,
                               j, n, nullptr);
    }
}

// Copies one element's values, with element counted from the module's first element and not the
// family's. The fetched marks are neither read nor set, so every call copies afresh. The caller's
// buffer needs room for 9, 6 or 1 values per point, depending on the code; an unlisted code leaves
// it untouched.
void ElementProcessingModule::getElementValue(std::int32_t code, std::uint64_t element,
                                              double* values) {
    if (E_ == 0 || !allocated_ || !record_.hasArrays() || element >= E_ || !values) return;
    if (bound_) set_device(device_.deviceIndex);
    const auto pick = [&]() -> PointQuantity {
        switch (code) {
        case 1:
            return {rmat_, 9};
        case 4:
            return {umat_, 6};
        case 5:
            return {uinvPrev_, 6};
        case 6:
            // stressOnHost_, when set, is the stress in use and takes precedence over stress_a_.
            return {stressOnHost_ ? stressOnHost_ : stress_a_, 6};
        case 7:
            return {strain_, 6};
        case 8:
            return {deps_[current_], 6};
        default:
            return {nullptr, 0};
        }
    };
    const PointQuantity q = pick();
    if (q.array) {
        copy_device_to_host(P_ * q.perPoint, sizeof(double), q.array + element * P_ * q.perPoint,
                            values, __FILE__, __LINE__);
    } else if (code == 11 && plasticStrain_) {
        // The plastic strain is kept in 4-byte reals, so it passes through elementValues_ and is
        // widened there.
        copy_device_to_host(P_, sizeof(float), plasticStrain_ + element * P_, elementValues_,
                            __FILE__, __LINE__);
        for (std::uint64_t k = 0; k < P_; ++k)
            values[k] = static_cast<double>(elementValues_[k]);
    }
    exit_on_gpu_error();
}

// Fills this module's part of a family-wide host array and then marks the code as fetched. A
// second call with the same code returns at once until a set call clears the mark, so code that
// changes device data must see that the mark is cleared before the host can get the new values.
void ElementProcessingModule::getElementData(std::int32_t code, double* host) {
    if (allRigid_ || E_ == 0 || !allocated_ || !record_.hasArrays() || !host || code < 0) return;
    // Marks exist for codes 0 to 18; the range test keeps a higher code from indexing past them.
    if (code <= 18 && fetched_[static_cast<std::size_t>(code)] == 1) return;
    // Without the GPU stress update the history has no device copy: nothing to fetch.
    if (code == 9 && (H_ == 0 || !history_)) return;
    if (bound_) set_device(device_.deviceIndex);
    // The first point of the module within the family. With firstElement 10 and 8 points per
    // element it is 80, so a quantity of 6 reals per point lands at host + 480.
    const std::uint64_t first = record_.firstElement * P_;
    const auto fetch = [&](const double* src, std::uint64_t perPoint) {
        // Just the module's own range is pinned, not the family's whole array.
        pin_host_memory(host + first * perPoint, S_ * perPoint, sizeof(double), __FILE__, __LINE__);
        copy_device_to_host(S_ * perPoint, sizeof(double), src, host + first * perPoint, __FILE__,
                            __LINE__);
    };
    const int maxGrid = max_grid_dim_x();
    switch (code) {
    case 1:
        fetch(rmat_, 9);
        break;
    case 2: {
        double* buffer = separateFmatBuffer_ ? fmatElement_ : work_;
        // fmat_ holds one plane per component, stride_ apart, while the host wants the nine
        // components of a point side by side. The flag saves repeating the reorder while the
        // buffer still holds its result.
        if (!fmatReordered_) {
            launch_reorder_from_stride(fmat_, buffer, 9, 0, static_cast<int>(stride_), maxGrid, S_,
                                       nullptr);
            fmatReordered_ = true;
        }
        fetch(buffer, 9);
        break;
    }
    case 4:
        fetch(umat_, 6);
        break;
    case 5:
        fetch(uinvPrev_, 6);
        break;
    case 6:
        // Stresses the forces read in place are the host's own: only another array takes a
        // copy.
        if (!stressOnHost_)
            fetch(stress_a_, 6);
        else if (stressOnHost_ != host + 6 * first)
            fetch(stressOnHost_, 6);
        break;
    case 7:
        fetch(strain_, 6);
        break;
    case 8:
        fetch(deps_[current_], 6);
        break;
    case 9:
        // Blocks differ in history values per point, so the place in the host array comes from
        // firstHistory_ and the length from H_ instead of a fixed width per point.
        pin_host_memory(host + firstHistory_, H_, sizeof(double), __FILE__, __LINE__);
        copy_device_to_host(H_, sizeof(double), history_, host + firstHistory_, __FILE__, __LINE__);
        break;
    case 15: {
        // The inverse Jacobians are stored in planes too, with 3 * nxi_ reals per point, and are
        // gathered point by point in work_, overwriting what it held.
        const auto g = static_cast<std::uint64_t>(3 * nxi_);
        launch_reorder_from_stride(inverse_, work_, static_cast<int>(g), 0,
                                   static_cast<int>(stride_), maxGrid, S_, nullptr);
        fetch(work_, g);
        break;
    }
    default:
        break;
    }
    if (code <= 18) fetched_[static_cast<std::size_t>(code)] = 1;
    exit_on_gpu_error();
}

// The 4-byte counterpart of getElementData, sharing its fetched marks. Code 10 gives one value per
// element and the other two give one per point.
void ElementProcessingModule::getElementDataFloat(std::int32_t code, float* host) {
    if (E_ == 0 || !allocated_ || !record_.hasArrays() || !host || code < 0) return;
    if (code <= 18 && fetched_[static_cast<std::size_t>(code)] == 1) return;
    if (bound_) set_device(device_.deviceIndex);
    const std::uint64_t first = record_.firstElement * P_;
    const auto fetch = [&](const float* src, std::uint64_t count, std::uint64_t at) {
        pin_host_memory(host + at, count, sizeof(float), __FILE__, __LINE__);
        copy_device_to_host(count, sizeof(float), src, host + at, __FILE__, __LINE__);
    };
    switch (code) {
    case 10:
        sumElementEnergies();
        // Placed by element number, not by point number, as there is one sum per element.
        fetch(elementEnergy_, E_, record_.firstElement);
        // The clear has to follow the fetch, or the host would receive zeros.
        device_memset(0, E_, sizeof(float), elementEnergy_, __FILE__, __LINE__);
        break;
    case 12:
        // Without a damage array the host's values stay as they are.
        if (damage_) fetch(damage_, S_, first);
        break;
    case 13:
        fetch(energy_, S_, first);
        break;
    default:
        break;
    }
    if (code <= 18) fetched_[static_cast<std::size_t>(code)] = 1;
    exit_on_gpu_error();
}

// Loads the module's part of a family-wide host array onto the device and clears the code's
// fetched mark, so that the next get copies again.
void ElementProcessingModule::setElementData(std::int32_t code, const double* host) {
    if (E_ == 0 || !allocated_ || !record_.hasArrays() || !host || code < 0) return;
    if (bound_) set_device(device_.deviceIndex);
    const std::uint64_t first = record_.firstElement * P_;
    const auto upload = [&](double* dst, std::uint64_t perPoint) {
        copy_host_to_device(S_ * perPoint, sizeof(double), host + first * perPoint, dst, __FILE__,
                            __LINE__);
    };
    // Turns nine side-by-side components per point into nine planes: component 1 of point 2 goes
    // from src[19] to transposeF_[stride_ + 2]. The planes would overlap if stride_ were less than
    // S_. The copy takes whole planes, including any entries past S_.
    const auto transposed = [&](double* dst) {
        const double* src = host + 9 * first;
        for (std::uint64_t s = 0; s < S_; ++s)
            for (std::uint64_t j = 0; j < 9; ++j)
                transposeF_[j * stride_ + s] = src[9 * s + j];
        copy_host_to_device(9 * stride_, sizeof(double), transposeF_, dst, __FILE__, __LINE__);
    };
    switch (code) {
    case 1:
        upload(rmat_, 9);
        break;
    case 2:
        transposed(fmat_);
        break;
    case 3:
        transposed(fmat0_);
        hasInitialF_ = true;
        break;
    case 4:
        upload(umat_, 6);
        break;
    case 5:
        // Both the previous and the new array take the host's values, so they agree whichever is
        // read next.
        upload(uinvPrev_, 6);
        upload(uinvNew_, 6);
        break;
    case 6:
        upload(stress_a_, 6);
        // Without this reset, the get calls would go on reading the stress from the other array
        // instead of the values just uploaded.
        stressOnHost_ = nullptr;
        break;
    case 7:
        upload(strain_, 6);
        break;
    case 8:
        upload(deps_[current_], 6);
        break;
    case 9:
        if (H_ > 0 && history_)
            copy_host_to_device(H_, sizeof(double), host + firstHistory_, history_, __FILE__,
                                __LINE__);
        break;
    case 14:
        // Here host is the history array, from which the temperatures are picked, and not an array
        // of temperatures.
        uploadTemperature(host);
        break;
    case 16:
        upload(volume_, 1);
        break;
    case 17:
        upload(inivol_, 1);
        break;
    default:
        break;
    }
    if (code <= 18) fetched_[static_cast<std::size_t>(code)] = 0;
    exit_on_gpu_error();
}

// Accepts the per-point damage (12) and energy (13); another code copies nothing. Element sums
// cannot be set, as they are formed from the point energies when code 10 is fetched.
void ElementProcessingModule::setElementDataFloat(std::int32_t code, const float* host) {
    if (E_ == 0 || !allocated_ || !record_.hasArrays() || !host || code < 0) return;
    if (bound_) set_device(device_.deviceIndex);
    const std::uint64_t first = record_.firstElement * P_;
    if (code == 12 && damage_)
        copy_host_to_device(S_, sizeof(float), host + first, damage_, __FILE__, __LINE__);
    if (code == 13)
        copy_host_to_device(S_, sizeof(float), host + first, energy_, __FILE__, __LINE__);
    if (code <= 18) fetched_[static_cast<std::size_t>(code)] = 0;
    exit_on_gpu_error();
}

} // namespace tervane::gpu
