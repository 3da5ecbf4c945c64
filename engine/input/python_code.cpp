/*
 * Keeps two in-memory lists, the Python code blocks by name and the names of registered modules,
 * and converts them to and from flat arrays for the continuation database. py_code_add_ and
 * py_register_module_ fill the lists; python_registry_pack writes them, followed by the function
 * names, into three named arrays, and python_registry_unpack feeds such arrays back through the
 * same two functions. The module routine must be installed before a module is registered. The
 * packed counts change only on packing, unpacking or reset, so they describe the arrays and not
 * the live lists.
 */
#include "input/python_code.hpp"

#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "functions/python_functions.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace tervane {

namespace {

std::vector<std::pair<std::string, std::string>> code_blocks; // name, code
std::vector<std::string> modules;
PythonModuleRoutine module_routine = nullptr;
std::int32_t packed_blocks = 0;
std::int32_t packed_modules = 0;

// A text of at most n bytes, up to its first NUL.
std::string entry_text(const char* at, std::int64_t n) {
    // Without a NUL in the n bytes the whole field is taken, so the read stays inside the entry.
    const void* nul = std::memchr(at, '\0', static_cast<std::size_t>(n));
    return std::string(at, nul ? static_cast<const char*>(nul) : at + n);
}

} // namespace

std::string findPythonCode(const std::string& name) {
    // The first match in registration order is returned as a copy. An entry with empty code gives
    // the same result as a missing name.
    for (const auto& b : code_blocks)
        if (b.first == name) return b.second;
    return {};
}

void py_code_add_(const char* name, const char* code) {
    const std::string n = name ? name : "";
    // The bound leaves room for the NUL: 255 bytes fit the 256-byte field, 256 do not.
    // py_code_store_ copies name and NUL without a check of its own and relies on this.
    if (n.size() >= kPythonCodeNameField) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     " Python error: the Python code name %s has %zu bytes; at most %zu fit\n",
                     n.c_str(), n.size(), kPythonCodeNameField - 1);
        program_exit_(1);
    }
    if (!findPythonCode(n).empty()) return;
    code_blocks.emplace_back(n, code ? code : "");
}

// count is set but size is added to, so the caller must give size a starting value, as
// python_registry_pack does with 0. An entry with 10 bytes of code adds 256 + 1 + 10 = 267.
void py_code_size_(std::int32_t& count, std::int32_t& size) {
    count = static_cast<std::int32_t>(code_blocks.size());
    for (const auto& b : code_blocks)
        size += static_cast<std::int32_t>(kPythonCodeNameField + 1 + b.second.size());
}

// Both outputs must be sized from py_code_size_ with no entry added in between. The offsets are
// running sums: a first entry with 10 bytes of code puts the second at 267.
void py_code_store_(char* buffer, std::int32_t* positions) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < code_blocks.size(); ++k) {
        const auto& [name, code] = code_blocks[k];
        positions[k] = static_cast<std::int32_t>(at);
        // The rest of the name field is not written here; python_registry_pack passes a
        // zero-filled buffer, so those bytes are zero in the packed array.
        std::memcpy(buffer + at, name.c_str(), name.size() + 1);
        std::memcpy(buffer + at + kPythonCodeNameField, code.c_str(), code.size() + 1);
        at += kPythonCodeNameField + 1 + code.size();
    }
}

bool py_code_load_(const char* buffer, std::int64_t length, const std::int32_t* positions,
                   std::int32_t count) {
    // Entries are collected here and registered only after the last one has been decoded, so a bad
    // offset late in the list leaves the registry as it was.
    std::vector<std::pair<std::string, std::string>> entries;
    const auto text_at = [&](std::int64_t at, std::int64_t limit, std::string& out) {
        if (at < 0 || at >= length) return false;
        const void* nul = std::memchr(buffer + at, '\0', static_cast<std::size_t>(limit - at));
        if (nul == nullptr) return false;
        out.assign(buffer + at, static_cast<const char*>(nul));
        return true;
    };
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int64_t at = positions[i];
        std::string name, code;
        // The name must end within its own field, so it has at most 255 bytes and passes the
        // length check of py_code_add_. The code may run to the end of the buffer, and even empty
        // code needs its NUL there.
        if (!text_at(at, std::min<std::int64_t>(length, at + kPythonCodeNameField), name) ||
            !text_at(at + static_cast<std::int64_t>(kPythonCodeNameField), length, code))
            return false;
        entries.emplace_back(std::move(name), std::move(code));
    }
    for (const auto& [name, code] : entries)
        py_code_add_(name.c_str(), code.c_str());
    return true;
}

void py_register_module_(const char* name) {
    const std::string n = name ? name : "";
    // The routine runs on each call, also for a name already in the list; only the list entry is
    // made once.
    if (module_routine != nullptr) {
        module_routine(n.c_str());
    } else {
        std::fflush(stdout);
        std::fprintf(stderr, " Python error: the Python layer is not started\n");
        program_exit_(1);
    }
    if (std::find(modules.begin(), modules.end(), n) == modules.end()) modules.push_back(n);
}

void py_register_module_install(PythonModuleRoutine routine) {
    module_routine = routine;
}

std::int32_t py_code_block_count() {
    return static_cast<std::int32_t>(code_blocks.size());
}

// An index outside 0 to count - 1 gives an empty string. The result is a copy, so it outlives
// changes to the list.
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

void python_registry_pack() {
    std::int32_t count = 0, size = 0;
    py_code_size_(count, size);
    // The negative of the used length takes the old content away, so packing again replaces the
    // array instead of extending it.
    db_append(ip_python_buffer, 0, nullptr,
              -static_cast<std::int32_t>(used_length(ip_python_buffer)));
    db_append(ip_python_position, 0, nullptr,
              -static_cast<std::int32_t>(used_length(ip_python_position)));
    if (count > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
        std::vector<std::int32_t> positions(static_cast<std::size_t>(count));
        py_code_store_(buffer.data(), positions.data());
        db_append(ip_python_buffer, 0, buffer.data(), size);
        db_append(ip_python_position, 0, positions.data(), count);
    }
    std::string entries;
    // Names are cut to 319 bytes and padded with NULs to 320, so each entry ends in a NUL and
    // entry m starts at 320 * m.
    for (const std::string& m : modules) {
        std::string e = m.substr(0, kScriptEntryLength - 1);
        e.resize(kScriptEntryLength, '\0');
        entries += e;
    }
    // Function entries must follow all module entries: python_registry_unpack looks for the first
    // one at 320 * module_count.
    for (std::int32_t k = 0; k < py_function_count(); ++k) {
        std::string e = py_function_name(k).substr(0, kFunctionEntryLength - 1);
        e.resize(kFunctionEntryLength, '\0');
        entries += e;
    }
    db_append(ip_script_python, 0, nullptr,
              -static_cast<std::int32_t>(used_length(ip_script_python)));
    db_append(ip_script_python, 0, entries.data(), static_cast<std::int32_t>(entries.size()));
    packed_blocks = count;
    packed_modules = static_cast<std::int32_t>(modules.size());
}

std::array<std::int32_t, 3> python_registry_counts() {
    // Functions are counted from the array's length, since names may be appended after packing.
    // With 2 modules and 722 bytes in use, 722 - 640 = 82 bytes are left, which is 82 / 41 = 2
    // functions.
    const std::int64_t rest = used_length(ip_script_python) - kScriptEntryLength * packed_modules;
    return {packed_blocks, packed_modules,
            static_cast<std::int32_t>(std::max<std::int64_t>(rest, 0) / kFunctionEntryLength)};
}

bool python_registry_unpack(const std::array<std::int32_t, 3>& counts, std::string& reason) {
    const auto [blocks, module_count, functions] = counts;
    // Set in advance for the failing returns below and cleared once no check is left.
    reason = "its Python code registry is damaged";
    if (blocks < 0 || module_count < 0 || functions < 0) return false;
    if (blocks > 0 && used_length(ip_python_position) < blocks) return false;
    const std::int64_t script_used = used_length(ip_script_python);
    if (kScriptEntryLength * module_count + kFunctionEntryLength * functions > script_used)
        return false;
    // The names are copied out first: a module that runs code when it loads may grow a pool.
    std::vector<std::string> names, function_names;
    const char* script = script_used > 0 ? ptr(ip_script_python) : nullptr;
    for (std::int32_t m = 0; m < module_count; ++m)
        names.push_back(entry_text(script + kScriptEntryLength * m, kScriptEntryLength));
    for (std::int32_t f = 0; f < functions; ++f)
        function_names.push_back(
            entry_text(script + kScriptEntryLength * module_count + kFunctionEntryLength * f,
                       kFunctionEntryLength));
    // The last step that can refuse the data. It also comes before the modules, so their code is
    // already registered when the module routine runs.
    if (blocks > 0 && !py_code_load_(ptr(ip_python_buffer), used_length(ip_python_buffer),
                                     ptr(ip_python_position), blocks))
        return false;
    reason.clear();
    for (const std::string& n : names)
        py_register_module_(n.c_str());
    for (const std::string& f : function_names) {
        std::int32_t index = 0, failure = 0;
        py_find_function_(f.c_str(), index, failure);
    }
    // Taken over so that python_registry_counts can split the loaded arrays without another pack.
    packed_blocks = blocks;
    packed_modules = module_count;
    return true;
}

// The installed module routine stays, so modules can be registered again after a reset.
void py_code_reset() {
    code_blocks.clear();
    modules.clear();
    packed_blocks = 0;
    packed_modules = 0;
}

} // namespace tervane
