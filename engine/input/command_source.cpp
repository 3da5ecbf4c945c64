/*
 * Remembers which input file and line each command came from, so that a message can be traced back
 * to its source. File names and include records are registered in order and addressed by the
 * 1-based index their add function returns; command positions are grouped by keyword.
 * command_source turns the current message_context into file, line and field. Unknown indexes give
 * an empty name or zero offsets instead of an error.
 */
#include "input/command_source.hpp"

#include "core/messages.hpp"
#include "core/text.hpp"

#include <map>
#include <vector>

namespace tervane {

std::int32_t command_object_flag = 0;

namespace {

constexpr std::size_t kFileNameLength = 200;
constexpr std::size_t kSourceNameLength = 100;

struct CommandPosition {
    std::int32_t file;
    std::int32_t line;
    std::int32_t concealed;
};

std::vector<std::string> file_list;
std::map<int, std::vector<CommandPosition>> positions; // by KeywordId, instances in order
std::vector<std::array<std::int32_t, 6>> include_records;

const std::array<std::int32_t, 6>* include_record(std::int32_t index) {
    // The pointer is for immediate use: a later include_record_add may move the vector's storage.
    if (index < 1 || static_cast<std::size_t>(index) > include_records.size()) return nullptr;
    return &include_records[static_cast<std::size_t>(index) - 1];
}

} // namespace

int input_file_add(std::string_view name) {
    // A name added twice gets two indexes, since no search for an existing entry is made.
    file_list.emplace_back(text::trim_right(name.substr(0, kFileNameLength)));
    return static_cast<int>(file_list.size());
}

std::string input_file_name(int index) {
    if (index < 1 || static_cast<std::size_t>(index) > file_list.size()) return {};
    return file_list[static_cast<std::size_t>(index) - 1];
}

void command_position_add(int keyword, std::int32_t file, std::int32_t line,
                          std::int32_t concealed) {
    // Instance n of a keyword is its n-th entry, so positions must be added in the order in which
    // the instances are counted.
    positions[keyword].push_back({file, line, concealed});
}

int include_record_add(const std::array<std::int32_t, 6>& record) {
    include_records.push_back(record);
    return static_cast<int>(include_records.size());
}

void command_records_clear() {
    file_list.clear();
    positions.clear();
    include_records.clear();
    command_object_flag = 0;
}

void command_source(int code, std::string& file, std::int32_t& line, std::int32_t& field) {
    MessageContext& ctx = message_context;
    std::int32_t file_index = 0;
    if (code >= 10000) {
        // Positions of the pre-pass: the context itself holds file and line.
        ctx.instance = 1;
        file_index = ctx.line;
        line = ctx.field;
        field = 0;
    } else {
        line = 0;
        field = ctx.field;
        const auto it = positions.find(code);
        if (it != positions.end() && ctx.instance >= 1 &&
            static_cast<std::size_t>(ctx.instance) <= it->second.size()) {
            const CommandPosition& p = it->second[static_cast<std::size_t>(ctx.instance) - 1];
            file_index = p.file;
            line = p.line;
            if (ctx.line > 0)
                line += ctx.line - 1;
            else if (ctx.line < 0)
                line += ctx.line;
        }
    }
    file = input_file_name(file_index).substr(0, kSourceNameLength);
}

void include_id_offsets(std::int32_t& node, std::int32_t& element, std::int32_t& part,
                        std::int32_t index) {
    const auto* r = include_record(index);
    node = r ? (*r)[0] : 0;
    element = r ? (*r)[1] : 0;
    part = r ? (*r)[2] : 0;
}

void include_id_offsets_mg(std::int32_t& material, std::int32_t& geometry, std::int32_t index) {
    const auto* r = include_record(index);
    material = r ? (*r)[3] : 0;
    geometry = r ? (*r)[4] : 0;
}

} // namespace tervane
