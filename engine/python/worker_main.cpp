// python-worker: the sandboxed Python worker, started by the engine beside which it lies.

#include "python/worker_program.hpp"

int main() {
    return tervane::pythonWorkerMain();
}
