// The engine's conversation with the sandboxed worker: the built python-worker started over
// pipes, and forked children playing workers that misbehave in the ways the engine must
// survive and explain.

#include "model/curve_fixture.hpp"

#include "functions/python_functions.hpp"
#include "input/keyword_reader.hpp"
#include "input/prepass.hpp"
#include "model/curve_input.hpp"
#include "model/grid_maps.hpp"
#include "model/paths.hpp"
#include "model/tables.hpp"
#include "python/python_modes.hpp"
#include "python/worker_diagnostics.hpp"
#include "python/worker_harness.hpp"
#include "python/worker_protocol.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/wait.h>

using namespace tervane;
using namespace tervane::testing;
namespace fs = std::filesystem;

namespace {

// Gives each test an engine with the curves deck loaded and the interpreter set to sandboxed mode,
// with its folders pointing at a temporary directory. A test then starts its own worker, real or
// fake, and talks to it through workerRequest, which uses the worker recorded in python_state().
// The loaded curves are what the callback tests evaluate on both sides. TearDown terminates any
// worker left over before the interpreter is finalized.
class Worker : public modeltest::CurveFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        new_parser_enabled = 0;
        function_services_install();
        ::testing::internal::CaptureStdout();
        // Standard output is captured around the reading of the deck, so what the reader prints
        // stays out of the test's output.
        input_prepass({std::string(TERVANE_TEST_DECKS) + "/curves/curves.k"});
        input_read_keywords();
        ::testing::internal::GetCapturedStdout();
        data_phase = 1;
        table_source_switch = 0;
        maps_setup();
        tables_setup();
        paths_setup();
        curves_setup();
        py_init_(TERVANE_EXE, dir.str(), dir.str(), kPythonSandboxed);
        // Canonical because start() compares it as text with the directory the worker reports,
        // where a symbolic link in the temporary path would show as a difference.
        wd = fs::canonical(dir.path());
        python_state().sandboxWorkingDirectory = wd;
        python_state().baseDirectory = wd;
        python_state().outputFolder = wd.string();
    }
    void TearDown() override {
        // Some fakes sit in pause() and answer nothing, so the worker is terminated before the
        // interpreter is finalized.
        terminateWorker();
        py_finalize_();
        CurveFixture::TearDown();
    }

    // The built worker, initialised.
    void start() {
        // ASSERT_ macros need a void function and leave just this one, so the calling test goes on
        // after a failed start.
        ASSERT_TRUE(start_python_worker());
        const WorkerResponse r = workerRequest(1, workerInitPayload());
        ASSERT_EQ(r.status, 0) << r.message;
        EXPECT_EQ(r.workingDirectory, wd.string());
    }
    // Passing the text makes the module from source. A null pointer in its place, as the module
    // file test does, makes the name a path to import.
    static WorkerResponse code(const std::string& name, const std::string& text) {
        return workerRequest(2, workerAddModulePayload(name, &text));
    }
    static WorkerResponse call(const std::string& module, const std::string& function,
                               std::vector<double> args) {
        return workerRequest(3, workerCallPayload(module, function, args.data(), args.size()));
    }
    // The request descriptor is -1 whenever no worker is attached, so its sign tells whether a
    // request can be sent. The status of a response does not tell this: status 5 occurs with the
    // worker alive and with it gone.
    static bool running() { return python_state().worker.requestDescriptor >= 0; }

    TempDir dir;
    fs::path wd;
};

} // namespace

TEST_F(Worker, CodeBlocksModuleFilesAndCallbacks) {
    start();
    // One module covers a number, a list, a Python error, a callback that succeeds and one that
    // fails, so the calls below share a single worker and also show that it survives each error.
    ASSERT_EQ(code("lib", "def twice(x): return 2*x\n"
                          "def pair(x): return [x, 1]\n"
                          "def bad(x): return 1 / 0\n"
                          "def ramp(x): return tervane.curve(7, x)\n"
                          "def missing(x): return tervane.curve(99, x)\n")
                  .status,
              0);
    WorkerResponse r = call("lib", "twice", {21.0});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.values, std::vector<double>{42.0});
    EXPECT_EQ(r.message, "");

    r = call("lib", "pair", {3.0});
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(r.kind, 4);
    EXPECT_EQ(r.values, (std::vector<double>{3.0, 1.0}));

    r = call("lib", "ramp", {0.5});
    EXPECT_EQ(r.status, 0) << r.message;
    ASSERT_EQ(r.values.size(), 1u);
    // Exact equality is intended: the worker's callback and this direct call evaluate the same
    // curve at 0.5, and the result crosses the pipe as a double without going through text.
    EXPECT_EQ(r.values[0], curve_value_in_context(curve_index(7, 0), 0.5, 0, 0, 0, 0, 0));

    // A failed callback raises in the worker; the worker goes on.
    r = call("lib", "missing", {0.5});
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.message.find("PermissionError"), std::string::npos) << r.message;
    r = call("lib", "bad", {1.0});
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.message.find("ZeroDivisionError"), std::string::npos) << r.message;
    r = call("lib", "nope", {1.0});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.kind, 0);
    EXPECT_NE(r.message.find("has no attribute 'nope'"), std::string::npos) << r.message;
    // twice takes one argument and is given two, which has its own status. It differs from those
    // of an unknown function above and an unknown module below.
    EXPECT_EQ(call("lib", "twice", {1.0, 2.0}).status, 4);
    EXPECT_EQ(call("other", "twice", {1.0}).status, 1);
    EXPECT_TRUE(running());

    // A module file is imported in full, outside RestrictedPython; what it prints comes back
    // with the answer, and its current directory is followed inside the sandbox and breaks the
    // exchange outside it.
    fs::create_directory(wd / "sub");
    std::ofstream(wd / "tools.py")
        << "import os\n"
           "def enter(x):\n    print('in', x)\n    os.chdir('sub')\n    return x\n"
           "def leave(x):\n    os.chdir('/')\n    return x\n";
    // The module is added by its full path but called below as "tools", the file name without its
    // extension.
    ASSERT_EQ(workerRequest(2, workerAddModulePayload((wd / "tools.py").string(), nullptr)).status,
              0);
    r = call("tools", "enter", {1.0});
    EXPECT_EQ(r.status, 0) << r.message;
    // On success the message carries what the function printed: print('in', 1.0) arrives as "in
    // 1.0" with its newline.
    EXPECT_EQ(r.message, "in 1.0\n");
    EXPECT_EQ(python_state().baseDirectory, wd / "sub");
    // The function itself returns normally; it is the directory "/" outside the sandbox that makes
    // the engine refuse the answer and drop the worker. The next request is then turned down with
    // a message of its own.
    r = call("tools", "leave", {1.0});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.message.rfind("sandboxed Python worker failed before sending a response to "
                              "message type 3 (worker",
                              0),
              0u)
        << r.message;
    EXPECT_FALSE(running());
    EXPECT_EQ(call("lib", "twice", {1.0}).message, "sandboxed Python worker is not running");
}

TEST_F(Worker, StopEndsTheWorkerInAnOrderlyWay) {
    start();
    ASSERT_EQ(code("lib", "def one(): return 1\n").status, 0);
    const WorkerResponse r = call("lib", "one", {});
    // The same kind of plain number came back as kind 1 from twice, which takes an argument; a
    // function called without arguments answers with kind 2.
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.values, std::vector<double>{1.0});
    // Copied first because stopWorker resets the recorded process id to 0.
    const pid_t pid = static_cast<pid_t>(python_state().worker.processId);
    const auto t0 = std::chrono::steady_clock::now();
    stopWorker();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    EXPECT_EQ(python_state().worker.processId, 0u);
    EXPECT_EQ(python_state().worker.requestDescriptor, -1);
    EXPECT_NE(::kill(pid, 0), 0); // reaped, not left behind
}

TEST_F(Worker, InitFailuresCarryTheExitAndStartupDiagnostics) {
    // A program that exits at once with code 0 and sends nothing: the start counts as failed
    // although the exit code reports success.
    start_program("/bin/true");
    WorkerResponse r = workerRequest(1, workerInitPayload());
    EXPECT_EQ(r.status, 5);
    // The expected text stops at "parent-pid=" because what follows differs from run to run.
    const std::string head = "sandboxed Python worker failed while acknowledging sandbox and "
                             "Python initialization (worker exit code 0x0) [worker-startup "
                             "stage=awaiting-sandbox-python-init build=11.0.2 parent-pid=";
    EXPECT_EQ(r.message.rfind(head, 0), 0u) << r.message;
    EXPECT_FALSE(running());

    // 11 is 0xb, an exit code the diagnostics explain in words. The real worker ends with the same
    // code when its input is closed, as the exit code test shows.
    start_fake([](int, int) { _exit(11); });
    r = workerRequest(1, workerInitPayload());
    EXPECT_NE(r.message.find(" (worker exit code 0xb) (worker input IPC channel closed) ["),
              std::string::npos)
        << r.message;

    // Four bytes of a header, then silence: given up after five seconds.
    start_fake([](int in, int out) {
        (void)!::write(out, "\1\0\0\0", 4);
        ::pause();
    });
    const auto t0 = std::chrono::steady_clock::now();
    r = workerRequest(1, workerInitPayload());
    const auto waited = std::chrono::steady_clock::now() - t0;
    // The lower bound shows that a partial header neither completes the wait nor ends it early.
    // The upper one leaves two seconds of slack for a busy machine.
    EXPECT_GE(waited, std::chrono::milliseconds(5000));
    EXPECT_LT(waited, std::chrono::milliseconds(7000));
    EXPECT_EQ(r.message.rfind("sandboxed Python worker did not acknowledge sandbox and Python "
                              "initialization within 5 seconds (worker process was still "
                              "running; the IPC channel closed or was malformed) [worker-startup "
                              "stage=awaiting-sandbox-python-init",
                              0),
              0u)
        << r.message;
}

TEST_F(Worker, WaitAndExitDiagnostics) {
    // Starts as true so that the check below proves the call wrote it. With no worker attached the
    // wait reports EBADF, not a timeout.
    bool timed_out = true;
    int error = 0;
    EXPECT_FALSE(waitForWorkerFrame(timed_out, error));
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(error, EBADF);
    EXPECT_EQ(workerExitDiagnostics(), "");

    // A header announcing 9 MiB is enough at once.
    start_fake([](int, int out) {
        (void)!::write(out, "\x64\0\0\0\0\0\x90\0", 8);
        ::pause();
    });
    const auto t0 = std::chrono::steady_clock::now();
    // The fake sends the eight header bytes and no body, so a wait that insisted on the whole
    // frame would run into its time limit.
    EXPECT_TRUE(waitForWorkerFrame(timed_out, error));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    terminateWorker();

    // Exit codes are printed in hexadecimal, 13 as 0xd, and some have an explanation added. Ends
    // by signal have wordings of their own.
    const struct {
        std::function<void()> body;
        std::string text;
    } cases[] = {
        {[] { _exit(1); }, " (worker exit code 0x1)"},
        {[] { _exit(13); },
         " (worker exit code 0xd) (worker could not write its startup response)"},
        {[] { ::raise(SIGSEGV); }, " (worker access violation)"},
        {[] { ::raise(SIGTERM); }, " (worker killed by signal 15)"},
    };
    for (const auto& c : cases) {
        start_fake([&](int, int) {
            // The forked child inherits the test program's signal handlers. Restoring the default
            // makes SIGSEGV end the child by the signal itself, not by whatever a handler would
            // do.
            std::signal(SIGSEGV, SIG_DFL);
            c.body();
        });
        EXPECT_EQ(workerExitDiagnostics(), c.text);
        terminateWorker();
    }
}

TEST_F(Worker, StartupDiagnosticsFields) {
    // No worker has been started, so the child's fields are 0 or unknown. With error 0 and no
    // start tick the text ends after cwd, without elapsed-ms or windows-error.
    EXPECT_EQ(
        workerStartupDiagnostics("prepare-job", 0),
        " [worker-startup stage=prepare-job build=11.0.2 parent-pid=" + std::to_string(::getpid()) +
            " child-pid=0 session=" + std::to_string(::getsid(0)) +
            " account=" + (::geteuid() == 0 ? "local-system" : "user-or-managed-service") +
            " parent-token=" + describeTokenKind(::getpid()) + " child-token=unknown parent-job=" +
            (describeTokenKind(::getpid()) == "app-container" ? "yes" : "no") + " cwd=unknown]");
    start_fake([](int, int) { ::pause(); });
    WorkerProcessState& w = python_state().worker;
    w.storageKind = sandboxStorageKind(wd.string());
    // Puts the launch 30 ms in the past so that there is a start tick to measure from and the
    // elapsed-ms field appears.
    w.launchStartTick = workerTickMs() - 30;
    const std::string t = workerStartupDiagnostics("assign-job", 5);
    // The fake is a plain fork of the test with no confinement added, so parent and child must be
    // described alike.
    const std::string self = describeTokenKind(::getpid());
    EXPECT_TRUE(std::regex_search(t, std::regex(" child-pid=" + std::to_string(w.processId) +
                                                " session=\\S+ account=\\S+ parent-token=" + self +
                                                " child-token=" + self +
                                                " parent-job=\\S+ cwd=(local-"
                                                "fixed|ram-disk|remote|other) elapsed-ms=[0-9]+ "
                                                "windows-error=5\\]$")))
        << t;
    EXPECT_EQ(sandboxStorageKind("/dev/shm"), "ram-disk");
    EXPECT_EQ(sandboxStorageKind(wd.string() + "/none"), "unknown");
}

TEST_F(Worker, ResponsesThatBreakOrMisfitTheRequest) {
    // The first four answers count as a broken exchange: kind 1 with two values, kind 3 with one,
    // a failure status with a kind other than 0, and status 8. The last three are readable but do
    // not fit the type of request they answer, and get a different message.
    const struct {
        std::int32_t type;
        std::int32_t status, kind;
        std::vector<double> values;
        std::string message, expected;
    } cases[] = {
        {3, 0, 1, {1.0, 2.0}, "", "failed before sending a response to message type 3 ("},
        {3, 0, 3, {1.0}, "", "failed before sending a response to message type 3 ("},
        {3, 2, 1, {}, "", "failed before sending a response to message type 3 ("},
        {3, 8, 0, {}, "", "failed before sending a response to message type 3 ("},
        {3, 0, 0, {}, "", "sent an invalid response schema for message type 3"},
        {2, 0, 0, {}, "printed", "sent an invalid response schema for message type 2"},
        {2, 0, 7, {}, "", "sent an invalid response schema for message type 2"},
    };
    for (const auto& c : cases) {
        start_fake([&](int in, int out) {
            WorkerFrame f;
            // The fake reads the request before it answers, so the engine's write meets an open
            // pipe and the failure comes from the answer alone.
            if (!readFrame(in, f)) _exit(2);
            send_response(out, c.status, c.kind, c.values, c.message);
            _exit(0);
        });
        // The same call payload serves for type 2 as well, since the fake does not look at what it
        // received.
        const WorkerResponse r = workerRequest(c.type, workerCallPayload("m", "f", nullptr, 0));
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.message.rfind("sandboxed Python worker " + c.expected, 0), 0u) << r.message;
        EXPECT_FALSE(running());
    }
    // A reported failure is handed back as it is, and the worker stays.
    start_fake([](int in, int out) {
        WorkerFrame f;
        if (!readFrame(in, f)) _exit(2);
        // Unlike status 2 with kind 1 in the table above, status 2 with kind 0 and no values is
        // well formed, even with an empty message.
        send_response(out, 2, 0, {}, "");
        ::pause();
    });
    const WorkerResponse r = workerRequest(3, workerCallPayload("m", "f", nullptr, 0));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.message, "");
    EXPECT_TRUE(running());
}

TEST_F(Worker, CallbacksAreAnsweredInOrderAndMalformedOnesBreak) {
    start_fake([](int in, int out) {
        WorkerFrame f;
        if (!readFrame(in, f)) _exit(2);
        std::vector<double> got;
        for (int k = 0; k < 3; ++k) {
            // A query is a code, then a count of integers and the integers, a count of doubles and
            // the doubles, and a count of strings and the strings. Here that is one integer, six
            // doubles and no string.
            WorkerMessageWriter q;
            q.writeInt32(3); // curve 7 at x = k
            q.writeInt32(1);
            q.writeInt32(7);
            q.writeInt32(6);
            for (double x : {double(k), 0.0, 0.0, 0.0, 0.0, 0.0})
                q.writeDouble(x);
            q.writeInt32(0);
            writeFrame(out, 101, q.payload());
            // Each query waits for its answer, frame type 102, before the next is sent. The
            // different exit codes tell a wrong frame from unreadable contents.
            if (!readFrame(in, f) || f.type != 102) _exit(3);
            WorkerMessageReader a(f.payload);
            std::int32_t kind = 0;
            std::string error;
            double v = 0;
            if (!a.readInt32(kind) || !a.readString(error) || !a.readDouble(v) || kind != 1)
                _exit(4);
            got.push_back(v);
        }
        // The collected answers go back as the result of the call, so the parent can compare
        // values and order with its own evaluations at 0, 1 and 2.
        send_response(out, 0, 4, got, "");
        ::pause();
    });
    WorkerResponse r = workerRequest(3, workerCallPayload("m", "f", nullptr, 0));
    ASSERT_EQ(r.status, 0) << r.message;
    const std::int32_t c7 = curve_index(7, 0);
    EXPECT_EQ(r.values, (std::vector<double>{curve_value_in_context(c7, 0, 0, 0, 0, 0, 0),
                                             curve_value_in_context(c7, 1, 0, 0, 0, 0, 0),
                                             curve_value_in_context(c7, 2, 0, 0, 0, 0, 0)}));
    terminateWorker();

    // Each of these must break the exchange: code 0, code 8, a list of 262145 doubles (one more
    // than 2^18), and a complete query with a stray byte after its string. The last shows that a
    // payload has to be used up exactly.
    const std::function<void(WorkerMessageWriter&)> bad[] = {
        [](WorkerMessageWriter& q) {
            q.writeInt32(0), q.writeInt32(0), q.writeInt32(0), q.writeInt32(0);
        },
        [](WorkerMessageWriter& q) {
            q.writeInt32(8), q.writeInt32(0), q.writeInt32(0), q.writeInt32(0);
        },
        [](WorkerMessageWriter& q) {
            // The doubles are really sent, 2,097,160 bytes of them, so the count agrees with the
            // contents and it is the count itself that is refused.
            q.writeInt32(3), q.writeInt32(0), q.writeInt32(262145);
            std::vector<double> v(262145, 0.0);
            q.writeDoubles(v.data(), v.size());
            q.writeInt32(0);
        },
        [](WorkerMessageWriter& q) {
            q.writeInt32(5), q.writeInt32(0), q.writeInt32(0), q.writeInt32(1), q.writeString("p");
            q.payload().push_back(0);
        },
    };
    for (const auto& make : bad) {
        start_fake([&](int in, int out) {
            WorkerFrame f;
            if (!readFrame(in, f)) _exit(2);
            WorkerMessageWriter q;
            make(q);
            writeFrame(out, 101, q.payload());
            // The fake leaves with code 0 after its bad query, which is why the expected message
            // names exit code 0x0.
            _exit(0);
        });
        r = workerRequest(3, workerCallPayload("m", "f", nullptr, 0));
        EXPECT_EQ(r.message.rfind("sandboxed Python worker failed before sending a response to "
                                  "message type 3 (worker exit code 0x0)",
                                  0),
                  0u)
            << r.message;
    }
}

TEST_F(Worker, TheWorkerProgramsExitCodes) {
    // No channel at all.
    const pid_t pid = ::fork();
    // The worker talks over its standard input and output, so closing both before exec leaves it
    // without a channel. Should exec itself fail, 127 cannot be mistaken for the expected 10.
    if (pid == 0) {
        ::close(0);
        ::close(1);
        ::execl(TERVANE_PYTHON_WORKER, TERVANE_PYTHON_WORKER, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WEXITSTATUS has a meaning just for a normal exit, so WIFEXITED is tested first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 10) << status;

    ASSERT_TRUE(start_python_worker());
    ::close(python_state().worker.requestDescriptor);
    // The descriptor was closed by hand above; marking it -1 keeps terminateWorker from closing
    // the same number again, which by then might belong to another file.
    python_state().worker.requestDescriptor = -1;
    EXPECT_EQ(workerExitDiagnostics(), " (worker exit code 0xb) (worker input IPC channel closed)");
    terminateWorker();

    WorkerMessageWriter wrong_protocol = workerInitPayload();
    // A valid initialisation payload with just its first byte changed, so the protocol number is
    // the one thing the worker can object to.
    wrong_protocol.payload()[0] = 2;
    // A call sent before any initialisation, and an initialisation with the wrong protocol. Both
    // end the worker with 12, printed as 0xc, so each gets a new one.
    for (const auto& [type, payload] :
         {std::pair{3, workerCallPayload("m", "f", nullptr, 0)}, std::pair{1, wrong_protocol}}) {
        ASSERT_TRUE(start_python_worker());
        // Written straight to the pipe instead of through workerRequest, which would wait for an
        // answer and handle the failure itself before the exit code could be examined here.
        EXPECT_TRUE(writeFrame(python_state().worker.requestDescriptor, type, payload.payload()));
        EXPECT_EQ(workerExitDiagnostics(),
                  " (worker exit code 0xc) (worker received an invalid startup message)");
        terminateWorker();
    }
}
