/*
 * Turns the stored *OUTPUT_USER and *OUTPUT_USER_COLLECTION commands into text files and adds to
 * them as the run advances. Each set-up function has a counting pass (mode 1) and a filling pass
 * (mode 2) over the same commands, so the record and point arrays must get their room in between.
 * The path and collection arrays need theirs before the first pass, because the numbers of files
 * and collections are derived from their sizes. The writers then work from those arrays alone,
 * which is also what lets a continued run find its files again. Output units follow from the same
 * counts, so a unit number is never stored.
 */
#include "output/user_outputs.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "core/progress.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "input/command_records.hpp"
#include "input/field_reader.hpp"
#include "model/command_counts.hpp"
#include "model/command_instance.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kUserKeyword = 141;
constexpr std::int32_t kCollectionKeyword = 158;
// Widths of the text fields in characters; the readers step through the command texts by these
// amounts.
constexpr std::int32_t kTitle = 80;
constexpr std::int32_t kLabel = 60;
constexpr std::int64_t kColumnWords = 10;
constexpr std::int64_t kCollectionWords = 100;
constexpr std::int32_t kTimeCode = 3;
constexpr std::int32_t kMsgInvalidCurve = 10;
constexpr std::int32_t kMsgInvalidFunction = 143;
constexpr std::int32_t kMsgColumns = 215;
// Integration points per element type, indexed by the type itself; entry 0 only fills the place
// below type 1. The largest entry, 64, sets the size of the energy buffer in element_value.
constexpr std::int32_t kPointsOfType[10] = {0, 1, 8, 4, 27, 10, 64, 6, 9, 28};

std::string trimmed(std::string_view s) {
    return std::string(text::trim(s));
}

// File titles are appended directly to this text, with no separator put in between.
std::string folder_path() {
    return trimmed(output_folder);
}

// Slot k counts from 1 and covers 160 characters: path 2 occupies 161 to 320. The slot has no room
// for a longer path, so path_length_check has to come first.
void path_store(std::int32_t k, std::string_view path, NamedArray<Pool::c> array) {
    const std::string field = text::field(path, kUserPathLength);
    for (std::int32_t j = 0; j < kUserPathLength; ++j)
        at(array, std::int64_t{kUserPathLength} * (k - 1) + j + 1) =
            field[static_cast<std::size_t>(j)];
}

// Trimming takes off the blanks that fill the rest of the slot, so the result can be used as a
// file name at once.
std::string path_load(std::int32_t k, NamedArray<Pool::c> array) {
    std::string s(kUserPathLength, ' ');
    for (std::int32_t j = 0; j < kUserPathLength; ++j)
        s[static_cast<std::size_t>(j)] = at(array, std::int64_t{kUserPathLength} * (k - 1) + j + 1);
    return trimmed(s);
}

// A path of exactly 160 characters still passes, since the slots need no terminator.
void path_length_check(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                       const std::string& path) {
    if (path.size() <= static_cast<std::size_t>(kUserPathLength)) return;
    command_stop(keyword, instance, line, 0,
                 "The file name " + path + " is longer than " + std::to_string(kUserPathLength) +
                     " characters; it could not be opened again when the run is continued");
}

// Standard output is flushed first so that what was already printed appears ahead of the error
// text.
[[noreturn]] void open_failed(const std::string& path, std::string_view why) {
    std::cout.flush();
    std::cerr << " Error: cannot open " << why << " " << path << '\n';
    program_exit_(1);
}

void open_unit(int unit, const std::string& path, io::OpenMode mode, std::string_view why) {
    if (!io::unit_open(unit, path, mode)) open_failed(path, why);
}

// The instances of *OUTPUT_USER as the list reader stores them: per instance the id, the
// abscissa function and code, then (function, code) pairs up to the end marker; texts the
// title, the abscissa label, one label per column and one closing character.
struct UserFile {
    // The three vectors run in parallel: entry k of each describes the same value column, and they
    // are only ever extended together.
    std::int32_t id = 0, abscissa = 0, abscissa_code = 0;
    std::string title, abscissa_label;
    std::vector<std::int32_t> functions, codes;
    std::vector<std::string> labels;
};

// Walks two streams side by side, p through the integers and c through the characters, both
// counted from 1. A file with two columns takes 3 + 2 * 2 + 1 = 8 integers and 80 + 60 + 2 * 60 +
// 1 = 261 characters, so the next file starts at integer 9 and character 262.
std::vector<UserFile> user_files_read() {
    std::vector<UserFile> files;
    const std::int32_t n = cmd::count(kUserKeyword);
    const std::int64_t ints = cmd::int_length(kUserKeyword);
    std::int64_t p = 1, c = 1;
    // Past the end of the stored integers this yields 0 and leaves p alone, so a list that ends
    // early gives zeros instead of a read outside it.
    const auto next_int = [&]() { return p <= ints ? cmd::int_word(kUserKeyword, p++) : 0; };
    for (std::int32_t f = 1; f <= n; ++f) {
        UserFile u;
        u.id = next_int();
        u.abscissa = next_int();
        u.abscissa_code = next_int();
        u.title = cmd::text(kUserKeyword, c, kTitle);
        u.abscissa_label = cmd::text(kUserKeyword, c + kTitle, kLabel);
        c += kTitle + kLabel;
        // Every column line up to the end marker; the columns are those before the first
        // function id that is not positive.
        bool taking = true;
        while (p <= ints) {
            // The end marker stands alone, without a code after it, so it must be tested before
            // the code is read.
            const std::int32_t fid = next_int();
            if (fid == kListEndInt) break;
            const std::int32_t code = next_int();
            const std::string label = cmd::text(kUserKeyword, c, kLabel);
            c += kLabel;
            taking = taking && fid > 0;
            // Skipped only after both cursors have moved: a dropped column still uses up two
            // integers and one label, and the next file would be read out of step otherwise.
            if (!taking) continue;
            u.functions.push_back(fid);
            u.codes.push_back(code);
            u.labels.push_back(label);
        }
        // Steps over the single closing character of this instance's texts.
        ++c;
        files.push_back(std::move(u));
    }
    return files;
}

// The value passes through single precision first; the roughly seven digits that keeps are more
// than the five decimals printed.
std::string e13_5(double v) {
    return ffmt::E(static_cast<double>(static_cast<float>(v)), 13, 5);
}

// Collection k's unit.
int collection_unit(std::int32_t k) {
    // With 3 user files, units 401 to 403 are theirs and collection 1 gets 404. The number depends
    // on the room of ip_output_cdat, which therefore must not change while collection files are
    // open.
    return kUserOutputUnitBase + user_output_file_count() + k;
}

// Returns a reference, so callers set and increment the stored word in place. Both k and j count
// from 1: word 3 of collection 2 is element 103.
std::int32_t& uc_word(std::int32_t k, std::int64_t j) {
    return at(ip_output_uc_idata, kCollectionWords * (k - 1) + j);
}

} // namespace

// Blanks are trimmed before the comparison, so a padded ".." is caught as well, and a lone "." is
// refused too. Dots inside a longer name, as in "a..b", pass.
void file_title_check(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                      std::string_view title) {
    const std::string t = trimmed(title);
    if (t.find('/') == std::string::npos && t.find('\\') == std::string::npos && t != ".." &&
        t != ".")
        return;
    command_stop(keyword, instance, line, 0,
                 "The title \"" + t +
                     "\" names a file of the output: it may hold no \"/\" or \"\\\" and may "
                     "not be \"..\"");
}

std::int32_t user_output_file_count() {
    return static_cast<std::int32_t>(room(ip_output_cdat) / kUserPathLength);
}

std::int32_t user_collection_total() {
    return static_cast<std::int32_t>(room(ip_output_uc_idata) / kCollectionWords);
}

// Counts one record for the abscissa and one per value column, in both modes alike, so that the
// count of mode 1 fits the filling of mode 2. A file with three columns adds 4 records.
void user_output_open(std::int32_t mode, std::int32_t& records) {
    records = 0;
    const std::vector<UserFile> files = user_files_read();
    // Limited to the files that have a path slot, so path_store stays inside its array.
    const std::int32_t u =
        std::min<std::int32_t>(static_cast<std::int32_t>(files.size()), user_output_file_count());
    for (std::int32_t f = 1; f <= u; ++f) {
        const UserFile& uf = files[static_cast<std::size_t>(f - 1)];
        if (uf.functions.size() > static_cast<std::size_t>(kUserOutputMostColumns))
            msg_error(kUserKeyword, f, 1, 0, kMsgColumns, 1);
        file_title_check(kUserKeyword, f, 0, uf.title);
        ++records;
        std::int32_t index = 0, code = uf.abscissa_code;
        // Curves are looked up only in mode 2. Abscissa 0 means time: the index stays 0, which
        // user_output_write reads as the current time, and the time code replaces the one given.
        if (mode == 2) {
            if (uf.abscissa == 0) {
                code = kTimeCode;
            } else {
                index = curve_index(uf.abscissa, 0);
                if (index == 0) msg_error(kUserKeyword, f, 1, 3, kMsgInvalidCurve, 1);
            }
            // Every record first gets its file number; the closing loop zeroes it wherever the
            // next record carries the same one. A file with two columns followed by one without
            // any goes from 1 1 1 2 to 0 0 1 2, which marks where each line ends.
            at(ip_output_idat, kColumnWords * (records - 1) + 1) = f;
            at(ip_output_idat, kColumnWords * (records - 1) + 2) = index;
        }
        std::string title = text::field(uf.title, kTitle);
        dots_to_underscores(title, 1, kTitle);
        // Title "force" with id 12 gives force_12.out in the output folder; the id is trimmed
        // because it is formatted 8 wide.
        const std::string path =
            folder_path() + trimmed(title) + "_" + trimmed(ffmt::I(uf.id, 8)) + ".out";
        path_length_check(kUserKeyword, f, 0, path);
        path_store(f, path, ip_output_cdat);
        const int unit = kUserOutputUnitBase + f;
        if (mode == 2) {
            open_unit(unit, path, io::OpenMode::Replace, "the user output file");
            if (code == kTimeCode)
                write_column_header(unit, "#.Time*", kTimeCode);
            else
                write_column_header_short(unit, "#." + trimmed(uf.abscissa_label) + "*", code);
        }
        for (std::size_t k = 0; k < uf.functions.size(); ++k) {
            ++records;
            // Counting comes before this exit, so mode 1 sees the same number of records without
            // touching ip_output_idat.
            if (mode != 2) continue;
            write_column_header(unit, "#!" + trimmed(uf.labels[k]) + "*", uf.codes[k]);
            const std::int32_t fi = curve_index(uf.functions[k], 0);
            if (fi == 0)
                msg_error(kUserKeyword, f, static_cast<std::int32_t>(k) + 2, 2, kMsgInvalidCurve,
                          1);
            at(ip_output_idat, kColumnWords * (records - 1) + 1) = f;
            at(ip_output_idat, kColumnWords * (records - 1) + 2) = fi;
        }
        if (mode == 2) io::unit_flush(unit);
    }
    // Only the last record of a file keeps its file number.
    if (mode == 2)
        for (std::int32_t r = 1; r < records; ++r)
            if (at(ip_output_idat, kColumnWords * r + 1) ==
                at(ip_output_idat, kColumnWords * (r - 1) + 1))
                at(ip_output_idat, kColumnWords * (r - 1) + 1) = 0;
}

// One cursor r runs through the records of all files without being reset, so the files must be
// handled in the order in which user_output_open laid them out. A file's line is complete at the
// record that carries its number.
void user_output_write() {
    const std::int32_t u = user_output_file_count();
    if (u == 0) return;
    const std::int64_t records = room(ip_output_idat) / kColumnWords;
    const double t = time_data[kCurrentTime];
    std::int64_t r = 1;
    std::string line;
    for (std::int32_t f = 1; f <= u && r <= records; ++f) {
        line.clear();
        // Index 0 stands for time itself; other indices are evaluated at the current time.
        const auto value = [t](std::int32_t index) {
            return index == 0 ? t : curve_value(index, t);
        };
        line += e13_5(value(at(ip_output_idat, kColumnWords * (r - 1) + 2)));
        // The abscissa record alone carries the file number when the file has no columns.
        bool last = at(ip_output_idat, kColumnWords * (r - 1) + 1) == f;
        ++r;
        while (!last && r <= records) {
            line += e13_5(value(at(ip_output_idat, kColumnWords * (r - 1) + 2)));
            last = at(ip_output_idat, kColumnWords * (r - 1) + 1) == f;
            ++r;
        }
        const int unit = kUserOutputUnitBase + f;
        io::unit_write(unit, line);
        // Flushed per line, so the steps written so far are in the file while the run goes on.
        io::unit_flush(unit);
    }
}

// Takes the paths from the stored arrays and not from the commands, so those arrays must be filled
// again before this is called.
void user_files_reopen() {
    const std::int32_t u = user_output_file_count();
    for (std::int32_t f = 1; f <= u; ++f) {
        const std::string path = path_load(f, ip_output_cdat);
        if (!std::filesystem::exists(path)) open_failed(path, "the user output file to continue");
        open_unit(kUserOutputUnitBase + f, path, io::OpenMode::Append,
                  "the user output file to continue");
    }
    const std::int32_t k_total = user_collection_total();
    for (std::int32_t k = 1; k <= k_total; ++k) {
        // Only history files (kind 1) stay open between outputs; a snapshot is opened and closed
        // within one export.
        if (uc_word(k, 3) != 1) continue;
        const std::string path = path_load(k, ip_output_uc_cdata);
        if (!std::filesystem::exists(path)) open_failed(path, "the collection file to continue");
        open_unit(collection_unit(k), path, io::OpenMode::Append,
                  "the collection file to continue");
    }
    // The export handles no more collections than this count, so it has to be set here as well as
    // in the input.
    user_collection_count = k_total;
}

// ---- Collections ------------------------------------------------------------------------------

void user_collection_input(std::int32_t mode, std::int32_t& points) {
    // Runs on across all collections: they share one point list, and each owns a contiguous range
    // of it.
    points = 0;
    const std::int32_t total =
        std::min<std::int32_t>(cmd::count(kCollectionKeyword), user_collection_total());
    user_collection_count = total;
    if (mode == 1) {
        echo_title("[ OUTPUT USER COLLECTION ]", 0, 30, 0);
        echo_blank();
    }
    // One flag per node, shared by all collections; a negative node_total is taken as zero so that
    // it cannot become a huge size.
    std::vector<std::int32_t> flags(static_cast<std::size_t>(std::max(node_total, 0)));
    std::array<std::int32_t, kMaxElementNodes> nodes{};
    for (std::int32_t k = 1; k <= total; ++k) {
        const CommandInstance in{kCollectionKeyword, k};
        const std::int32_t id = in.integer(1), fid = in.integer(7);
        const std::int32_t fi = curve_index(fid, 0);
        if (fi == 0)
            msg_error_entity(kCollectionKeyword, k, 2, 4, kMsgInvalidFunction, 1, fid, 0, 0);
        const std::string title =
            trimmed(cmd::text(kCollectionKeyword, std::int64_t{kTitle} * (k - 1) + 1, kTitle));
        file_title_check(kCollectionKeyword, k, 0, title);
        const std::int32_t type = in.integer(6);
        // Words 1 to 3 are copied as given, word 4 comes from integer 6, word 5 is the curve index
        // instead of the function id, and word 6 comes from integer 8.
        for (std::int64_t j = 1; j <= 6; ++j)
            uc_word(k, j) = j == 5 ? fi : in.integer(j == 4 ? 6 : j == 6 ? 8 : j);
        // Set before any point is stored. With 4 points in the first collection and none in the
        // second, the ranges are 1 to 4 and 5 to 4; the second is empty, its length 4 - 5 + 1 = 0,
        // and loops over it do nothing.
        uc_word(k, 7) = points + 1;
        // Without this, the nodes selected by the previous collection would be taken into this
        // one.
        std::fill(flags.begin(), flags.end(), 0);
        std::int32_t entity_type = in.integer(4), entity_id = in.integer(5);
        if (type == 0 || type == 4)
            entity_node_flags(flags, entity_type, entity_id, kCollectionKeyword);
        // Both modes pass through here in the same order, so the count of mode 1 is exactly the
        // room that mode 2 writes to.
        const auto store = [&](std::int32_t v) {
            ++points;
            if (mode == 2) at(ip_output_uc_list, points) = v;
        };
        if (type == 0) {
            for (std::int32_t n = 1; n <= node_total; ++n)
                if (flags[static_cast<std::size_t>(n - 1)] == 1) store(n);
        } else if (type == 4) {
            // An element belongs to the collection when all of its corner nodes are selected;
            // nodes beyond the corners are not looked at. One corner missing from the selection,
            // or numbered outside the model, leaves the element out.
            for (std::int32_t t = 1; t <= 9; ++t)
                for (std::int32_t e = 1; e <= element_count(t); ++e) {
                    element_nodes_(e, t, nodes.data());
                    bool all = true;
                    for (std::int32_t c = 0; c < element_corner_count(t) && all; ++c) {
                        const std::int32_t nd = nodes[static_cast<std::size_t>(c)];
                        all = nd >= 1 && nd <= node_total &&
                              flags[static_cast<std::size_t>(nd - 1)] == 1;
                    }
                    // Elements are kept by user id, nodes by internal index. One id is enough here
                    // because element_value gets both the element number and its type back from
                    // it.
                    if (all) store(element_i2u_(e, t));
                }
        } else if (type == 6) {
            std::vector<std::int32_t> parts;
            std::int32_t set = in.integer(5);
            part_set_parts(parts, set, kCollectionKeyword);
            for (const std::int32_t p : parts)
                store(p);
        }
        uc_word(k, 8) = points;
        // The counting pass ends here, so files are created and collections echoed just once.
        if (mode != 2) continue;
        const std::string base = folder_path() + title + "_" + trimmed(ffmt::I(id, 8));
        // Kind 1 gets its full name now. Other kinds keep the bare base, to which the export adds
        // the number and ending; "_0000.txt" takes 9 characters, so a snapshot base may have at
        // most 151.
        const std::string path = in.integer(3) == 1 ? base + ".out" : base;
        // A snapshot name adds "_" and at least four digits and ".txt".
        path_length_check(kCollectionKeyword, k, 0, in.integer(3) == 0 ? path + "_0000.txt" : path);
        path_store(k, path, ip_output_uc_cdata);
        if (in.integer(3) == 1) {
            const int unit = collection_unit(k);
            open_unit(unit, path, io::OpenMode::Replace, "the collection file");
            io::unit_write(unit, "#.t");
            const std::string kind = type == 0 ? "#!node " : type == 4 ? "#!element " : "#!part ";
            // The column names follow the order of the point list, the order in which the export
            // puts the values on each line.
            for (std::int32_t j = uc_word(k, 7); j <= points; ++j) {
                const std::int32_t v = at(ip_output_uc_list, j);
                io::unit_write(
                    unit, text::field(kind + trimmed(ffmt::I(type == 0 ? node_i2u(v) : v, 8)), 20));
            }
            io::unit_flush(unit);
        }
        echo_title(text::field("  COMMAND ID", 30), id, 30, 1);
        echo_string(text::field("  TITLE", 30), title, 30, static_cast<std::int32_t>(title.size()));
        const std::string etype = trimmed(entity_type_name(in.integer(4)));
        echo_string(text::field("  Entity type", 30), etype, 30,
                    static_cast<std::int32_t>(etype.size()));
        echo_title(text::field("  Entity ID", 30), in.integer(5) == -100 ? 0 : in.integer(5), 30,
                   1);
        if (type == 0 || type == 4) {
            const std::string dt = type == 0 ? "Nodes" : "Elements";
            echo_string(text::field("  Data point type", 30), dt, 30,
                        static_cast<std::int32_t>(dt.size()));
        }
        echo_title(text::field("  Number of data points", 30), uc_word(k, 8) - uc_word(k, 7) + 1,
                   30, 1);
        echo_title(text::field("  Function ID", 30), fid, 30, 1);
        echo_title(text::field("  Extensive flag", 30), in.integer(8), 30, 1);
        echo_blank();
    }
}

namespace {

// Only compares the elapsed times with their intervals and resets nothing, so the export has to
// run before those times are set back. Any schedule other than 0 or 1 follows the dumps, and a
// requested dump or termination makes it due before the interval is over.
bool collection_due(std::int32_t schedule) {
    const auto& td = time_data;
    if (schedule == 0) return td[kSinceState] >= td[kStateInterval];
    if (schedule == 1) return td[kSinceText] >= td[kTextInterval];
    return td[kSinceDump] >= td[kDumpInterval] || run_control.dump == 1 ||
           run_control.terminate == 1;
}

// Places the node's state in eval_context, where the function reads its variables, and then
// evaluates it. Function and time are the same for all nodes of a collection, so these slots must
// be filled before each call. A node marked in ip_node_free gives 0 without an evaluation.
double node_value(std::int32_t n, std::int32_t fi, double t) {
    if (at(ip_node_free, n) == 1) return 0.0;
    const std::int64_t w = 3 * std::int64_t{n - 1};
    double v[3], nn[3];
    for (int c = 0; c < 3; ++c) {
        eval_context[static_cast<std::size_t>(152 + c)] = at(ip_node_coord, w + c + 1);
        v[c] = at(ip_node_velo, w + c + 1);
        eval_context[static_cast<std::size_t>(155 + c)] = v[c];
        // The normals may have no room for this node; zeros are used then, which also makes the
        // normal velocity in slot 158 zero.
        nn[c] = room(ip_node_norm) >= w + 3 ? at(ip_node_norm, w + c + 1) : 0.0;
        eval_context[static_cast<std::size_t>(159 + c)] = nn[c];
        eval_context[static_cast<std::size_t>(176 + c)] = at(ip_node_ini_coord, w + c + 1);
    }
    eval_context[158] = vec_dot(v, nn);
    return curve_value_fresh(fi, t);
}

// Sums the function over the integration points, weighted with their volumes. Points of volume 1
// and 3 with values 10 and 20 give 10 + 60 = 70 when the extensive flag is set, and the mean 70 /
// 4 = 17.5 when it is not.
double element_value(std::int32_t user, std::int32_t fi, std::int32_t extensive, double t) {
    std::int32_t e = 0, type = 0;
    element_u2i(user, e, type);
    // An id that is not found, a type outside 1 to 9 or a failed element counts as 0. The range
    // test comes before element_fail and also protects the index into kPointsOfType.
    if (e <= 0 || type < 1 || type > 9 || element_fail(e, type) != 0) return 0.0;
    double centre[3], velocity[3], initial[3];
    element_center(e, type, centre);
    element_velocity(e, type, velocity);
    element_ini_center(e, type, initial);
    std::array<float, 64> eint{};
    element_eint_get(e, type, eint.data());
    double s = 0.0, wsum = 0.0;
    for (std::int32_t q = 1; q <= kPointsOfType[type]; ++q) {
        const double w = ip_volume(e, type, q);
        eval_context[101] = static_cast<double>(static_cast<float>(e));
        eval_context[102] = static_cast<double>(static_cast<float>(type));
        eval_context[103] = static_cast<double>(static_cast<float>(q));
        // Position, velocity and initial position are those of the element centre and equal for
        // all its points; only the point number, the energy and the stress differ between them.
        for (int c = 0; c < 3; ++c) {
            eval_context[static_cast<std::size_t>(152 + c)] = centre[c];
            eval_context[static_cast<std::size_t>(155 + c)] = velocity[c];
            eval_context[static_cast<std::size_t>(176 + c)] = initial[c];
        }
        // The point's energy divided by its volume, an energy density; a point without volume gets
        // 0 instead of a division by zero.
        eval_context[190] =
            w != 0.0 ? static_cast<double>(eint[static_cast<std::size_t>(q - 1)]) / w : 0.0;
        double sigma[6];
        ip_stress_global(e, type, q, sigma);
        for (int c = 0; c < 6; ++c)
            eval_context[static_cast<std::size_t>(191 + c)] = sigma[c];
        s += w * curve_value_fresh(fi, t);
        wsum += w;
    }
    if (extensive != 0) return s;
    // An element whose volumes add up to zero has no mean and returns 0.
    return wsum != 0.0 ? s / wsum : 0.0;
}

} // namespace

// Evaluates all points of a due collection into ip_output_uc_val first and then writes from there,
// so the latest values also stay available in that array.
void user_collection_export() {
    const std::int32_t total = std::min(user_collection_count, user_collection_total());
    const double t = time_data[kCurrentTime];
    std::string line;
    for (std::int32_t k = 1; k <= total; ++k) {
        if (!collection_due(uc_word(k, 2))) continue;
        const std::int32_t kind = uc_word(k, 3), type = uc_word(k, 4), fi = uc_word(k, 5);
        const std::int32_t first = uc_word(k, 7), last = uc_word(k, 8);
        // Raised before use, so the first snapshot is numbered 0001. The count is kept in the
        // collection's own record, beside its path, and goes up for history files too.
        const std::int32_t count = ++uc_word(k, 9);
        const int unit = collection_unit(k);
        if (kind == 0) {
            // Four digits, wider beyond 9999 so that no two snapshots share a name.
            char number[16];
            std::snprintf(number, sizeof number, "%04d", count);
            const std::string path = path_load(k, ip_output_uc_cdata) + "_" + number + ".txt";
            open_unit(unit, path, io::OpenMode::Replace, "the collection snapshot file");
            io::unit_write(unit, "#");
            io::unit_write(unit, "# Time = " + ffmt::E(t, 13, 6));
            io::unit_write(unit, "#");
        }
        for (std::int32_t j = first; j <= last; ++j) {
            const std::int32_t v = at(ip_output_uc_list, j);
            double value = 0.0;
            if (type == 0)
                value = node_value(v, fi, t);
            else if (type == 4)
                value = element_value(v, fi, uc_word(k, 6), t);
            else
                value = curve_value_fresh(fi, t);
            at(ip_output_uc_val, j) = value;
        }
        if (kind == 0) {
            if (type == 0) io::unit_write(unit, "#  Node ID        Value");
            if (type == 4) io::unit_write(unit, "# Element ID        Value");
            for (std::int32_t j = first; j <= last; ++j) {
                const std::int32_t v = at(ip_output_uc_list, j);
                const double value = at(ip_output_uc_val, j);
                // Node indices are turned into user ids for printing; element and part entries are
                // user ids already.
                io::unit_write(unit, type == 4 ? ffmt::I(v, 12) + ffmt::E(value, 13, 5)
                                               : ffmt::I(type == 0 ? node_i2u(v) : v, 10) +
                                                     ffmt::E(value, 13, 5));
            }
            // Frees the unit, because the next snapshot of this collection opens a different file
            // on the same number.
            io::unit_close(unit);
        } else if (kind == 1) {
            // The time comes first, then one value per point, all on one line however many points
            // there are.
            line = ffmt::E(t, 13, 6);
            for (std::int32_t j = first; j <= last; ++j)
                line += ffmt::E(at(ip_output_uc_val, j), 13, 5);
            io::unit_write(unit, line);
            io::unit_flush(unit);
        }
    }
}

} // namespace tervane
