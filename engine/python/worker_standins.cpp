/*
 * Refuses each worker start with a fixed message, launching nothing.
 */
#include "python/worker_standins.hpp"

namespace tervane {

PythonResult startWorker() {
    return PythonResult::failure("sandboxed Python worker is not available in this build");
}

} // namespace tervane
