#include "python/worker_standins.hpp"

namespace tervane {

PythonResult startWorker() {
    return PythonResult::failure("sandboxed Python worker is not available in this build");
}

WorkerResponse workerRequest(std::int32_t, const std::string&, const std::string&,
                             const std::vector<double>&) {
    WorkerResponse r;
    r.status = 5;
    r.message = "sandboxed Python worker is not running";
    return r;
}

void stopWorker() {}

} // namespace tervane
