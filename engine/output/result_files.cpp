/*
 * Keeps the names and units of the output files in a constant table and their full paths in a
 * parallel array, both indexed by the value of the OutputFile enumerator. result_file_names
 * rebuilds the paths from the run's folder, so it has to run before a path is used to open a file
 * there.
 */
#include "output/result_files.hpp"

#include "app/run_state.hpp"
#include "core/text.hpp"

#include <array>

namespace tervane {

std::int32_t output_folder_length = 0;

namespace {

struct Entry {
    const char* name;
    int unit;
};

constexpr std::array<Entry, 6> kEntries = {{
    {"tervane.info", 7},
    {"tervane.bnfo", 98},
    {"tervane.err", 14},
    {"tervane.idx", -1},
    {"eroded_elements.info", 125},
    {"part.out", 106},
}};

std::array<std::string, kEntries.size()> paths = [] {
    std::array<std::string, kEntries.size()> p;
    for (std::size_t i = 0; i < kEntries.size(); ++i)
        p[i] = kEntries[i].name;
    return p;
}();

} // namespace

// Call once after the folder is set: the slash goes back into output_folder, so another call would
// append a second one.
void result_file_names() {
    std::string folder(text::trim_right(output_folder));
    if (!folder.empty()) {
        // Appended whether or not the folder already ends in a separator.
        folder += '/';
        output_folder = folder;
    }
    output_folder_length = static_cast<std::int32_t>(folder.size());
    for (std::size_t i = 0; i < kEntries.size(); ++i)
        paths[i] = folder + kEntries[i].name;
}

const std::string& output_file_path(OutputFile file) {
    return paths[static_cast<std::size_t>(file)];
}

int output_file_unit(OutputFile file) {
    return kEntries[static_cast<std::size_t>(file)].unit;
}

} // namespace tervane
