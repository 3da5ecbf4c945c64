/*
 * Gives callers a routine that returns at once, touching nothing.
 */
#include "connectors/connector_standins.hpp"

namespace tervane {

void bolt_failure_output() {}

} // namespace tervane
