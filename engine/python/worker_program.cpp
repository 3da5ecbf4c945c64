/*
 * Serves the engine over a framed channel: it announces itself, takes one Init frame, starts an
 * isolated Python and then answers requests one at a time until Shutdown or a channel failure. The
 * loop in pythonWorkerMain hands requests to Worker, which keeps the loaded modules as readers and
 * calls into them. Python code that runs during a request may come back through frame_callback,
 * which uses the same two descriptors, so a callback and its answer fall between a request and its
 * Response. Start-up order matters: the descriptors move before the first frame, and the
 * system-call filter goes on after Python starts but before a module loads.
 */
#include "python/worker_program.hpp"

#include "python/callbacks.hpp"
#include "python/python_reader.hpp"
#include "python/python_state.hpp"
#include "python/tervane_module.hpp"
#include "python/worker_confine.hpp"
#include "python/worker_frames.hpp"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace tervane {

namespace {

// Both stay -1 until pythonWorkerMain has duplicated the channel; respond and frame_callback may
// run only after that.
int channel_in = -1, channel_out = -1;
std::string printed; // what the Python code printed since the last response

struct InitRequest {
    std::int32_t protocol = 0;
    std::string package, programPath, outputFolder, modulesFolderName, librariesFolderName,
        workingDirectory;
    std::vector<std::string> runtimePaths;
};

// The fields carry no names, so the order of the reads is the format. False covers a short frame,
// surplus bytes and a protocol or package other than this worker's own; pythonWorkerMain then
// exits without a Response.
bool decode_init(const WorkerFrame& f, InitRequest& init) {
    WorkerMessageReader in(f.payload);
    std::int32_t n = 0;
    if (!in.readInt32(init.protocol) || !in.readString(init.package) ||
        !in.readString(init.programPath) || !in.readString(init.outputFolder) ||
        !in.readString(init.modulesFolderName) || !in.readString(init.librariesFolderName) ||
        !in.readString(init.workingDirectory) || !in.readCount(n))
        return false;
    init.runtimePaths.resize(static_cast<std::size_t>(n));
    for (std::string& p : init.runtimePaths)
        if (!in.readString(p)) return false;
    return in.atEnd() && init.protocol == kWorkerProtocol && init.package == kWorkerPackage;
}

// Empty when the directory cannot be told, for example after it was removed; the error_code
// overload keeps that from throwing.
std::string current_directory() {
    std::error_code ec;
    const auto p = std::filesystem::current_path(ec);
    return ec ? std::string() : p.string();
}

// A real result of 2.5 goes out as status 0, kind 1, count 1, 2.5, the message and the current
// directory. The directory is read anew for each answer because Python code may have changed it.
// False means that the frame could not be written.
bool respond(std::int32_t status, std::int32_t kind, const std::vector<double>& values,
             const std::string& message) {
    WorkerMessageWriter out;
    out.writeInt32(status);
    out.writeInt32(kind);
    out.writeInt32(static_cast<std::int32_t>(values.size()));
    out.writeDoubles(values.data(), values.size());
    out.writeString(message);
    out.writeString(current_directory());
    return writeFrame(channel_out, static_cast<std::int32_t>(WorkerMessageType::Response),
                      out.payload());
}

// The result tells whether the answer was sent, not whether the request worked: true after a
// failed request keeps the main loop running.
bool fail(std::int32_t status, const std::string& message) {
    return respond(status, 0, {}, message);
}

// A callback of the worker's module tervane: one frame to the engine, one answer back. Without
// an engine to answer there is nothing left to do.
WorkerCallbackResult frame_callback(const WorkerCallbackRequest& q) {
    // Each list is preceded by its count, empty ones too: id 5 with the integer 7, no reals and
    // the text "a" is written as 5, 1, 7, 0, 1, "a".
    WorkerMessageWriter out;
    out.writeInt32(q.callbackId);
    out.writeInt32(static_cast<std::int32_t>(q.integers.size()));
    for (std::int32_t v : q.integers)
        out.writeInt32(v);
    out.writeInt32(static_cast<std::int32_t>(q.reals.size()));
    out.writeDoubles(q.reals.data(), q.reals.size());
    out.writeInt32(static_cast<std::int32_t>(q.texts.size()));
    for (const std::string& t : q.texts)
        out.writeString(t);
    WorkerCallbackResult r;
    // Nothing has been sent yet, so the channel is still in step and the error can go back as an
    // ordinary callback result.
    if (out.poisoned()) {
        r.error = "callback arguments exceed the sandbox IPC limit";
        return r;
    }
    if (!writeFrame(channel_out, static_cast<std::int32_t>(WorkerMessageType::Callback),
                    out.payload()))
        _exit(11);
    WorkerFrame f;
    if (!readFrame(channel_in, f)) _exit(11);
    // The engine has to answer the callback before it sends anything else; another frame type here
    // means that the two sides are out of step, and the worker ends.
    if (f.type != static_cast<std::int32_t>(WorkerMessageType::CallbackResult)) _exit(12);
    WorkerMessageReader in(f.payload);
    std::int32_t kind = 0, n = 0;
    bool ok = in.readInt32(kind) && in.readString(r.error) && in.readDouble(r.real) &&
              in.readInt32(r.integer) && in.readString(r.text) && in.readCount(n);
    // n serves twice: it holds the count of reals first, and the count of integers is read into it
    // only once the reals are through.
    if (ok) {
        r.reals.resize(static_cast<std::size_t>(n));
        ok = in.readDoubles(r.reals.data(), r.reals.size()) && in.readCount(n);
    }
    if (ok) {
        r.integers.resize(static_cast<std::size_t>(n));
        for (std::int32_t& v : r.integers)
            ok = ok && in.readInt32(v);
    }
    if (!ok || !in.atEnd()) _exit(12);
    r.kind = static_cast<PythonValueKind>(kind);
    return r;
}

// The interpreter of the worker: the standard library, the bundled libraries and the module
// tervane, without site (no site-packages, no sitecustomize) and without the environment's
// PYTHON variables.
bool start_python(const InitRequest& init, std::string& error) {
    // Python accepts additions to its table of built-in modules only before it is initialized.
    if (PyImport_AppendInittab("tervane", PyInit_emb) != 0) {
        error = "could not register the module tervane";
        return false;
    }
    const std::string program = programFilePath();
    const std::string folder = parentFolder(program);
    std::vector<std::string> paths = findRuntimeSearchPaths(folder);
    // Last in the list, so a module of the runtime wins over a bundled one of the same name.
    paths.push_back(folder + "/" + init.librariesFolderName);
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.site_import = 0;
    config.install_signal_handlers = 0;
    // Python takes argv as it stands: the output folder becomes sys.argv[1] and is not read as an
    // interpreter option.
    config.parse_argv = 0;
    config.buffered_stdio = 0;
    PyStatus st = PyConfig_SetBytesString(&config, &config.program_name, program.c_str());
    std::vector<char*> argv{const_cast<char*>(program.c_str()),
                            const_cast<char*>(init.outputFolder.c_str())};
    if (!PyStatus_Exception(st))
        st = PyConfig_SetBytesArgv(&config, static_cast<Py_ssize_t>(argv.size()), argv.data());
    // Tells Python to use the list filled below as it is instead of working out search paths of
    // its own.
    config.module_search_paths_set = 1;
    for (const std::string& p : paths) {
        if (PyStatus_Exception(st)) break;
        // Py_DecodeLocale needs a preinitialized Python, which the byte-string setters above have
        // seen to. The list copies the string, so the decoded one is freed at once.
        wchar_t* w = Py_DecodeLocale(p.c_str(), nullptr);
        if (w == nullptr) continue;
        st = PyWideStringList_Append(&config.module_search_paths, w);
        PyMem_RawFree(w);
    }
    if (!PyStatus_Exception(st)) st = Py_InitializeFromConfig(&config);
    // The configuration owns memory whether or not the start succeeded, so it is cleared before
    // the status is looked at.
    PyConfig_Clear(&config);
    if (PyStatus_Exception(st)) {
        error = std::string("could not start Python in the sandboxed worker: ") +
                (st.err_msg != nullptr ? st.err_msg : "");
        return false;
    }
    // The module makes the type of the capture object.
    PyObject* module = PyImport_ImportModule("tervane");
    if (module == nullptr) {
        PyErr_Clear();
        error = "could not import the module tervane in the sandboxed worker";
        return false;
    }
    Py_DECREF(module);
    PyObject* capture = newCaptureObject([](std::string_view t) { printed.append(t); });
    if (capture == nullptr || PySys_SetObject("stdout", capture) != 0) {
        Py_XDECREF(capture);
        PyErr_Clear();
        error = "could not capture the output of Python in the sandboxed worker";
        return false;
    }
    // PySys_SetObject took a reference of its own; this gives up the one from newCaptureObject.
    Py_DECREF(capture);
    return true;
}

struct Worker {
    InitRequest init;
    std::vector<std::unique_ptr<PythonReader>> readers;

    // Null when no loaded module has that name. add_module uses this to detect duplicates,
    // call_function to find its target.
    PythonReader* named(const std::string& module) {
        for (auto& r : readers)
            if (r->getModuleName() == module) return r.get();
        return nullptr;
    }

    bool add_module(const WorkerFrame& f) {
        WorkerMessageReader in(f.payload);
        std::string path, code;
        std::int32_t has_code = 0;
        // The flag tells empty code from no code: with 1 the reader gets a pointer to the text
        // even if it is empty, with 0 it gets null.
        if (!in.readString(path) || !in.readInt32(has_code) || !in.readString(code) ||
            !in.atEnd() || (has_code != 0 && has_code != 1))
            return fail(kCallFailed, "sandboxed Python worker received a malformed request");
        const std::string name = moduleShortName(path);
        if (!isPythonIdentifier(name))
            return fail(kCallNoModule, "Invalid Python module name: " + name);
        // A second registration under the same short name succeeds without loading anything; the
        // path and code it brought are ignored.
        if (named(name) != nullptr) return respond(0, 0, {}, {});
        auto reader =
            std::make_unique<PythonReader>(path, has_code != 0 ? &code : nullptr, init.outputFolder,
                                           init.modulesFolderName, init.librariesFolderName);
        if (reader->load() != 0)
            return fail(kCallNoModule,
                        formatPythonError(kCallNoModule, name, reader->getErrorText()));
        // Only a reader that loaded enters the list, so named never returns a half-loaded module.
        readers.push_back(std::move(reader));
        // What the module printed while it loaded goes out with the next call's answer: an
        // accepted registration carries no text.
        return respond(0, 0, {}, {});
    }

    bool call_function(const WorkerFrame& f) {
        WorkerMessageReader in(f.payload);
        std::string module, function;
        std::int32_t n = 0;
        std::vector<double> args;
        bool ok = in.readString(module) && in.readString(function) && in.readCount(n);
        if (ok) {
            args.resize(static_cast<std::size_t>(n));
            ok = in.readDoubles(args.data(), args.size()) && in.atEnd();
        }
        if (!ok) return fail(kCallFailed, "sandboxed Python worker received a malformed request");
        const std::string full = module + "." + function;
        PythonReader* reader = named(module);
        if (reader == nullptr) return fail(kCallNoModule, "");
        std::int32_t kind = 0;
        const std::int32_t status =
            reader->callFunction(function, 0, nullptr, n, args.data(), kind);
        if (status != 0) return fail(status, reader->getErrorText());
        std::vector<double> values;
        // Each result travels as doubles and the kind tells the engine how to read them: the
        // integer 3 goes out as kind 2 with the value 3.0. Kind 7 is accepted with no values.
        switch (kind) {
        case 1:
            values = {reader->getRealResult()};
            break;
        case 2:
            values = {static_cast<double>(reader->getIntResult())};
            break;
        case 4:
            values = reader->getListResult();
            // Checked before anything is written, so the engine gets an ordinary failure and the
            // worker stays usable.
            if (values.size() > static_cast<std::size_t>(kWorkerListLimit))
                return fail(kCallFailed,
                            "Python return list exceeds the sandbox IPC limit: " + full);
            break;
        case 7:
            break;
        default:
            return fail(kCallFailed,
                        "Python function must return a number or numeric list: " + full);
        }
        // A reader made from code gets a second call after the requested one. The results are
        // already in values, so this call cannot disturb them, but its failure replaces the whole
        // answer.
        if (reader->hasCode()) {
            std::int32_t k = 0;
            const std::int32_t p =
                reader->callFunction("printRestricted", 0, nullptr, 0, nullptr, k);
            if (p != 0) return fail(p, reader->getErrorText());
        }
        // The swap leaves the buffer empty. Failed calls return earlier, so what they printed
        // waits for the next call that succeeds.
        std::string message;
        message.swap(printed);
        return respond(0, kind, values, message);
    }
};

} // namespace

// Exit codes: 0 after Shutdown, 10 when the descriptors cannot be set up, 11 when a read fails or
// a callback cannot be sent, 12 for an unexpected or malformed frame, 13 when a start-up message
// cannot be written, 1 when a later answer cannot.
int pythonWorkerMain() {
    // A closed engine end makes a write fail rather than end the worker unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    // The channel moves off descriptors 0 and 1, and those read and write the null device: no
    // text that Python or a library writes to the standard streams can fall into a frame.
    if (::fcntl(0, F_GETFD) < 0 || ::fcntl(1, F_GETFD) < 0) return 10;
    // The lower bound 3 keeps the copies clear of the standard streams: with only 0, 1 and 2 open
    // they become 3 and 4.
    channel_in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    channel_out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (channel_in < 0 || channel_out < 0 || null_fd < 0 || ::dup2(null_fd, 0) < 0 ||
        ::dup2(null_fd, 1) < 0)
        return 10;
    ::close(null_fd);

    WorkerMessageWriter entry;
    entry.writeInt32(kWorkerProtocol);
    entry.writeString(kWorkerPackage);
    if (!writeFrame(channel_out, static_cast<std::int32_t>(WorkerMessageType::WorkerEntry),
                    entry.payload()))
        return 13;
    Worker worker;
    WorkerFrame f;
    if (!readFrame(channel_in, f)) return 11;
    if (f.type != static_cast<std::int32_t>(WorkerMessageType::Init) ||
        !decode_init(f, worker.init))
        return 12;
    bool ready = true;
    std::string error;
    // An empty path leaves the worker in the directory it was started in.
    if (!worker.init.workingDirectory.empty() &&
        ::chdir(worker.init.workingDirectory.c_str()) != 0) {
        ready = false;
        error = "sandboxed Python worker could not enter its working directory";
    }
    setPythonCallbackHandler(frame_callback);
    if (ready) ready = start_python(worker.init, error);
    // Python's own start needs no allowance in the filter, since it is over by now; modules load
    // only from the loop below, under the filter.
    if (ready && !applyWorkerSyscallFilter()) {
        ready = false;
        error = "sandboxed Python worker could not install its system-call filter";
    }
    if (!(ready ? respond(0, 0, {}, {}) : fail(kCallFailed, error))) return 13;
    if (!ready) {
        // The engine answers a failed start with Shutdown.
        if (!readFrame(channel_in, f)) return 11;
        return f.type == static_cast<std::int32_t>(WorkerMessageType::Shutdown) ? 0 : 12;
    }

    for (;;) {
        if (!readFrame(channel_in, f)) return 11;
        bool sent = false;
        switch (static_cast<WorkerMessageType>(f.type)) {
        case WorkerMessageType::AddModule:
            sent = worker.add_module(f);
            break;
        case WorkerMessageType::CallFunction:
            sent = worker.call_function(f);
            break;
        case WorkerMessageType::Shutdown:
            // The first reader that goes ends the interpreter for all.
            worker.readers.clear();
            // With no module registered there was no reader to end the interpreter, so it is ended
            // here; the test avoids ending it twice.
            if (Py_IsInitialized()) Py_FinalizeEx();
            return 0;
        default:
            // An unknown type is answered and the loop goes on, as the frame itself was read
            // whole.
            sent = fail(kCallFailed, "sandboxed Python worker received an unknown request");
            break;
        }
        if (!sent) return 1;
    }
}

} // namespace tervane
