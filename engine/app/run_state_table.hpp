#pragma once
// The one table of the run state (core/run_state_registry.hpp): every module variable that a
// later cycle reads, in the order of the continuation database's real and integer records.
// It lives here, at the top, because it names the variables of every layer.

#include "core/run_state_registry.hpp"

#include <span>

namespace tervane {

std::span<const RunStateEntry> run_state_entries();

} // namespace tervane
