#pragma once
// The sandboxed worker's start, request and stop, until the worker process is built: the start
// fails with its message and no request finds a worker.

#include "python/python_state.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tervane {

struct WorkerResponse {
    std::int32_t status = 0;
    std::int32_t kind = 0;
    std::vector<double> values;
    std::string message;
};

PythonResult startWorker();
// A request of the given type with the module, function and arguments of a call.
WorkerResponse workerRequest(std::int32_t type, const std::string& module,
                             const std::string& function, const std::vector<double>& args);
void stopWorker();

} // namespace tervane
