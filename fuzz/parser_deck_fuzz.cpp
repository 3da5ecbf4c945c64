// Fuzz target of the newer parser: the bytes become a command file (and, after a line
// "---include---", a second file the first may include as "inc.k"), read as parse_input_deck_
// reads a deck, with the user-material and model checks after it. Messages are expected
// outcomes; the log never ends the process here (failure policy 0) and its summary, which may,
// is left out. Anything the sanitizers or libFuzzer report is a fault.

#include "input_parser/input_parser.hpp"
#include "input_parser/model_checks.hpp"

#include "core/run_state.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// A stop of the run (an expression the engine refuses outright) is an expected outcome.
struct Stopped {
    int code;
};

std::string folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/tervane-parser-fuzz-XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    folder = name;
    tervane::program_exit_intercept([](int code) { throw Stopped{code}; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kSeparator = "\n---include---\n";
    const std::size_t cut = bytes.find(kSeparator);
    const std::string main = folder + "/main.k";
    std::ofstream(main, std::ios::binary) << bytes.substr(0, cut);
    std::ofstream(folder + "/inc.k", std::ios::binary)
        << (cut == std::string_view::npos ? std::string_view()
                                          : bytes.substr(cut + kSeparator.size()));
    try {
        tervane::input_parser::InputParser parser(0, 0, 0);
        parser.readTopLevelFile(main);
        tervane::input_parser::check_user_materials(parser, "");
        tervane::input_parser::check_model(parser);
    } catch (const Stopped&) {
    }
    return 0;
}
