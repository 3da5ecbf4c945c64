#pragma once
// A scratch folder of this benchmark process under the temporary folder, removed at exit. The
// name carries the process number: two benchmark processes running at once would otherwise
// write and read each other's command files and result folders.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tervane::bench {

inline std::filesystem::path scratch_folder(const std::string& name) {
    struct Made {
        std::vector<std::filesystem::path> folders;
        ~Made() {
            for (const auto& f : folders) {
                std::error_code ec;
                std::filesystem::remove_all(f, ec);
            }
        }
    };
    static Made made;
    const std::filesystem::path f = std::filesystem::temp_directory_path() /
                                    (name + "." + std::to_string(::getpid()));
    if (std::find(made.folders.begin(), made.folders.end(), f) == made.folders.end())
        made.folders.push_back(f);
    return f;
}

} // namespace tervane::bench
