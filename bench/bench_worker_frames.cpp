// The worker frame codec at memory speed, and a round trip of a one-real call to a live
// python-worker (started over pipes, unconfined).

#include "python/python_state.hpp"
#include "python/worker_frames.hpp"
#include "python/worker_protocol.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace tervane;

namespace {

// Each iteration builds a payload of 262,144 doubles and reads it back, so it counts 2 x 2 MiB = 4
// MiB; the two names and the count are left out of that figure.
void BM_CallFunctionCodec(benchmark::State& state) {
    const std::vector<double> args(262144, 1.25);
    double sum = 0.0;
    std::vector<double> decoded(args.size());
    for (auto _ : state) {
        const WorkerMessageWriter w =
            workerCallPayload("module", "function", args.data(), args.size());
        WorkerMessageReader r(w.payload());
        std::string module, function;
        std::int32_t n = 0;
        // The reads must follow the order of the fields in the payload. The count n comes before
        // the doubles because it says how many go into decoded, which has room for args.size().
        r.readString(module);
        r.readString(function);
        r.readCount(n);
        r.readDoubles(decoded.data(), static_cast<std::size_t>(n));
        sum += decoded.back();
        benchmark::DoNotOptimize(r.atEnd());
    }
    benchmark::DoNotOptimize(sum);
    // Encoded once and decoded once per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 *
                            static_cast<std::int64_t>(args.size() * 8));
}
BENCHMARK(BM_CallFunctionCodec);

void BM_WorkerRoundTrip(benchmark::State& state) {
    int request[2], response[2];
    // Close-on-exec drops these four descriptors in the worker, while the copies dup2 makes at 0
    // and 1 lack the flag and stay open.
    if (::pipe2(request, O_CLOEXEC) != 0 || ::pipe2(response, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipes");
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(request[0], 0);
        ::dup2(response[1], 1);
        ::execl(TERVANE_PYTHON_WORKER, TERVANE_PYTHON_WORKER, static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and the stdio buffers that
        // the child copied from the benchmark process.
        _exit(127);
    }
    ::close(request[0]);
    ::close(response[1]);
    PythonEngineState& s = python_state();
    s.worker.processId = static_cast<std::uint32_t>(pid);
    s.worker.requestDescriptor = request[1];
    s.worker.responseDescriptor = response[0];
    s.modulesFolderName = "pymodules";
    s.librariesFolderName = "pylibs";
    s.sandboxWorkingDirectory = std::filesystem::current_path();
    s.baseDirectory = s.sandboxWorkingDirectory;
    WorkerFrame entry;
    const std::string code = "def same(x): return x\n";
    // The worker sends a frame of its own first, which has to be taken off the pipe before the
    // answer to request 1 can be read. The chain stops at the first step that fails.
    if (!readFrame(s.worker.responseDescriptor, entry) ||
        workerRequest(1, workerInitPayload()).status != 0 ||
        workerRequest(2, workerAddModulePayload("lib", &code)).status != 0) {
        state.SkipWithError("the worker did not start");
        terminateWorker();
        return;
    }
    double x = 1.0;
    for (auto _ : state) {
        const WorkerResponse r = workerRequest(3, workerCallPayload("lib", "same", &x, 1));
        if (r.status != 0) {
            state.SkipWithError(r.message.c_str());
            break;
        }
        // The module's function returns its argument, so x runs 1, 2, 3 and on, and each request
        // depends on the answer before it.
        x = r.values[0] + 1.0;
    }
    stopWorker();
}
BENCHMARK(BM_WorkerRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace
