/*
 * Keeps the records that lead from a command instance back to its file and line, and turns the
 * message context into such a place. The reader registers files and adds one position per
 * instance; command_source later looks the position up and works out the physical line. Beside the
 * database positions runs a vector of command-list indices per KeywordId, which add and remove
 * keep in step with them. The indices can be released early, after which lines are counted from
 * the instance's first one.
 */
#include "core/command_source.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/include_transforms.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace tervane {

std::int32_t command_object_flag = 0;

namespace {

// Half of the stored name length; command_source cuts the names it returns to this.
constexpr std::size_t kSourceNameLength = 100;
// Words per position record: file index, first line, concealed flag.
constexpr std::int32_t kPositionSize = 3;
// Highest KeywordId with a position list; ids run from 1, so the index array has one slot more.
constexpr std::int32_t kKeywordSubs = 1000;

// Shortens the list by its whole used length, passed to db_append as a negative count with no
// source data.
template <Pool P> void empty_sub(NamedArray<P> a, std::int32_t k) {
    const std::int64_t used = used_length(sub(a, k));
    if (used > 0) db_append(a, k, nullptr, -static_cast<std::int32_t>(used));
}

// Per KeywordId the command-list index of each instance's first line, beside its position
// record (0: not known, as for positions a continued run read from its database).
std::array<std::vector<std::int64_t>, kKeywordSubs + 1> position_list_index;
// Stays null until the reader installs one; command_source tests for that.
CommandLineLocator line_locator = nullptr;

} // namespace

int input_file_add(std::string_view name) {
    // Names are cut or padded to exactly 200 characters, since both the count and the lookup rely
    // on entries of equal length.
    const std::string padded = text::field(name.substr(0, kFileNameLength), kFileNameLength);
    db_append(ip_file_list, 0, padded.data(), kFileNameLength);
    db_append(ip_file_list2, 0, padded.data(), kFileNameLength);
    return input_file_count();
}

int input_file_count() {
    return static_cast<int>(used_length(ip_file_list) / kFileNameLength);
}

std::string input_file_name(int index) {
    if (index < 1 || index > input_file_count()) return {};
    // Entries are addressed from 1: file 3 starts at character 401.
    const char* p = &at(ip_file_list, std::int64_t{index - 1} * kFileNameLength + 1);
    return std::string(text::trim_right(std::string_view(p, kFileNameLength)));
}

void command_position_add(int keyword, std::int32_t file, std::int32_t line,
                          std::int32_t concealed, std::int64_t list_index) {
    if (keyword < 1 || keyword > kKeywordSubs) return;
    const std::int32_t record[kPositionSize] = {file, line, concealed};
    db_append(ip_ipos, keyword, record, kPositionSize);
    auto& index = position_list_index[static_cast<std::size_t>(keyword)];
    // The new position is already counted here, so resize also fills in 0 for earlier positions
    // without an index. After five positions read from a database, the sixth call makes six
    // entries, the first five 0.
    index.resize(static_cast<std::size_t>(command_position_count(keyword)), 0);
    index.back() = list_index;
}

void command_list_indices_release() {
    // Swapping with an empty vector gives the memory back, which clear would not do.
    for (auto& index : position_list_index)
        std::vector<std::int64_t>().swap(index);
}

void command_line_locator_install(CommandLineLocator locator) {
    line_locator = locator;
}

std::int32_t command_position_count(int keyword) {
    if (keyword < 1 || keyword > kKeywordSubs) return 0;
    return static_cast<std::int32_t>(used_length(sub(ip_ipos, keyword)) / kPositionSize);
}

void command_position_remove(int keyword, std::int32_t instance) {
    const std::int32_t n = command_position_count(keyword);
    if (instance < 1 || instance > n) return;
    std::int32_t* p = ptr(sub(ip_ipos, keyword));
    // Moves the later records down over the removed one, then the last record is cut off. Removing
    // instance 2 of 4 copies words 6..11 (from 0) to 3..8.
    std::copy(p + std::int64_t{instance} * kPositionSize, p + std::int64_t{n} * kPositionSize,
              p + std::int64_t{instance - 1} * kPositionSize);
    db_append(ip_ipos, keyword, nullptr, -kPositionSize);
    auto& index = position_list_index[static_cast<std::size_t>(keyword)];
    // The vector may be shorter than the position list, for instance after the indices were
    // released.
    if (static_cast<std::size_t>(instance) <= index.size())
        index.erase(index.begin() + (instance - 1));
}

int include_record_add(const std::array<std::int32_t, 6>& record) {
    IncludeRecord r = include_record_identity();
    for (std::size_t k = 0; k < 6; ++k)
        r.ints[k] = record[k];
    return include_record_append(r);
}

// The list indices must go together with the positions, or they would be matched to the instances
// of the next run.
void command_records_clear() {
    empty_sub(ip_file_list, 0);
    empty_sub(ip_file_list2, 0);
    empty_sub(ip_file_tree, 0);
    for (std::int32_t k = 1; k <= kKeywordSubs; ++k)
        empty_sub(ip_ipos, k);
    command_list_indices_release();
    include_records_clear();
    command_object_flag = 0;
}

void command_source(int code, std::string& file, std::int32_t& line, std::int32_t& field) {
    MessageContext& ctx = message_context;
    std::int32_t file_index = 0;
    if (code >= 10000) {
        // Positions of the pre-pass: the context itself holds file and line.
        ctx.instance = 1;
        // For these codes the context fields shift their meaning: its line is the file index and
        // its field is the line.
        file_index = ctx.line;
        line = ctx.field;
        field = 0;
    } else {
        line = 0;
        field = ctx.field;
        if (ctx.instance >= 1 && ctx.instance <= command_position_count(code)) {
            const auto pos = sub(ip_ipos, code);
            const std::int64_t base = std::int64_t{ctx.instance - 1} * kPositionSize;
            file_index = at(pos, base + 1);
            line = at(pos, base + 2);
            const auto& index = position_list_index[static_cast<std::size_t>(code)];
            const auto k = static_cast<std::size_t>(ctx.instance - 1);
            std::int32_t found_file = 0, found_line = 0;
            if (ctx.line > 1 && line_locator != nullptr && k < index.size() && index[k] > 0 &&
                line_locator(index[k], file_index, line, ctx.line, found_file, found_line)) {
                file_index = found_file;
                line = found_line;
            } else if (ctx.line > 0) {
                line += ctx.line - 1;
            } else if (ctx.line < 0) {
                line += ctx.line;
            }
        }
    }
    file = input_file_name(file_index).substr(0, kSourceNameLength);
}

void include_id_offsets(std::int32_t& node, std::int32_t& element, std::int32_t& part,
                        std::int32_t index) {
    const IncludeRecord r = include_record_get(index);
    node = r.ints[0];
    element = r.ints[1];
    part = r.ints[2];
}

// The record holds material and geometry offsets in words 3 and 4, after the three that
// include_id_offsets reads.
void include_id_offsets_mg(std::int32_t& material, std::int32_t& geometry, std::int32_t index) {
    const IncludeRecord r = include_record_get(index);
    material = r.ints[3];
    geometry = r.ints[4];
}

} // namespace tervane
