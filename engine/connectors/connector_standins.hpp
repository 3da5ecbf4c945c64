#pragma once
// Bolt failure output is not built yet: the build stops at bolt failure commands, so it has
// nothing to write.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void bolt_failure_output();

} // namespace tervane
