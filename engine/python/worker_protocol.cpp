/*
 * Writes a request frame to the worker process, answers the callback frames it sends meanwhile,
 * and returns the decoded response. Failures are not thrown here: they come back as a
 * WorkerResponse whose status is not 0. The descriptors, process id and exit state are shared
 * through python_state().worker. terminateWorker and stopWorker both close the descriptors first,
 * wait for the process, and then reset that state, so later requests are refused until a worker
 * has been started again.
 */
#include "python/worker_protocol.hpp"

#include "python/callbacks.hpp"
#include "python/sandbox_journal.hpp"
#include "python/sandbox_paths.hpp"
#include "python/worker_diagnostics.hpp"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tervane {

namespace {

// Status of the failures found on this side. It lies inside the 0 to 7 that decode_response
// accepts from the worker, so the status alone does not tell whether the worker is still running.
constexpr std::int32_t kFailed = 5;

// The -1 makes a second close harmless, and it is what workerRequest tests to see that no worker
// is connected.
void close_descriptor(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Waits up to ms for the worker to end; true when it has (and is reaped).
bool wait_worker(WorkerProcessState& w, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!w.reaped) {
        int status = 0;
        // WNOHANG gives 0 while the worker still runs, so the loop polls about once a millisecond.
        // The status is looked at before the deadline, so even ms = 0 gets one check.
        const pid_t r = ::waitpid(static_cast<pid_t>(w.processId), &status, WNOHANG);
        if (r == static_cast<pid_t>(w.processId)) {
            w.reaped = true;
            w.waitStatus = status;
            break;
        }
        // An error from waitpid ends the wait as well, with reaped still false.
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void kill_worker(WorkerProcessState& w) {
    // Once the process is reaped the system may give its id to another process, so no signal is
    // sent after that.
    if (!w.reaped) ::kill(static_cast<pid_t>(w.processId), SIGKILL);
}

// Nothing of the worker outlives it, so its journal goes with it.
void forget_process(WorkerProcessState& w) {
    // Both callers close the descriptors and wait for the process before this. A processId of 0
    // then stands for no process.
    removeAclJournal();
    w.processId = 0;
    w.threadId = 0;
    w.reaped = false;
    w.waitStatus = 0;
    w.launchStartTick = 0;
    w.storageKind.clear();
    w.confinement.clear();
}

void fail(WorkerResponse& r, std::string message) {
    // The whole response is replaced, so nothing of a partly decoded one reaches the caller.
    r = WorkerResponse{};
    r.status = kFailed;
    r.message = std::move(message);
}

bool decode_callback(const WorkerFrame& frame, WorkerCallbackRequest& q) {
    // The payload is the id, then three lists, each behind its own count: integers, reals, texts.
    // Bytes left over after the last text make the frame invalid.
    WorkerMessageReader in(frame.payload);
    std::int32_t n = 0;
    if (!in.readInt32(q.callbackId) || q.callbackId < 1 || q.callbackId > 7) return false;
    if (!in.readCount(n)) return false;
    q.integers.resize(static_cast<std::size_t>(n));
    for (std::int32_t& v : q.integers)
        if (!in.readInt32(v)) return false;
    if (!in.readCount(n)) return false;
    q.reals.resize(static_cast<std::size_t>(n));
    if (!in.readDoubles(q.reals.data(), q.reals.size())) return false;
    if (!in.readCount(n)) return false;
    q.texts.resize(static_cast<std::size_t>(n));
    for (std::string& t : q.texts)
        if (!in.readString(t)) return false;
    return in.atEnd();
}

WorkerMessageWriter encode_callback_result(const WorkerCallbackResult& r) {
    // Each field is written whatever the kind, so the layout is the same for all answers; the
    // order has to match the worker's reader.
    WorkerMessageWriter out;
    out.writeInt32(static_cast<std::int32_t>(r.kind));
    out.writeString(r.error);
    out.writeDouble(r.real);
    out.writeInt32(r.integer);
    out.writeString(r.text);
    out.writeInt32(static_cast<std::int32_t>(r.reals.size()));
    out.writeDoubles(r.reals.data(), r.reals.size());
    out.writeInt32(static_cast<std::int32_t>(r.integers.size()));
    for (std::int32_t v : r.integers)
        out.writeInt32(v);
    return out;
}

// The fields of a Response and its structural checks.
bool decode_response(const WorkerFrame& frame, WorkerResponse& r) {
    WorkerMessageReader in(frame.payload);
    std::int32_t n = 0;
    if (!in.readInt32(r.status) || !in.readInt32(r.kind) || !in.readCount(n)) return false;
    r.values.resize(static_cast<std::size_t>(n));
    if (!in.readDoubles(r.values.data(), r.values.size()) || !in.readString(r.message) ||
        !in.readString(r.workingDirectory) || !in.atEnd())
        return false;
    // As unsigned numbers, negative values also fail the upper limit: -1 becomes 4294967295.
    const auto status = static_cast<std::uint32_t>(r.status);
    const auto kind = static_cast<std::uint32_t>(r.kind);
    if (status > 7 || kind > 7) return false;
    const std::size_t count = r.values.size();
    // A failed response may carry a message and a directory, but no kind and no values.
    if (status != 0) return kind == 0 && count == 0;
    // Kind 0 may have one value or none, 1 and 2 have exactly one, 4 has any number and 7 has
    // none. Kinds 3, 5 and 6 pass the range test above and are refused here.
    switch (kind) {
    case 0:
        return count <= 1;
    case 1:
    case 2:
        return count == 1;
    case 4:
        return true;
    case 7:
        return count == 0;
    default:
        return false;
    }
}

// A worker that moved its current directory inside the sandbox moves the base directory of
// later module names with it; one that left the sandbox breaks the exchange.
bool track_working_directory(const WorkerResponse& r) {
    PythonEngineState& s = python_state();
    // Without a sandbox directory there is nothing to check against, and an unchanged directory
    // needs no new check.
    if (s.sandboxWorkingDirectory.empty() || r.workingDirectory == s.baseDirectory.string())
        return true;
    const PathCheckResult c = checkSandboxPath(s.sandboxWorkingDirectory, r.workingDirectory,
                                               SandboxEntryKind::Directory, true);
    if (!c.ok) return false;
    s.baseDirectory = c.path;
    return true;
}

// decode_response checks a response in itself, this checks it against its request. For example,
// kind 1 with one value is well formed, but as the answer to type 1 or 2 it is refused, since
// these allow only a bare success.
bool fits_request(std::int32_t type, const WorkerResponse& r) {
    if (r.status != 0) return r.kind == 0 && r.values.empty();
    if (type == 1 || type == 2) return r.kind == 0 && r.values.empty() && r.message.empty();
    return r.kind == 1 || r.kind == 2 || r.kind == 4 || r.kind == 7;
}

} // namespace

WorkerResponse workerRequest(std::int32_t type, const WorkerMessageWriter& payload) {
    WorkerResponse r;
    WorkerProcessState& w = python_state().worker;
    if (w.requestDescriptor < 0 || w.responseDescriptor < 0) {
        fail(r, "sandboxed Python worker is not running");
        return r;
    }
    if (!writeFrame(w.requestDescriptor, type, payload.payload())) {
        terminateWorker();
        fail(r, "failed to write request to sandboxed Python worker");
        return r;
    }
    // Init alone is given a time limit. The wait only finds out whether a frame arrives; the loop
    // below reads it like any other.
    if (type == static_cast<std::int32_t>(WorkerMessageType::Init)) {
        bool timed_out = false;
        int pipe_error = 0;
        if (!waitForWorkerFrame(timed_out, pipe_error)) {
            // The diagnostics are gathered before terminateWorker, which clears the process id and
            // wait status.
            const std::string exit_text = workerExitDiagnostics();
            const std::string startup = workerStartupDiagnostics(
                "awaiting-sandbox-python-init", static_cast<std::uint32_t>(pipe_error));
            terminateWorker();
            std::string m;
            if (timed_out) {
                m = "sandboxed Python worker did not acknowledge sandbox and Python "
                    "initialization within 5 seconds";
            } else {
                m = "sandboxed Python worker failed while acknowledging sandbox and Python "
                    "initialization";
                if (pipe_error != 0) m += " (IPC pipe error " + std::to_string(pipe_error) + ")";
            }
            fail(r, m + exit_text + startup);
            return r;
        }
    }
    const auto broken = [&] {
        const std::string exit_text = workerExitDiagnostics();
        terminateWorker();
        fail(r, "sandboxed Python worker failed before sending a response to message type " +
                    std::to_string(type) + exit_text);
        return r;
    };
    WorkerFrame frame;
    // Any number of callbacks may come before the response, and each is answered before the next
    // frame is read.
    for (;;) {
        if (!readFrame(w.responseDescriptor, frame)) return broken();
        if (frame.type == static_cast<std::int32_t>(WorkerMessageType::Callback)) {
            WorkerCallbackRequest q;
            if (!decode_callback(frame, q)) return broken();
            const WorkerMessageWriter answer = encode_callback_result(dispatchCallback(q));
            if (!writeFrame(w.requestDescriptor,
                            static_cast<std::int32_t>(WorkerMessageType::CallbackResult),
                            answer.payload()))
                return broken();
            continue;
        }
        if (frame.type != static_cast<std::int32_t>(WorkerMessageType::Response)) return broken();
        r = WorkerResponse{};
        // The directory is followed only after the frame has decoded, and also when the status
        // reports a failure, because the worker may have moved before it failed.
        if (!decode_response(frame, r) || !track_working_directory(r)) return broken();
        break;
    }
    if (!fits_request(type, r)) {
        terminateWorker();
        fail(r, "sandboxed Python worker sent an invalid response schema for message type " +
                    std::to_string(type));
    }
    return r;
}

// May be called with no worker running: closed descriptors and a processId of 0 skip straight to
// the reset.
void terminateWorker() {
    WorkerProcessState& w = python_state().worker;
    close_descriptor(w.requestDescriptor);
    close_descriptor(w.responseDescriptor);
    if (w.processId != 0) {
        kill_worker(w);
        wait_worker(w, 5000);
    }
    forget_process(w);
}

void stopWorker() {
    WorkerProcessState& w = python_state().worker;
    if (w.requestDescriptor >= 0) {
        (void)writeFrame(w.requestDescriptor,
                         static_cast<std::int32_t>(WorkerMessageType::Shutdown), {});
        // Closing the pipe gives the worker an end of input even if the Shutdown frame could not
        // be written, which is why that result is ignored.
        close_descriptor(w.requestDescriptor);
    }
    close_descriptor(w.responseDescriptor);
    if (w.processId != 0) {
        // With the wait after the kill, stopping can take up to about seven seconds.
        if (!wait_worker(w, 2000)) {
            kill_worker(w);
            wait_worker(w, 5000);
        }
    }
    forget_process(w);
}

WorkerMessageWriter workerInitPayload() {
    const PythonEngineState& s = python_state();
    // The order of the fields is the format; the runtime paths come last, behind their count.
    WorkerMessageWriter out;
    out.writeInt32(kWorkerProtocol);
    out.writeString(kWorkerPackage);
    out.writeString(s.programPath);
    out.writeString(s.outputFolder);
    out.writeString(s.modulesFolderName);
    out.writeString(s.librariesFolderName);
    out.writeString(s.sandboxWorkingDirectory.string());
    out.writeInt32(static_cast<std::int32_t>(s.sandboxRuntimePaths.size()));
    for (const auto& p : s.sandboxRuntimePaths)
        out.writeString(p.string());
    return out;
}

WorkerMessageWriter workerAddModulePayload(const std::string& path, const std::string* code) {
    WorkerMessageWriter out;
    out.writeString(path);
    // The flag tells a missing text from an empty one: null sends false and "", an empty module
    // sends true and "".
    out.writeBool(code != nullptr);
    out.writeString(code != nullptr ? *code : std::string());
    return out;
}

WorkerMessageWriter workerCallPayload(const std::string& module, const std::string& function,
                                      const double* args, std::size_t count) {
    WorkerMessageWriter out;
    out.writeString(module);
    out.writeString(function);
    out.writeInt32(static_cast<std::int32_t>(count));
    out.writeDoubles(args, count);
    return out;
}

} // namespace tervane
