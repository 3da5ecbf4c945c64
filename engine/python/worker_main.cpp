// python-worker: the sandboxed Python worker, started by the engine beside which it lies.

#include "python/python_reader.hpp"
#include "python/worker_program.hpp"

int main(int argc, char** argv) {
    // The engine starts the worker by its full path; on the worker's own root no /proc tells.
    if (argc > 0 && argv[0] != nullptr && argv[0][0] == '/') tervane::setProgramFilePath(argv[0]);
    return tervane::pythonWorkerMain();
}
