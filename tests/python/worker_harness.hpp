#pragma once
// Starts a worker over two pipes, unconfined, as the engine's child, and records it in the
// engine's worker state: the built python-worker, any other program, or a function run in a
// forked child that plays a worker.

#include "python/python_state.hpp"
#include "python/worker_frames.hpp"
#include "python/worker_protocol.hpp"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace tervane::testing {

// The child gets in (frames from the engine) and out (frames to the engine).
using FakeWorker = std::function<void(int in, int out)>;

inline void start_worker_child(const std::vector<std::string>& argv, const FakeWorker& body) {
    int request[2], response[2];
    if (::pipe2(request, O_CLOEXEC) != 0 || ::pipe2(response, O_CLOEXEC) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (body) {
            ::close(request[1]);
            ::close(response[0]);
            body(request[0], response[1]);
            _exit(0);
        }
        ::dup2(request[0], 0);
        ::dup2(response[1], 1);
        // As under the real launch, what the worker writes on its error stream is dropped.
        const int null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd >= 0) ::dup2(null_fd, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        _exit(127);
    }
    ::close(request[0]);
    ::close(response[1]);
    WorkerProcessState& w = python_state().worker;
    w.processId = static_cast<std::uint32_t>(pid);
    w.reaped = false;
    w.requestDescriptor = request[1];
    w.responseDescriptor = response[0];
}

inline void start_program(const std::string& exe) {
    start_worker_child({exe}, {});
}

inline void start_fake(const FakeWorker& body) {
    start_worker_child({}, body);
}

// The built worker, past its entry frame; false when the entry was not the expected one.
inline bool start_python_worker() {
    start_program(TERVANE_PYTHON_WORKER);
    WorkerFrame f;
    if (!readFrame(python_state().worker.responseDescriptor, f)) return false;
    WorkerMessageReader in(f.payload);
    std::int32_t protocol = 0;
    std::string package;
    return f.type == 5 && in.readInt32(protocol) && in.readString(package) && in.atEnd() &&
           protocol == 1 && package == "11.0.2";
}

// A fake worker's response frame.
inline void send_response(int out, std::int32_t status, std::int32_t kind,
                          const std::vector<double>& values, const std::string& message,
                          const std::string& cwd = {}) {
    WorkerMessageWriter w;
    w.writeInt32(status);
    w.writeInt32(kind);
    w.writeInt32(static_cast<std::int32_t>(values.size()));
    for (double v : values)
        w.writeDouble(v);
    w.writeString(message);
    w.writeString(cwd);
    writeFrame(out, 100, w.payload());
}

} // namespace tervane::testing
