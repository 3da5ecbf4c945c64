#pragma once
// One input of each fuzz target, run as the target runs it, so that a finding kept under
// tests/decks/fuzz/<target> is read by a test exactly as the fuzzer met it (fuzz/*_fuzz.cpp are
// thin wrappers of these). A stop of the run (a message and exit code 1) is an expected outcome;
// it comes back as the stop's exit code. Anything else is a fault, found by the sanitizers.
//
//   command_reader         bytes become a command file (and, after a separator line, a second
//                          file the first may include as "inc.k"), read through the pre-pass and
//                          the keyword reader and built up to the run settings.
//   binary_include         edits of a genuine state file (or, with the top bit of the first byte
//                          set, a file of its own), read by the binary include reader into the
//                          model that a run starting from that file built.
//   continuation_database  edits of a genuine database and archive pair (or, with the top bit
//                          of the first byte set, a database of its own): the archive checked
//                          and extracted, then the database read into the pools and run state.
//
// Edits, after a first byte f whose bit 0 writes the edited database's length and CRC-32 into
// the archive's end record and bit 1 also the archive's own checksum: records of 8 header bytes
// and their data: target (bit 0 clear: database, set: archive; bit 1 set: the offset anywhere
// in the file, else within its first 2 MB, the records before the pool contents), operation
// (0 overwrite with the data, 1 insert the data, 2 erase, 3 cut), offset (4 bytes
// little-endian, taken modulo the length of that span + 1) and length (2 bytes).

#include "app/command_line.hpp"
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
#include "input/binary_store.hpp"
#include "input/python_code.hpp"
#include "output/binary_include.hpp"
#include "output/continuation_database.hpp"
#include "output/durable_file.hpp"
#include "output/result_archive.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace tervane::fuzzing {

struct RunStopped {
    int code;
};

[[noreturn]] inline void stop(int code) {
    throw RunStopped{code};
}

inline void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh working folder of a fuzz run, ending in "/", removed when the process ends normally,
// with standard output sent to /dev/null: the engine talks to the console, libFuzzer reports on
// standard error. Empty on failure.
inline std::string fuzz_folder_make() {
    static std::string folder;
    char dir[] = "/tmp/tervane-fuzz-XXXXXX";
    if (!mkdtemp(dir)) return {};
    folder = dir;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    return folder + "/";
}

// Runs routine with stops turned into RunStopped; the stop's exit code, or -1 without a stop.
template <class Routine> int run_catching_stops(Routine routine) {
    program_exit_intercept(stop);
    int code = -1;
    try {
        routine();
    } catch (const RunStopped& s) {
        code = s.code;
    }
    program_exit_intercept(nullptr);
    return code;
}

// The engine run on the command file deck with its files in out, as the program runs; the stop's
// exit code, or -1 when it returned.
inline int program_run(const std::string& deck, const std::string& out) {
    const char* argv[] = {"tervane", "-i", deck.c_str(), "-o", out.c_str()};
    return run_catching_stops([&] { program_main(5, argv); });
}

// The start-up run of the targets that edit genuine files: deck written to <folder>model/deck.k
// and run from a reset engine with its files in <folder>model/out, the inputs' folders in/ and
// out/ made beside. As program_run returns.
inline int model_run(const std::string& folder, std::string_view deck) {
    namespace fs = std::filesystem;
    const std::string model = folder + "model/";
    fs::create_directories(model + "out");
    fs::create_directories(folder + "in");
    fs::create_directories(folder + "out");
    write_file(model + "deck.k", deck);
    engine_reset();
    return program_run(model + "deck.k", model + "out");
}

// ---- command_reader ----------------------------------------------------------------------

// The second file begins after this line; the first can name it as "inc.k".
inline constexpr std::string_view kIncludedFileSeparator = "\n##INCLUDED_FILE##\n";

// The engine between two inputs: in its start state, with the pools allocated once and kept,
// cleared of what the last input used (allocating and clearing their first sizes would cost
// far more than reading a small command file), unless an input made one grow: then they start
// from their first sizes again, as a new run does. The parameter arrays hold kInputParameters
// parameters, more than an input can define (a definition takes 4 bytes at least, and inputs
// stay below 8 kB), instead of the run's 100,000, and the file tree grows as the reader needs
// it instead of being made for 150,000 files: clearing and moving their 50 MB would be most of
// the cost of an input. Call engine_reset() once before the first input.
class CommandReaderRuns {
  public:
    // folder: where the input's files are written, ending in "/".
    explicit CommandReaderRuns(std::string folder) : folder_(std::move(folder)) {}

    int run(std::string_view bytes) {
        const std::size_t cut = bytes.find(kIncludedFileSeparator);
        write_file(folder_ + "main.k", bytes.substr(0, cut));
        write_file(folder_ + "inc.k", cut == std::string_view::npos
                                          ? std::string_view()
                                          : bytes.substr(cut + kIncludedFileSeparator.size()));
        output_folder = folder_;
        echo_enabled = 0;
        result_file_names();
        const int code = run_catching_stops([&] { read(folder_ + "main.k"); });
        engine_reset(pool_sizes() == first_sizes_ ? PoolStorage::keep : PoolStorage::release);
        return code;
    }

    static constexpr std::int32_t kInputParameters = 2048;

  private:
    static std::array<std::int64_t, 5> pool_sizes() {
        return {pool_l.size, pool_i.size, pool_r.size, pool_s.size, pool_c.size};
    }

    void read(const std::string& main_file) {
        DriverState& d = driver_state;
        d = DriverState{};
        d.input_names[0] = main_file;
        d.input_count = 1;
        std::int32_t length = 0;
        d.input_folders[0] = input_folder(main_file, length);
        d.folder_lengths[0] = length;
        if (pool_r.size == 0) {
            db_init();
            first_sizes_ = pool_sizes();
        }
        parm_arrays_create(kInputParameters);
        parm_set(text::field("seed", kParmNameLength), 1.0);
        at(ip_parm_size, 1) = 1;
        at(ip_parm_nrow, 1) = 1;
        read_command_files(d);
        if (py_code_block_count() > 0) return; // the run stops there: no interpreter here
        model_settings_build(-1);
    }

    std::string folder_;
    std::array<std::int64_t, 5> first_sizes_{}; // the pool sizes db_init gave (l, i, r, s, c)
};

// ---- continuation_database ---------------------------------------------------------------

// A one-element model that dumps database 01 at its end.
inline constexpr std::string_view kDumpingDeck = R"(*UNIT_SYSTEM
SI
*TIME
2.0e-6
*OUTPUT
1.0e-6, 1.0e-6, 2.0e-6
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 10, 0, 0
*END
)";

// Where the pool sizes begin in a database: after the framed version text of 20 characters.
inline constexpr std::size_t kPoolSizesAt = 4 + 20 + 4;

inline void put_le(std::string& s, std::size_t at, std::uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        s[at + static_cast<std::size_t>(k)] = static_cast<char>(v >> (8 * k));
}

inline std::uint32_t get_le(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k)
        v = (v << 8) | p[k];
    return v;
}

// The archive's end record (its last 24 bytes of payload) made to name the database's length
// and CRC-32, and with `own` also the archive's checksum over every byte before the record.
inline void archive_match(std::string& archive, const std::string& database, bool own) {
    constexpr std::size_t kEndRecord = 8 + 4 + kArchiveNameField + 24;
    if (archive.size() < kEndRecord) return;
    const std::size_t payload = archive.size() - 24;
    put_le(archive, payload + 8, database.size(), 8);
    put_le(archive, payload + 16, crc32_update(0, database.data(), database.size()), 4);
    if (own)
        put_le(archive, payload + 20, crc32_update(0, archive.data(), archive.size() - kEndRecord),
               4);
}

class ContinuationDatabaseRuns {
  public:
    // folder: a working folder of its own, ending in "/". Runs the dumping deck there (the
    // engine is left in its start state): false when it wrote no database.
    explicit ContinuationDatabaseRuns(std::string folder) : folder_(std::move(folder)) {}

    bool genuine_pair_make() {
        model_run(folder_, kDumpingDeck);
        const std::string model = folder_ + "model/", out = model + "out";
        // Database 01 carries the parameter arrays the driver made for 100,000 parameters, 50 MB
        // of a 51 MB file. Read back, with those arrays cut to the few parameters the model
        // has, and written again as database 02, the pair is as genuine and small enough to
        // write and read at every input.
        engine_reset();
        output_folder = out + "/";
        result_file_names();
        const int read = run_catching_stops([&] {
            database_read(out + "/tervane_database01.bin");
            parm_arrays_shrink(kTemplateParameters);
            database_write(2);
        });
        engine_reset();
        database_ = slurp(model + "out/tervane_database02.bin");
        archive_ = slurp(model + "out/tervane_database02.dat");
        if (read != -1 || database_.size() < kPoolSizesAt + 4 + 80 || archive_.empty())
            return false;
        // The pools' capacities cut to what is used and a little room, so that reading the pair
        // allocates and clears little.
        for (std::size_t k = 0; k < 5; ++k) {
            std::uint64_t used = 0;
            std::memcpy(&used, database_.data() + kPoolSizesAt + 4 + 40 + 8 * k, 8);
            put_le(database_, kPoolSizesAt + 4 + 8 * k, used + 1024, 8);
        }
        archive_match(archive_, database_, true);
        return true;
    }

    // Returned for a database whose pool capacities the reader would allocate (it takes any the
    // machine's memory could hold) but the fuzz limits (1 GB) do not let it: not run.
    static constexpr int kNotRun = -2;

    // One input: the exit code of the database read's stop, -1 when it read the database, or
    // kNotRun.
    int run(const std::uint8_t* data, std::size_t size) {
        std::string db, ar;
        if (size > 0 && (data[0] & 0x80) != 0) {
            db.assign(reinterpret_cast<const char*>(data + 1), size - 1);
            ar = archive_;
            archive_match(ar, db, true);
        } else {
            db = database_;
            ar = archive_;
            edits_apply(data, size, db, ar);
        }
        if (!capacities_within_fuzz_limits(db)) return kNotRun;
        const std::string path = folder_ + "in/tervane_database01.bin";
        write_file(path, db);
        write_file(result_archive_path(path), ar);
        engine_reset();
        output_folder = folder_ + "out/";
        std::string reason;
        result_archive_extract(folder_ + "out/", path, reason);
        const int code = run_catching_stops([&] { database_read(path); });
        engine_reset();
        return code;
    }

  private:
    static constexpr std::int32_t kTemplateParameters = 16;
    // The records before the pool contents: version, pool sizes, slot tables, command counts,
    // run state and the small tables (under 2 MB); edits land there unless bit 1 of their
    // target asks for anywhere in the file.
    static constexpr std::size_t kHeadBytes = std::size_t{2} << 20;

    // The parameter arrays cut to room for n parameters.
    static void parm_arrays_shrink(std::int64_t n) {
        const auto cut = [n](auto array, std::int64_t width) {
            if (room(array) > width * n) db_resize(array, 0, width * n - room(array));
        };
        for (auto a :
             {ip_parm_size, ip_parm_nrow, ip_parm_file, ip_parm_line, ip_parm_used, ip_parm_type})
            cut(a, 1);
        cut(ip_parm_unit, 2);
        cut(ip_parm_scope, 2);
        cut(ip_parm_name, kParmNameLength);
        cut(ip_parm_value, kParmValueCount);
        cut(ip_parm_unit_sf, 1);
        cut(ip_parm_cname, kParmDescriptionLength);
    }

    // Capacities of at most 256 MB a pool, in the file's pool order i, r, s, c, l.
    static bool capacities_within_fuzz_limits(const std::string& db) {
        constexpr std::int64_t kBytes = std::int64_t{256} << 20;
        constexpr std::int64_t kWidth[5] = {4, 8, 4, 1, 8};
        if (db.size() < kPoolSizesAt + 4 + 40) return true;
        for (std::size_t k = 0; k < 5; ++k) {
            std::int64_t capacity = 0;
            std::memcpy(&capacity, db.data() + kPoolSizesAt + 4 + 8 * k, 8);
            if (capacity > kBytes / kWidth[k]) return false;
        }
        return true;
    }

    static void edits_apply(const std::uint8_t* data, std::size_t size, std::string& db,
                            std::string& ar) {
        std::size_t at = 1;
        while (at + 8 <= size) {
            const std::uint8_t target = data[at], op = data[at + 1] % 4;
            const std::uint32_t offset = get_le(data + at + 2, 4),
                                length = get_le(data + at + 6, 2);
            at += 8;
            std::string& s = target % 2 == 0 ? db : ar;
            const std::size_t span = (target & 2) != 0 ? s.size() : std::min(s.size(), kHeadBytes);
            const std::size_t where = offset % (span + 1);
            const std::size_t given = std::min<std::size_t>(length, size - at);
            switch (op) {
            case 0: {
                const std::size_t n = std::min(given, s.size() - where);
                s.replace(where, n, reinterpret_cast<const char*>(data + at), n);
                at += n;
                break;
            }
            case 1:
                s.insert(where, reinterpret_cast<const char*>(data + at), given);
                at += given;
                break;
            case 2:
                s.erase(where, length);
                break;
            default:
                s.resize(where);
                break;
            }
        }
        if (size > 0 && (data[0] & 1) != 0) archive_match(ar, db, (data[0] & 2) != 0);
    }

    std::string folder_, database_, archive_;
};

// ---- binary_include ----------------------------------------------------------------------

inline constexpr std::string_view kStateDeck = R"(*UNIT_SYSTEM
SI
*TIME
2.0e-6
*OUTPUT
1.0e-6, 1.0e-6, 1.0e-6
*OUTPUT_STATE
6, 1
*COMPONENT_BOX
1, 1, 2, 1, 1
0, 0, 0, 0.02, 0.01, 0.01
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 10, 0, 0
*END
)";

// Edits of a genuine structural state file (as the state writer frames it: the kind record,
// then per group its header, key and real records), read by binary_include_read into the model
// of a run that started from the genuine file. The run is made once; its model stays in the
// pools and every input is read into it: no input changes what a later one meets beyond the
// values it writes. Edits after a first byte whose top bit is clear: records of 7 header bytes
// and their data: operation (0 overwrite with the data, 1 insert the data, 2 erase, 3 cut),
// offset (4 bytes little-endian, modulo the file's length + 1), length (2 bytes).
class BinaryIncludeRuns {
  public:
    explicit BinaryIncludeRuns(std::string folder) : folder_(std::move(folder)) {}

    // Runs the dumping deck and a run that starts from its state file: false when either fails.
    bool model_make() {
        // A run ends by returning from program_main or through its exit with code 0.
        const auto ended = [](int code) { return code == -1 || code == 0; };
        if (!ended(model_run(folder_, kStateDeck))) return false;
        const std::string out = folder_ + "model/out";
        engine_reset();
        genuine_ = slurp(out + "/tervane_state01.bin");
        write_file(state_path(), genuine_);
        write_file(folder_ + "in/deck.k",
                   "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-9\n*OUTPUT\n1.0e-9, 1.0e-9, 1.0\n"
                   "*MAT_JC\n1, 8960, 117e9, 0.355\n"
                   "65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1\n*PART\n1, 1\n*INCLUDE\n" +
                       out + "/tervane_state_mesh01.k\n*INCLUDE_BINARY\nstate.bin\n*END\n");
        return !genuine_.empty() && ended(program_run(folder_ + "in/deck.k", folder_ + "out"));
    }

    // One input: the exit code of the reader's stop, or -1 when it read the file.
    int run(const std::uint8_t* data, std::size_t size) {
        std::string file;
        if (size > 0 && (data[0] & 0x80) != 0)
            file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
        else
            file = edited(data, size);
        write_file(state_path(), file);
        // A stop leaves the file loaded in the store (the process would end there).
        bindata_clear_();
        return run_catching_stops([] { binary_include_read(1, 0); });
    }

    const std::string& genuine() const { return genuine_; }

  private:
    std::string state_path() const { return folder_ + "in/state.bin"; }

    std::string edited(const std::uint8_t* data, std::size_t size) const {
        std::string s = genuine_;
        std::size_t at = 1;
        while (at + 7 <= size) {
            const std::uint8_t op = data[at] % 4;
            const std::size_t where = get_le(data + at + 1, 4) % (s.size() + 1);
            const std::uint32_t length = get_le(data + at + 5, 2);
            at += 7;
            const std::size_t given = std::min<std::size_t>(length, size - at);
            const char* bytes = reinterpret_cast<const char*>(data + at);
            switch (op) {
            case 0: {
                const std::size_t n = std::min(given, s.size() - where);
                s.replace(where, n, bytes, n);
                at += n;
                break;
            }
            case 1:
                s.insert(where, bytes, given);
                at += given;
                break;
            case 2:
                s.erase(where, length);
                break;
            default:
                s.resize(where);
                break;
            }
        }
        return s;
    }

    std::string folder_, genuine_;
};

} // namespace tervane::fuzzing
