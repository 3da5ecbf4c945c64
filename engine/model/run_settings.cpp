#include "model/run_settings.hpp"

namespace tervane {

RunSettings run_settings;

void run_settings_reset() { run_settings = RunSettings{}; }

} // namespace tervane
