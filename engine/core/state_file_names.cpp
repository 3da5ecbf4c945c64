/*
 * Chooses where an output file goes so that writing it does not overwrite something the run has
 * read. The path is split into folder and name, and underscores go before the name, up to 64 of
 * them, while the candidate still matches an input file. A match is sought by plain text, by file
 * identity on disk and by normalized path.
 */
#include "core/state_file_names.hpp"

#include "core/command_source.hpp"
#include "core/text.hpp"

#include <filesystem>
#include <sys/stat.h>

namespace tervane {

namespace {

namespace fs = std::filesystem;

std::string folder_part(const std::string& path) {
    const std::size_t sep = path.find_last_of('/');
    // The slash stays with the folder, so folder + name restores the path: "out/a" splits into
    // "out/" and "a", a bare "a" into "" and "a".
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool exists = false;
};

FileIdentity identity_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}

std::string normal_text(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::path(path), ec);
    return ec ? fs::path(path).lexically_normal().string() : p.string();
}

bool is_input_file(const std::string& path) {
    const FileIdentity mine = identity_of(path);
    const std::string mine_text = normal_text(path);
    const std::string_view bare = text::trim(path);
    for (int k = 1; k <= input_file_count(); ++k) {
        const std::string input = input_file_name(k);
        if (input.empty()) continue;
        if (input == bare) return true;
        const FileIdentity theirs = identity_of(input);
        // Both files must exist: a failed stat leaves device and inode 0, and two missing files
        // would otherwise count as one.
        if (mine.exists && theirs.exists && mine.dev == theirs.dev && mine.ino == theirs.ino)
            return true;
        if (normal_text(input) == mine_text) return true;
    }
    return false;
}

} // namespace

std::string state_file_safe_path(const std::string& path) {
    const std::string folder = folder_part(path);
    std::string name = path.substr(folder.size());
    // Bounded: each "_" names a new file, and the run read finitely many.
    for (int k = 0; k < 64 && is_input_file(folder + name); ++k)
        name.insert(0, 1, '_');
    return folder + name;
}

} // namespace tervane
