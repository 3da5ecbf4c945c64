// The engine's folders include each other only downwards, in the order of engine/layers.txt.
// A file may include headers of its own folder and of folders listed before it; an include of a
// later folder, or of a folder the table does not name, is a fault, as is a folder of code that
// the table does not name.

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> read_layers(const fs::path& engine) {
    std::vector<std::string> layers;
    std::ifstream in(engine / "layers.txt");
    for (std::string line; std::getline(in, line);) {
        const auto b = line.find_first_not_of(" \t\r");
        if (b == std::string::npos || line[b] == '#') continue;
        const auto e = line.find_last_not_of(" \t\r");
        layers.push_back(line.substr(b, e - b + 1));
    }
    return layers;
}

// "file:line: text" for every include that breaks the order, and for every folder of code that
// the table does not name.
std::vector<std::string> layer_violations(const fs::path& engine) {
    const std::vector<std::string> layers = read_layers(engine);
    const auto rank = [&layers](const std::string& folder) -> long {
        const auto it = std::find(layers.begin(), layers.end(), folder);
        return it == layers.end() ? -1 : it - layers.begin();
    };
    static const std::regex include_line(R"(^\s*#\s*include\s*["<]([A-Za-z0-9_]+)/[^">]+[">])");
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(engine)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".hpp" && ext != ".inc" && ext != ".h" && ext != ".cu") continue;
        const fs::path rel = fs::relative(entry.path(), engine);
        if (rel.begin() == rel.end() || std::next(rel.begin()) == rel.end()) continue;
        const std::string own = rel.begin()->string();
        const long own_rank = rank(own);
        if (own_rank < 0) {
            found.push_back(rel.string() + ": folder '" + own + "' is not in layers.txt");
            continue;
        }
        std::ifstream in(entry.path());
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            ++n;
            std::smatch m;
            if (!std::regex_search(line, m, include_line)) continue;
            const std::string target = m[1];
            if (target == own) continue;
            const long target_rank = rank(target);
            // A header of the system or of a library names no folder of the engine.
            if (target_rank < 0 && !fs::is_directory(engine / target)) continue;
            if (target_rank < 0 || target_rank > own_rank)
                found.push_back(rel.string() + ":" + std::to_string(n) + ": " + line);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

} // namespace

TEST(LayerOrder, EngineIncludesOnlyDownwards) {
    const std::vector<std::string> found = layer_violations(fs::path(TERVANE_SOURCE_DIR) / "engine");
    std::ostringstream all;
    for (const std::string& v : found)
        all << "  " << v << '\n';
    EXPECT_TRUE(found.empty()) << "includes against the order of engine/layers.txt:\n"
                               << all.str();
}

TEST(LayerOrder, EveryEngineFolderIsALayer) {
    const fs::path engine = fs::path(TERVANE_SOURCE_DIR) / "engine";
    const std::vector<std::string> layers = read_layers(engine);
    for (const auto& entry : fs::directory_iterator(engine)) {
        if (entry.is_directory()) {
            EXPECT_NE(std::find(layers.begin(), layers.end(), entry.path().filename().string()),
                      layers.end())
                << entry.path().filename();
        }
    }
    // Each layer once: a second entry would give a folder two places in the order.
    std::vector<std::string> sorted = layers;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST(LayerOrder, FindsUpwardAndUnknownIncludes) {
    tervane::testing::TempDir dir;
    const fs::path engine = dir.path();
    write(engine / "layers.txt", "# bottom first\nlow\n\nhigh\nempty\n");
    write(engine / "low/a.hpp", "#pragma once\n#include <vector>\n#include \"low/b.hpp\"\n");
    write(engine / "low/b.hpp", "#pragma once\n");
    write(engine / "high/c.cpp", "#include \"high/d.hpp\"\n#include \"low/a.hpp\"\n");
    write(engine / "high/d.hpp", "#pragma once\n");
    EXPECT_TRUE(layer_violations(engine).empty());

    // Upwards, into a folder the table does not know, and a folder of code not in the table.
    write(engine / "low/e.cpp", "#include \"low/a.hpp\"\n  #  include \"high/d.hpp\"\n");
    write(engine / "high/f.cpp", "#include \"stray/g.hpp\"\n");
    write(engine / "stray/g.hpp", "#pragma once\n");
    const std::vector<std::string> found = layer_violations(engine);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], "high/f.cpp:1: #include \"stray/g.hpp\"");
    EXPECT_EQ(found[1], "low/e.cpp:2:   #  include \"high/d.hpp\"");
    EXPECT_EQ(found[2], "stray/g.hpp: folder 'stray' is not in layers.txt");
}
