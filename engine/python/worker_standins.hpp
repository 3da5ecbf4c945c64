#pragma once
// The sandboxed worker's start, until its confined launch is built: the start fails with its
// message, so no request finds a worker.

#include "python/python_state.hpp"

namespace tervane {

PythonResult startWorker();

} // namespace tervane
