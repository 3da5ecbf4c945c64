// Fuzz target of the classic command reader: bytes become a command file (and, after a
// separator line, a second file that the first may include), which runs through the pre-pass
// with its directives, parameters, includes and expressions, the keyword reader into the
// command records, and the first part of the model build up to the run settings of *TIME
// and *OUTPUT. A stop of the run (a numbered message, exit code 1) is an expected outcome;
// anything the sanitizers or libFuzzer report is a fault.

#include "app/engine_reset.hpp"
#include "app/solver_run.hpp"
#include "build/model_build.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "functions/parameters.hpp"
#include "input/python_code.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// The second file begins after this line; the first can name it as "inc.k".
constexpr std::string_view kSeparator = "\n##INCLUDED_FILE##\n";

struct RunStopped {
    int code;
};

[[noreturn]] void stop(int code) { throw RunStopped{code}; }

std::string folder;

void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream f(folder + name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void run(const std::string& main_file) {
    using namespace tervane;
    DriverState& d = driver_state;
    d = DriverState{};
    d.input_names[0] = main_file;
    d.input_count = 1;
    std::int32_t length = 0;
    d.input_folders[0] = input_folder(main_file, length);
    d.folder_lengths[0] = length;

    db_init();
    parm_arrays_create();
    db_resize(ip_file_tree, 0, 300'000);
    parm_set(text::field("seed", kParmNameLength), 1.0);
    at(ip_parm_size, 1) = 1;
    at(ip_parm_nrow, 1) = 1;
    read_command_files(d);
    if (py_code_block_count() > 0) return; // the run stops there: no interpreter in this build
    model_settings_build(-1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/tervane-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    folder = std::string(dir) + "/";
    // The engine talks to the console; libFuzzer reports on standard error.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = bytes.find(kSeparator);
    write_file("main.k", bytes.substr(0, cut));
    write_file("inc.k", cut == std::string_view::npos ? std::string_view()
                                                      : bytes.substr(cut + kSeparator.size()));

    tervane::engine_reset();
    tervane::program_exit_intercept(stop);
    tervane::output_folder = folder;
    tervane::echo_enabled = 0;
    tervane::result_file_names();
    try {
        run(folder + "main.k");
    } catch (const RunStopped&) {
    }
    tervane::program_exit_intercept(nullptr);
    // Pools, units and tables go back to their start state, so that the next input starts
    // fresh and what one input allocates shows up as a leak when it is not released.
    tervane::engine_reset();
    return 0;
}
