/*
 * Writes a concrete model's strength-surface table to a text file and ends the run if that fails.
 */
#include "materials/concrete_common.hpp"

#include "core/run_state.hpp"

#include <fstream>
#include <iostream>

namespace tervane::concrete {

void write_strength_file(const MaterialWork& m, std::string_view command, const std::string& name,
                         const std::vector<std::string>& header,
                         const std::vector<std::string>& lines) {
    std::string path = name;
    // The slash is added only where it is missing: "out" and "out/" both give out/name.
    if (!output_folder.empty())
        path = output_folder + (output_folder.back() == '/' ? "" : "/") + name;
    std::ofstream out(path, std::ios::trunc);
    for (const std::string& l : header)
        out << l << '\n';
    for (const std::string& l : lines)
        out << l << '\n';
    // Closing first flushes the buffer, so the test below catches a failed open, write or flush
    // alike.
    out.close();
    if (!out) {
        std::cerr << "tervane: " << command << " (material " << m.id
                  << "): the strength-surface file " << path << " cannot be written\n";
        program_exit_(1);
    }
}

} // namespace tervane::concrete
