// The equation-of-state energy of an element module's points, around its material updates, as
// the host update's correction runs around its groups: the module keeps the pressure and energy
// planes the groups' equation-of-state passes read and write, and hands both back to the
// family's planes after each update, where the energy sums and the state files read them.
#include "core/gpu_api.hpp"
#include "gpu/element_processing.hpp"
#include "gpu/gpu_material_steps.hpp"
#include "model/element_types.hpp"

#include <algorithm>

namespace tervane::gpu {

void ElementProcessingModule::updateEosEnergy(const StressParam& s, bool before) {
    if (!hasEos_ || eosData_ == nullptr || S_ == 0) return;
    // The family's planes (pressure, then energy, each of the family's point count); the stress
    // parameters reach them unsliced, so this module's points start at its first element.
    const std::uint64_t familyPoints =
        static_cast<std::uint64_t>(std::max(element_count(static_cast<std::int32_t>(family_)), 0)) *
        P_;
    const std::uint64_t first = record_.firstElement * P_;
    const bool exchange = s.eosData != nullptr && first + S_ <= familyPoints;
    if (before && exchange && !eosLoaded_) {
        // The planes the host holds (0 at the start, a continued run's from its state).
        copy_host_to_device(S_, sizeof(double), s.eosData + first, eosData_, __FILE__, __LINE__);
        copy_host_to_device(S_, sizeof(double), s.eosData + familyPoints + first,
                            eosData_ + stride_, __FILE__, __LINE__);
        eosLoaded_ = true;
    }
    // Work column 0 takes the volume changes.
    launch_update_eos(deps_[current_], work_, volume_, eosData_, stride_, before ? 1u : 0u, S_);
    if (!before && exchange) {
        copy_device_to_host(S_, sizeof(double), eosData_, s.eosData + first, __FILE__, __LINE__);
        copy_device_to_host(S_, sizeof(double), eosData_ + stride_,
                            s.eosData + familyPoints + first, __FILE__, __LINE__);
    }
}

} // namespace tervane::gpu
