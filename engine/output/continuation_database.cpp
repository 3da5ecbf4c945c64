/*
 * Saves the complete state of a run to a database of length-framed binary records and restores it
 * from there. database_groups_write fixes the record order, from version and pool layout through
 * tables and run state to the pool contents, and database_read consumes the same order, so a
 * change on one side needs its counterpart on the other. The writer works on temporary names and
 * renames them only when the database and the archive of result files are complete. The reader
 * holds the tables and the run state in local copies and checks them before it allocates the
 * pools. Failures on both sides end the run with a message instead of returning a status.
 */
#include "output/continuation_database.hpp"

#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/run_state_registry.hpp"
#include "core/text.hpp"
#include "core/timers.hpp"
#include "core/version.hpp"
#include "input/command_records.hpp"
#include "input/field_reader.hpp"
#include "input/python_code.hpp"
#include "model/element_tables.hpp"
#include "model/material_type_table.hpp"
#include "output/bout_writer.hpp"
#include "output/durable_file.hpp"
#include "output/result_archive.hpp"
#include "output/result_text_files.hpp"
#include "shells/rebar_run.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tervane {

namespace {

constexpr std::size_t kVersionField = 20;
// The record markers are signed 32-bit lengths, so a longer payload has to be split into
// sub-records.
constexpr std::size_t kMaxSubrecord = std::numeric_limits<std::int32_t>::max();
constexpr int kTimerRecords = 50;
// Has to equal the number of pointers material_columns returns, since the reader sizes its buffer
// with it.
constexpr int kMaterialColumns = 5;
// The texts are placed at 100 * k, so this covers exactly three entries of run_metadata; a fourth
// would need a longer field.
constexpr int kInfoField = 300;
// A 4-byte count and five 8-byte words, 44 bytes. Only the words at offsets 4, 12 and 28 are
// filled; those at 20 and 36 stay zero.
constexpr std::size_t kKeywordRecordBytes = 4 + 5 * 8;

// database_write fills this from the registry. database_read passes it on without assigning it
// directly, so a restored value has to arrive through the reference that python_counts_saved hands
// out.
std::array<std::int32_t, 3> python_counts{};

// This order is part of the file format: it sets the position in the size table, the order within
// a slot row and the order of the content blocks.
constexpr Pool kPoolOrder[kPoolCount] = {Pool::i, Pool::r, Pool::s, Pool::c, Pool::l};

// Blank-padded or cut to the fixed length, so that writer and reader compare the same form of the
// text.
std::string version_field() {
    std::string v = version_text();
    v.resize(kVersionField, ' ');
    return v;
}

// The sequence is the column order in the file; the reader copies the columns back through this
// same list.
std::array<MaterialTypeTable::Column*, kMaterialColumns> material_columns() {
    MaterialTypeTable& m = material_type_table;
    return {&m.history_count, &m.damage, &m.damage_override, &m.crack_damage, &m.plastic_strain};
}

// The label and value texts of the run information: three 100-character fields each, a text
// ended by a zero byte and blank-padded.
void info_fields(std::string& labels, std::string& values) {
    labels.assign(kInfoField, ' ');
    values.assign(kInfoField, ' ');
    for (std::size_t k = 0; k < run_metadata.size(); ++k) {
        const auto put = [k](std::string& field, const std::string& text) {
            // At most 99 characters leave room for the zero byte: a text of 120 characters keeps
            // its first 99 and the zero lands at offset 99 of its field.
            const std::size_t n = std::min<std::size_t>(text.size(), 99);
            field.replace(100 * k, n, text, 0, n);
            field[100 * k + n] = '\0';
        };
        put(labels, run_metadata[k].key);
        put(values, run_metadata[k].value);
    }
}

// ---- writing ----------------------------------------------------------------------------------

class RecordWriter {
  public:
    explicit RecordWriter(DurableWriter& out) : out_(out) {}
    // Returns false when the write fails; the callers stop at the first false and the reason is
    // fetched from the DurableWriter.
    bool record(const void* data, std::size_t bytes) {
        return detail::database_record_write(out_, data, bytes, kMaxSubrecord);
    }
    // Writes the bytes of the object as they lie in memory, so T must be trivially copyable and
    // its layout becomes the file layout.
    template <class T> bool value(const T& v) { return record(&v, sizeof v); }

  private:
    DurableWriter& out_;
};

bool database_groups_write(DurableWriter& out) {
    // The pools go out as one block each, in the tight layout of their slot tables.
    pools_compact();
    RecordWriter w(out);
    const std::string version = version_field();
    if (!w.record(version.data(), version.size())) return false;

    // Four groups of five: capacities at 0..4, used lengths at 5..9, slot counts at 10..14 and
    // growth floors at 15..19. The used length of the third pool, for example, is at 7.
    std::array<std::int64_t, 20> sizes{};
    for (int k = 0; k < kPoolCount; ++k) {
        const PoolRecord& p = pool_record(kPoolOrder[k]);
        sizes[static_cast<std::size_t>(k)] = p.size;
        sizes[static_cast<std::size_t>(5 + k)] = p.used;
        sizes[static_cast<std::size_t>(10 + k)] = p.slot_count;
        sizes[static_cast<std::size_t>(15 + k)] = p.growth_floor;
    }
    if (!w.value(sizes)) return false;
    // One 16-byte record per slot and pool, with the pools alternating inside a slot. The
    // positions are those after compaction and so match the content blocks at the end of the file.
    for (std::int64_t s = 1; s <= kSlotTableSize; ++s)
        for (Pool pool : kPoolOrder) {
            const ArraySlot& slot = pool_record(pool).slot(s);
            const std::int64_t words[2] = {slot.start, slot.used_end};
            if (!w.value(words)) return false;
        }

    for (std::size_t k = 0; k < kMaxKeywordIds; ++k) {
        // Zeroed for each id, so an id beyond keyword_record_sizes still gives a full record, with
        // its count and sizes of 0.
        unsigned char rec[kKeywordRecordBytes] = {};
        std::memcpy(rec, &keyword_counts[k], 4);
        if (k < keyword_record_sizes.size()) {
            const KeywordRecordSize& r = keyword_record_sizes[k];
            std::memcpy(rec + 4, &r.ints, 8);
            std::memcpy(rec + 12, &r.reals, 8);
            std::memcpy(rec + 28, &r.chars, 8);
        }
        if (!w.record(rec, sizeof rec)) return false;
    }

    // The last packed integer is the fingerprint that the reader compares with
    // run_state_fingerprint.
    std::vector<double> reals;
    std::vector<std::int32_t> integers;
    run_state_pack(reals, integers);
    if (!w.record(reals.data(), reals.size() * sizeof(double)) ||
        !w.record(integers.data(), integers.size() * sizeof(std::int32_t)))
        return false;

    // Two text positions at 0 and 1, the history sizes at 2..10 and the point total at 11; the
    // reader takes back exactly nine history sizes.
    std::array<std::int64_t, 12> positions{};
    positions[0] = command_lists.main_position;
    positions[1] = command_lists.repeat_position;
    std::copy(solid_history_size.begin(), solid_history_size.end(), positions.begin() + 2);
    positions[11] = solid_point_total;
    if (!w.value(positions)) return false;

    for (int k = 0; k < kTimerRecords; ++k)
        if (!w.value(timer_values[static_cast<std::size_t>(k)])) return false;
    // The columns are used from index 1; element 0 is not stored.
    for (const MaterialTypeTable::Column* column : material_columns())
        for (int m = 1; m <= kMaterialTypeSlots; ++m)
            if (!w.value((*column)[static_cast<std::size_t>(m)])) return false;
    std::string labels, values;
    info_fields(labels, values);
    // Each character is a record of its own, label and value alternating, which makes 600 records
    // of one byte.
    for (int p = 0; p < kInfoField; ++p)
        if (!w.record(&labels[static_cast<std::size_t>(p)], 1) ||
            !w.record(&values[static_cast<std::size_t>(p)], 1))
            return false;

    for (Pool pool : kPoolOrder) {
        const bool ok = with_pool(pool, [&](auto tag) {
            const auto& p = tervane::pool<decltype(tag)::value>();
            using T = typename std::remove_reference_t<decltype(p)>::value_type;
            // Only the used part goes out, starting at element 1. An empty pool still writes a
            // record of length 0, because the reader expects one for each pool.
            const std::size_t bytes = static_cast<std::size_t>(p.used) * sizeof(T);
            return w.record(p.used > 0 ? static_cast<const void*>(p.data + 1) : "", bytes);
        });
        if (!ok) return false;
    }
    return true;
}

// ---- reading ----------------------------------------------------------------------------------

[[noreturn]] void read_failed(const std::string& path, const std::string& reason) {
    // Flushed first so that ordinary output already printed appears ahead of the error.
    std::cout.flush();
    std::cerr << " Error: Can not read binary database file " << path << ": " << reason << '\n';
    program_exit_(1);
}

// Reads the records through a buffer: the tables of a database are tens of thousands of small
// records, three reads each without one.
// The reader owns the file: it is closed however the reading ends, also when a stop is carried
// out by unwinding (a host that outlives the run's stops).
class RecordReader {
  public:
    RecordReader(int fd, std::string path) : fd_(fd), path_(std::move(path)), buffer_(kBuffer) {}
    // A copy would close the same descriptor a second time.
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;
    ~RecordReader() { ::close(fd_); }

    // The length of the next record without reading it (its leading marker; a sub-record chain
    // is summed up by record()).
    std::int64_t peek_length() {
        std::int32_t head = 0;
        // The marker stays in the buffer because at_ is not advanced, so the following record()
        // call reads it again.
        if (!fill(4)) read_failed(path_, "the file ends early");
        std::memcpy(&head, buffer_.data() + at_, 4);
        return head;
    }

    // Reads a record of exactly bytes bytes into data.
    void record(void* data, std::size_t bytes, const char* what) {
        char* p = static_cast<char*>(data);
        std::size_t total = 0;
        bool first = true;
        // A negative leading marker announces a further sub-record, and the trailing marker is
        // negative in all but the first. Ten bytes split at 4 read as -4, data, 4; then -4, data,
        // -4; then 2, data, -2.
        for (;;) {
            std::int32_t head = 0, tail = 0;
            if (!raw(&head, 4)) read_failed(path_, std::string("the file ends in ") + what);
            // This value has no positive 32-bit counterpart, so the trailing marker expected for
            // it could not be formed.
            if (head == std::numeric_limits<std::int32_t>::min())
                read_failed(path_, std::string("a damaged record marker in ") + what);
            const auto n = static_cast<std::size_t>(head < 0 ? -std::int64_t{head} : head);
            // Checked before the payload is read, so a damaged length cannot write past the
            // caller's data.
            if (total + n > bytes)
                read_failed(path_, std::string("a record of unexpected length in ") + what);
            if (!raw(p + total, n) || !raw(&tail, 4))
                read_failed(path_, std::string("the file ends in ") + what);
            const std::int32_t expected =
                first ? static_cast<std::int32_t>(n) : -static_cast<std::int32_t>(n);
            if (tail != expected)
                read_failed(path_, std::string("a damaged record marker in ") + what);
            total += n;
            first = false;
            if (head >= 0) break;
        }
        // The chain ended properly but holds less than the caller asked for.
        if (total != bytes)
            read_failed(path_, std::string("a record of unexpected length in ") + what);
    }
    template <class T> void value(T& v, const char* what) { record(&v, sizeof v, what); }

  private:
    static constexpr std::size_t kBuffer = std::size_t{1} << 16;

    // n bytes (n <= kBuffer) ready at at_; false when the file ends before.
    bool fill(std::size_t n) {
        if (have_ - at_ >= n) return true;
        // Moving the unread bytes to the front makes room for n contiguous bytes. The read then
        // asks for all the free space, so many small records share one system call.
        std::memmove(buffer_.data(), buffer_.data() + at_, have_ - at_);
        have_ -= at_;
        at_ = 0;
        while (have_ < n) {
            const ssize_t k = ::read(fd_, buffer_.data() + have_, kBuffer - have_);
            if (k < 0 && errno == EINTR) continue;
            // End of file and a read error both end up here, and the callers report both as a file
            // that ends early.
            if (k <= 0) return false;
            have_ += static_cast<std::size_t>(k);
        }
        return true;
    }

    bool raw(void* data, std::size_t n) {
        auto* p = static_cast<char*>(data);
        // What is already buffered goes first. If bytes are still wanted after that, the buffer is
        // empty, so the direct read below continues at the right file position.
        const std::size_t buffered = std::min(n, have_ - at_);
        if (buffered > 0) std::memcpy(p, buffer_.data() + at_, buffered);
        at_ += buffered;
        p += buffered;
        n -= buffered;
        if (n == 0) return true;
        if (n < kBuffer) {
            if (!fill(n)) return false;
            std::memcpy(p, buffer_.data() + at_, n);
            at_ += n;
            return true;
        }
        // Large payloads (the pools) go straight to their place.
        while (n > 0) {
            // One read call may deliver less than asked for, on Linux never more than about 2 GiB,
            // so the loop continues until n bytes have arrived.
            const ssize_t k = ::read(fd_, p, std::min<std::size_t>(n, std::size_t{1} << 30));
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) return false;
            p += k;
            n -= static_cast<std::size_t>(k);
        }
        return true;
    }

    int fd_;
    std::string path_;
    std::vector<char> buffer_;
    std::size_t at_ = 0, have_ = 0; // the unread bytes of the buffer: [at_, have_)
};

// Largest pool capacity accepted from a file: no pool of a real run outgrows the machine's
// memory, so a larger size is damage, refused before anything is allocated.
std::int64_t capacity_limit(std::size_t width) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGE_SIZE);
    // Without a known memory size the limit is a sixteenth of the integer range, so that a count
    // times an element width of up to 16 still fits.
    if (pages <= 0 || page <= 0) return std::numeric_limits<std::int64_t>::max() / 16;
    // Memory in bytes divided by the element width: 16 GiB and 8-byte elements allow 2147483648
    // elements.
    return static_cast<std::int64_t>(pages) * page / static_cast<std::int64_t>(width);
}

std::size_t pool_width(Pool p) {
    return with_pool(p, [](auto tag) { return sizeof(pool_elem_t<decltype(tag)::value>); });
}

[[noreturn]] void layout_mismatch(const std::string& path, const std::string& theirs,
                                  const std::string& why) {
    // Also reached with equal version texts, when the layout checks find a difference; why then
    // says which one, and it is empty when the texts themselves differ.
    attn_begin(5);
    attn_add_string("note",
                    "This version of the solver differs from the one generating the database file");
    attn_add_string("this_version", version_field());
    attn_add_string("database_version", theirs);
    attn_end();
    std::cout.flush();
    std::cerr << " Error: " << path << " was written by another version of the solver (it: \""
              << text::trim_right(theirs) << "\", this one: \"" << version_text() << "\")"
              << (why.empty() ? "" : "; " + why) << '\n';
    program_exit_(1);
}

} // namespace

bool detail::database_record_write(DurableWriter& out, const void* data, std::size_t bytes,
                                   std::size_t max_sub) {
    // The sub-record limit is a parameter, so splitting can also be had with records far smaller
    // than the limit RecordWriter uses.
    return framed_record_write(out, data, bytes, max_sub);
}

void dump_write_failed(std::int32_t number, const std::string& where) {
    std::cout.flush();
    // At least two digits: dump 7 is reported as 07, dump 12 as 12.
    const std::string nn = (number < 10 ? "0" : "") + std::to_string(number);
    const std::string line = " Error: dump " + nn + " at time " +
                             std::string(text::trim(ffmt::ld_real(time_data[kCurrentTime]))) +
                             " could not be written: " + where;
    std::cerr << line << '\n';
    // The message is repeated in the echo file only while that unit is open.
    if (echo_enabled != 0 && io::unit_is_open(kEchoUnit)) echo_write_line(line);
    program_exit_(1);
}

std::array<std::int32_t, 3>& python_counts_saved() {
    return python_counts;
}

void continuation_database_reset() {
    python_counts = {};
}

void database_write(std::int32_t number) {
    const std::string bin = output_file_number(OutputFile::DatabaseFile, number);
    const std::string dat = result_archive_path(bin);
    const std::string folder = folder_of(bin);
    // Taken before the groups are written, so the counts belong to the state being saved.
    python_counts = python_registry_counts();
    rebar_node_records_write(); // the rebar node words the cycle keeps in its own copy

    // Everything buffered in the result files belongs in the archive.
    std::int32_t flush = 1;
    result_units_flush(flush);
    io::unit_flush_all();
    bout_open_all_();

    DurableWriter database;
    // Under the temporary name an earlier database of this number stays untouched until the new
    // one is complete.
    if (!database.open(bin + ".tmp")) dump_write_failed(number, database.error());
    if (!database_groups_write(database) || !database.finish()) {
        // The reason is copied before abandon() discards the unfinished file.
        const std::string why = database.error();
        database.abandon();
        dump_write_failed(number, why);
    }
    std::string error;
    // The archive is given the length and checksum of the database, which ties the pair together;
    // both are final only after finish().
    if (!result_archive_pack(folder, dat + ".tmp", database.length(), database.crc(), error)) {
        ::unlink((bin + ".tmp").c_str());
        dump_write_failed(number, error);
    }
    // Old archive first: a crash between the renames leaves a database without an archive,
    // which is refused, never a database beside another one's archive.
    error.clear();
    // A missing old archive is the normal case for a new dump number. The chain stops at the first
    // failing step, and its errno is read right there.
    if (::unlink(dat.c_str()) != 0 && errno != ENOENT) error = dat + ": " + std::strerror(errno);
    else if (std::rename((bin + ".tmp").c_str(), bin.c_str()) != 0)
        error = bin + ": " + std::strerror(errno);
    else if (std::rename((dat + ".tmp").c_str(), dat.c_str()) != 0)
        error = dat + ": " + std::strerror(errno);
    // Removes whichever temporary files remain; for one that was already renamed or never existed,
    // unlink just fails and the result is ignored.
    if (!error.empty()) {
        ::unlink((bin + ".tmp").c_str());
        ::unlink((dat + ".tmp").c_str());
        dump_write_failed(number, error);
    }
    // A rename is an entry in the folder, so the folder itself has to be synced before the new
    // names are sure to survive a crash.
    if (!folder_sync(folder, error)) dump_write_failed(number, error);
}

void database_read(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) read_failed(path, std::strerror(errno));
    // From here on the reader owns the descriptor, so no path below closes it.
    RecordReader in(fd, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) read_failed(path, std::strerror(errno));
    const auto file_size = static_cast<std::int64_t>(st.st_size);

    std::string theirs(kVersionField, ' ');
    // Looking at the length first lets a file of another kind be named as such instead of as a
    // damaged record.
    if (in.peek_length() != static_cast<std::int64_t>(kVersionField))
        read_failed(path, "it is not a continuation database");
    in.record(theirs.data(), theirs.size(), "the version text");
    if (theirs != version_field()) layout_mismatch(path, theirs, "");

    std::array<std::int64_t, 20> sizes{};
    in.value(sizes, "the pool sizes");
    std::int64_t content_bytes = 0;
    for (int k = 0; k < kPoolCount; ++k) {
        // q picks the group written by database_groups_write: 0 capacity, 1 used length, 2 slot
        // count, 3 growth floor.
        const auto at = [&](int q) { return sizes[static_cast<std::size_t>(5 * q + k)]; };
        const std::size_t width = pool_width(kPoolOrder[k]);
        // The used length must stay below the capacity: with a capacity of 1000, 999 is accepted
        // and 1000 refused.
        if (at(0) < 1 || at(0) > capacity_limit(width) || at(1) < 0 || at(1) >= at(0) ||
            at(2) < 0 || at(2) > kSlotTableSize || at(3) < 0)
            read_failed(path, "its pool sizes are damaged");
        content_bytes += at(1) * static_cast<std::int64_t>(width);
    }
    // The file holds all the pool contents plus markers and tables, so a smaller one is cut short.
    // This is found before any pool is allocated.
    if (content_bytes > file_size) read_failed(path, "it is shorter than its pools");

    struct Slots {
        std::vector<ArraySlot> of;
    };
    std::array<Slots, kPoolCount> slots;
    for (Slots& s : slots)
        s.of.resize(kSlotTableSize);
    for (std::size_t s = 0; s < kSlotTableSize; ++s)
        for (int k = 0; k < kPoolCount; ++k) {
            std::int64_t words[2] = {};
            in.value(words, "the slot tables");
            const std::int64_t capacity = sizes[static_cast<std::size_t>(k)];
            // An empty array has its end one before its start, such as start 5 and end 4. A start
            // of capacity + 1 is therefore valid, but only for an empty array behind the last
            // element.
            if (words[0] < 1 || words[0] > capacity + 1 || words[1] < words[0] - 1 ||
                words[1] > capacity)
                read_failed(path, "its slot tables are damaged");
            slots[static_cast<std::size_t>(k)].of[s] = ArraySlot{words[0], words[1]};
        }
    // A pool's new names go just before its end marker: in a database written before they
    // came, the end marker stands in the first new name's slot. Each new name gets an empty
    // array where the end marker stood, and the marker moves to its own slot.
    for (int k = 0; k < kPoolCount; ++k) {
        std::int64_t& saved = sizes[static_cast<std::size_t>(10 + k)];
        const std::int64_t end = end_slot(kPoolOrder[k]);
        if (saved > end) layout_mismatch(path, theirs, "its pools hold arrays this one lacks");
        if (saved == 0 || saved == end) continue;
        std::vector<ArraySlot>& of = slots[static_cast<std::size_t>(k)].of;
        const ArraySlot marker = of[static_cast<std::size_t>(saved - 1)];
        // With a saved count of 40 and an end slot of 42, slots 40, 41 and 42 all receive the
        // words of the old marker, and the count becomes 42.
        for (std::int64_t s = saved; s <= end; ++s)
            of[static_cast<std::size_t>(s - 1)] = marker;
        saved = end;
    }

    // Collected in local tables, so a damaged file found further down leaves the live command
    // counts as they were.
    std::vector<std::int32_t> counts(kMaxKeywordIds);
    std::vector<KeywordRecordSize> record_sizes(keyword_record_sizes.size());
    for (std::size_t k = 0; k < kMaxKeywordIds; ++k) {
        unsigned char rec[kKeywordRecordBytes];
        in.record(rec, sizeof rec, "the command counts");
        std::memcpy(&counts[k], rec, 4);
        KeywordRecordSize r;
        std::memcpy(&r.ints, rec + 4, 8);
        std::memcpy(&r.reals, rec + 12, 8);
        std::memcpy(&r.chars, rec + 28, 8);
        if (counts[k] < 0 || r.ints < 0 || r.reals < 0 || r.chars < 0)
            read_failed(path, "its command counts are damaged");
        // Ids beyond the size table are still read and checked, to keep the position in the file,
        // but their sizes are dropped.
        if (k < record_sizes.size()) record_sizes[k] = r;
    }

    // The run state must have this program's layout before it is read at all.
    const std::int64_t real_words = run_state_real_words();
    const std::int64_t integer_words = run_state_integer_words();
    std::vector<double> reals(static_cast<std::size_t>(real_words));
    std::vector<std::int32_t> integers(static_cast<std::size_t>(integer_words));
    // Checked by length ahead of the read, so that a different set of variables is reported as a
    // version difference and not as file damage.
    if (in.peek_length() != real_words * 8)
        layout_mismatch(path, theirs, "its run state holds another number of reals");
    in.record(reals.data(), reals.size() * 8, "the real run state");
    if (in.peek_length() != integer_words * 4)
        layout_mismatch(path, theirs, "its run state holds another number of integers");
    in.record(integers.data(), integers.size() * 4, "the integer run state");
    // Equal numbers of words do not prove equal variables, so the fingerprint in the last integer
    // is compared as well.
    if (static_cast<std::uint32_t>(integers.back()) != run_state_fingerprint())
        layout_mismatch(path, theirs, "its run state lists other variables");

    std::array<std::int64_t, 12> positions{};
    in.value(positions, "the command text positions and history sizes");
    std::array<float, kTimerRecords> timers{};
    for (float& t : timers)
        in.value(t, "the timers");
    // Indexed from 0 here; the copy into the live columns below shifts the entries by one.
    std::array<std::array<std::int32_t, kMaterialTypeSlots>, kMaterialColumns> columns{};
    for (auto& column : columns)
        for (std::int32_t& v : column)
            in.value(v, "the material-type tables");
    std::string labels(kInfoField, ' '), values(kInfoField, ' ');
    for (std::size_t p = 0; p < kInfoField; ++p) {
        in.value(labels[p], "the run information");
        in.value(values[p], "the run information");
    }

    // Checked: allocate the pools at their saved capacities and read their contents.
    for (int k = 0; k < kPoolCount; ++k) {
        const Pool pool = kPoolOrder[k];
        const auto at = [&](int q) { return sizes[static_cast<std::size_t>(5 * q + k)]; };
        with_pool(pool, [&](auto tag) {
            constexpr Pool P = decltype(tag)::value;
            auto& p = tervane::pool<P>();
            using T = pool_elem_t<P>;
            p.size = 0;
            p.growth_floor = 0; // exactly the saved capacity, no growth room
            const char letter[2] = {PoolTraits<P>::letter, '\0'};
            db_alloc(at(0), letter);
            // Set after the allocation, which ran with a size and growth floor of 0; the saved
            // bookkeeping then replaces those working values.
            p.size = at(0);
            p.used = at(1);
            p.slot_count = at(2);
            p.growth_floor = at(3);
            for (std::size_t s = 0; s < kSlotTableSize; ++s)
                p.slots[s] = slots[static_cast<std::size_t>(k)].of[s];
            // Room beyond the used part as a fresh pool has it.
            std::fill(p.data + 1 + at(1), p.data + p.held + 1, P == Pool::c ? T(' ') : T(0));
        });
    }
    // The contents are the last records of the file, in pool order. An empty pool passes a null
    // pointer, which is fine because its record has length 0 and nothing is copied.
    for (Pool pool : kPoolOrder)
        with_pool(pool, [&](auto tag) {
            constexpr Pool P = decltype(tag)::value;
            auto& p = tervane::pool<P>();
            const std::size_t bytes = static_cast<std::size_t>(p.used) * sizeof(pool_elem_t<P>);
            in.record(p.used > 0 ? static_cast<void*>(p.data + 1) : nullptr, bytes,
                      "the pool contents");
        });
    // Runs once the slot tables and contents of all pools are in place.
    for (Pool pool : kPoolOrder)
        with_pool(pool, [](auto tag) { db_refresh<decltype(tag)::value>(); });

    std::string reason;
    if (!run_state_unpack(reals, integers, reason)) layout_mismatch(path, theirs, reason);
    std::copy(counts.begin(), counts.end(), keyword_counts.begin());
    std::copy(record_sizes.begin(), record_sizes.end(), keyword_record_sizes.begin());
    command_lists.main_position = positions[0];
    command_lists.repeat_position = positions[1];
    // Entries 2..10, the nine history sizes between the text positions and the point total.
    std::copy(positions.begin() + 2, positions.begin() + 11, solid_history_size.begin());
    solid_point_total = positions[11];
    std::copy(timers.begin(), timers.end(), timer_values.begin());
    const auto targets = material_columns();
    for (int c = 0; c < kMaterialColumns; ++c) {
        MaterialTypeTable::Column& column = *targets[static_cast<std::size_t>(c)];
        std::copy(columns[static_cast<std::size_t>(c)].begin(),
                  columns[static_cast<std::size_t>(c)].end(), column.begin() + 1);
    }
    for (std::size_t k = 0; k < run_metadata.size(); ++k) {
        const auto text_of = [k](const std::string& field) {
            const std::string f = field.substr(100 * k, 100);
            // The text ends at its zero byte; without one, the whole 100-character field is taken,
            // blanks included.
            return f.substr(0, f.find('\0'));
        };
        run_metadata[k].key = text_of(labels);
        run_metadata[k].value = text_of(values);
    }
    // The Python code of the run, its modules and its function names, in their order, so that
    // the function identifiers in the restored expressions name the same functions.
    if (!python_registry_unpack(python_counts, reason)) read_failed(path, reason);
    rebar_node_lines_reset(); // the restored rebar node records hold the cycle's words
}

} // namespace tervane
