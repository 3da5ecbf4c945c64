/*
 * Copies the run's energy totals to and from a flat record byte for byte, and clears them to their
 * declared zeros.
 */
#include "solver/energy_account.hpp"

#include <cstring>

namespace tervane {

void energy_account_save(double* record) {
    std::memcpy(record, &energy_account, sizeof(EnergyAccount));
}

void energy_account_restore(const double* record) {
    std::memcpy(static_cast<void*>(&energy_account), record, sizeof(EnergyAccount));
}

void energy_account_reset() {
    energy_account = EnergyAccount{};
}

} // namespace tervane
