/*
 * Collects curve rows in memory and appends them to files one time block at a time. The entry
 * points look a writer up by file name: creating it and adding attributes and ids fills its
 * header, beginning a time block empties its buffer, beginning an id block files rows there, and
 * ending the time block writes them. Each write first passes through bout_open, which settles the
 * header on disk once; attributes and ids must be added before that, since later additions do not
 * reach the file.
 */
#include "output/bout_writer.hpp"

#include "core/run_state.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <unordered_map>

namespace trv_output {

namespace {

namespace fs = std::filesystem;

// The map holds pointers, so a BoutWriter& stays valid while other names are added and the table
// rehashes. It dangles once its own name is created again or the registry is cleared.
std::unordered_map<std::string, std::unique_ptr<BoutWriter>>& registry() {
    static std::unordered_map<std::string, std::unique_ptr<BoutWriter>> writers;
    return writers;
}

fs::path absolutePath(const std::string& name) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(name), ec);
    return ec ? fs::path(name) : p;
}

// A failed lookup counts as absent, which sends bout_open on to create the file.
bool fileExists(const std::string& name) {
    std::error_code ec;
    return fs::exists(fs::path(name), ec);
}

// Copies the bytes as memory holds them, so the little-endian format depends on a little-endian
// host.
void putU32(std::ostream& os, std::uint32_t v) {
    os.write(reinterpret_cast<const char*>(&v), sizeof v);
}

} // namespace

// Names are matched as plain text: "a.bout" and "./a.bout" are two entries, though they lead to
// one file.
BoutWriter& findBoutWriter(std::string_view fileName) {
    auto& writers = registry();
    const auto it = writers.find(std::string(fileName));
    if (it == writers.end()) throw std::invalid_argument("File not found");
    return *it->second;
}

bool bout_open(BoutWriter& writer) {
    if (writer.open) return true;
    const std::string& name = writer.header.fileName;
    if (fileExists(name)) {
        std::ifstream in(name, std::ios::binary);
        if (!in.is_open()) {
            std::cerr << "Failed to open file: " << name << '\n';
        } else {
            BoutHeader read;
            if (bout_read_header(in, read) && bout_check_header(writer.header, read)) {
                writer.open = true;
                // Equal headers have equal id counts, so the writer's own count describes the file
                // just read.
                writer.fileSlots = std::max<std::size_t>(writer.header.ids.size(), 1);
                return true;
            }
        }
    }
    // The input stream is out of scope by now, so the file is not still held for reading when it
    // is truncated. Blocks under an unreadable or differing header are dropped here.
    std::ofstream& out = writer.stream;
    out.open(absolutePath(name), std::ios::binary | std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        std::cerr << "Failed to open file (truncate): " << name << '\n';
        return false;
    }
    const bool written = bout_write_header(out, writer.header) && out.flush();
    out.close();
    // A header that did not reach the disk leaves the writer closed; the next block tries
    // again with a fresh file.
    writer.open = written;
    // Taken when the header is written and not when ids are added: the reader derives the slots
    // per block from the header on disk.
    writer.fileSlots = std::max<std::size_t>(writer.header.ids.size(), 1);
    return written;
}

bool bout_write_time_block(BoutWriter& writer) {
    if (!bout_open(writer)) return false;
    std::ofstream& out = writer.stream;
    out.clear();
    out.open(absolutePath(writer.header.fileName),
             std::ios::binary | std::ios::out | std::ios::app);
    if (!out.is_open()) {
        std::cerr << "Failed to open file (append): " << writer.header.fileName << '\n';
        return false;
    }
    // With one slot of 2 rows and 3 attributes a block takes 4 + 4 + 8 + 4 + 48 = 68 bytes.
    putU32(out, 4);
    out.write("TIME", 4);
    out.write(reinterpret_cast<const char*>(&writer.time), sizeof writer.time);
    static const std::vector<std::vector<double>> empty;
    // If a block begins with no ids and three are added before the first write, the buffer has 1
    // slot but the header promises 3, so slots 1 and 2 get row count 0.
    for (std::size_t s = 0; s < writer.fileSlots; ++s) {
        const auto& slot = s < writer.block.size() ? writer.block[s] : empty;
        putU32(out, static_cast<std::uint32_t>(slot.size()));
        for (const auto& row : slot)
            out.write(reinterpret_cast<const char*>(row.data()),
                      static_cast<std::streamsize>(row.size() * sizeof(double)));
    }
    const bool written = static_cast<bool>(out.flush());
    out.close();
    return written && !out.fail();
}

} // namespace trv_output

namespace tervane {

namespace {

using trv_output::BoutWriter;

// An unregistered name is a fault of the caller that no entry point can repair.
BoutWriter& writerOf(const char* fileName) {
    try {
        return trv_output::findBoutWriter(fileName);
    } catch (const std::invalid_argument& e) {
        std::cerr << " Error: " << e.what() << ": " << fileName << std::endl;
        // The function has no return after this call, so it relies on program_exit_ not coming
        // back.
        program_exit_(1);
    }
}

void beginIdBlockFailed() {
    std::cerr << "Failed to begin id block" << std::endl;
}

} // namespace

void bout_create_(const char* fileName, const char* unitSystem) {
    try {
        auto writer = std::make_unique<BoutWriter>();
        writer->header.fileName = fileName;
        writer->header.unitSystem = unitSystem;
        // Creating a name again destroys its former writer with any buffered rows; the new one
        // starts closed and compares its header with the disk afresh.
        trv_output::registry()[fileName] = std::move(writer);
    } catch (const std::exception& e) {
        std::cerr << "Failed to create binary file: " << e.what() << '\n';
    }
}

void bout_remove_(const char* fileName) {
    try {
        const std::filesystem::path p(fileName);
        if (std::filesystem::exists(p)) std::filesystem::remove(p);
    } catch (const std::filesystem::filesystem_error& e) {
        std::cerr << "Filesystem error: " << e.what() << '\n';
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << '\n';
    }
}

void bout_add_attribute_(const char* fileName, std::int32_t type, const char* name,
                         const char* quantity, const char* unit) {
    BoutWriter& w = writerOf(fileName);
    w.header.attributes.push_back({type == 0 || type == 1 ? type : 2, name, quantity, unit});
}

void bout_set_id_name_(const char* fileName, const char* idName) {
    writerOf(fileName).header.idName = idName;
}

void bout_add_id_(const char* fileName, std::int32_t id, const char* title) {
    trv_output::boutAddId(writerOf(fileName).header, id, title);
}

void bout_append_(const char* fileName, std::int32_t& status) {
    status = 0;
    if (!trv_output::bout_open(writerOf(fileName))) status = 1;
}

void bout_begin_time_block_(const char* fileName, double time) {
    BoutWriter& w = writerOf(fileName);
    w.time = time;
    // Rows of a block that was begun and not ended are discarded here.
    w.block.assign(std::max<std::size_t>(w.header.ids.size(), 1), {});
    w.currentSlot = 0;
}

void bout_begin_id_block_(const char* fileName, std::int32_t id, const double* values,
                          std::int32_t k, std::int32_t r) {
    BoutWriter& w = writerOf(fileName);
    if (id > 0) {
        const auto it = w.header.idIndex.find(id);
        if (it == w.header.idIndex.end()) {
            beginIdBlockFailed();
        } else if (it->second >= w.block.size()) {
            // Added after the block began (or no block begun): its slot does not exist.
            beginIdBlockFailed();
            return;
        } else {
            w.currentSlot = it->second;
        }
    }
    // Catches id <= 0 before any time block has begun: the buffer is then empty and even slot 0
    // does not exist.
    if (w.currentSlot >= w.block.size()) {
        beginIdBlockFailed();
        return;
    }
    // Tested after the slot is chosen, so a call with r = 0 stores nothing but still selects the
    // slot for later calls with id <= 0.
    if (k < 0 || r <= 0) return;
    auto& slot = w.block[w.currentSlot];
    for (std::int32_t i = 0; i < r; ++i) {
        // With k = 3, row 2 starts at values[6]. The product is formed in pointer width, so large
        // tables do not overflow 32 bits.
        const double* row = values + static_cast<std::ptrdiff_t>(i) * k;
        slot.emplace_back(row, row + k);
    }
}

// The buffer is kept after writing; a second call without a new begin appends the same block
// again.
void bout_end_time_block_(const char* fileName) {
    if (!trv_output::bout_write_time_block(writerOf(fileName)))
        std::cerr << "Failed to end time block" << std::endl;
}

void bout_close_all_() {
    trv_output::registry().clear();
}

void bout_open_all_() {
    for (auto& entry : trv_output::registry())
        trv_output::bout_open(*entry.second);
}

} // namespace tervane
