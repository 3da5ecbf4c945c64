#include "input/python_code.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace tervane {

namespace {

std::vector<std::pair<std::string, std::string>> code_blocks; // name, code
std::vector<std::string> modules;

} // namespace

void py_code_add_(const char* name, const char* code) {
    const std::string n = name ? name : "";
    const auto known = std::find_if(code_blocks.begin(), code_blocks.end(),
                                    [&](const auto& b) { return b.first == n; });
    if (known != code_blocks.end()) return;
    code_blocks.emplace_back(n, code ? code : "");
}

void py_register_module_(const char* name) {
    const std::string n = name ? std::string(name).substr(0, 320) : std::string();
    if (std::find(modules.begin(), modules.end(), n) == modules.end()) modules.push_back(n);
}

std::int32_t py_code_block_count() {
    return static_cast<std::int32_t>(code_blocks.size());
}

std::string py_code_block_name(std::int32_t index) {
    return index >= 0 && index < py_code_block_count()
               ? code_blocks[static_cast<std::size_t>(index)].first
               : std::string();
}

std::string py_code_block_text(std::int32_t index) {
    return index >= 0 && index < py_code_block_count()
               ? code_blocks[static_cast<std::size_t>(index)].second
               : std::string();
}

std::int32_t py_module_count() {
    return static_cast<std::int32_t>(modules.size());
}

std::string py_module_name(std::int32_t index) {
    return index >= 0 && index < py_module_count() ? modules[static_cast<std::size_t>(index)]
                                                   : std::string();
}

void py_code_reset() {
    code_blocks.clear();
    modules.clear();
}

} // namespace tervane
