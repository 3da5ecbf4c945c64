#pragma once
// The engine's end of the conversation with the sandboxed worker: one request at a time, the
// worker's callbacks into solver data answered while it works, and one response that is
// checked for its structure and against the request before the caller sees it. Any failure of
// the exchange tears the worker down; a failure that the worker reports leaves it running.

#include "python/python_state.hpp"
#include "python/worker_frames.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tervane {

struct WorkerResponse {
    std::int32_t status = 0;
    std::int32_t kind = 0;
    std::vector<double> values;
    std::string message;
    std::string workingDirectory;
};

WorkerResponse workerRequest(std::int32_t type, const WorkerMessageWriter& payload);
// Shutdown, then up to two seconds for the worker to end before it is killed.
void stopWorker();
// Forced tear-down: the pipes closed, the worker killed and reaped.
void terminateWorker();

// Payloads of the requests, from the engine state.
WorkerMessageWriter workerInitPayload();
// code == nullptr: the worker reads the module file itself.
WorkerMessageWriter workerAddModulePayload(const std::string& path, const std::string* code);
WorkerMessageWriter workerCallPayload(const std::string& module, const std::string& function,
                                      const double* args, std::size_t count);

} // namespace tervane
