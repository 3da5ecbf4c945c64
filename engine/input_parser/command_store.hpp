#pragma once
// The hand-over of parsed commands to the solver core: a view over the parser's command list,
// the fixed-layout instance record the core reads by byte offset, and the plain entry functions
// through which the core drives one process-wide parser.

#include "input_parser/parse_result.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tervane::input_parser {

class Command;
class InputParser;

inline constexpr std::size_t kRecordTextWidth = 512;

#pragma pack(push, 1)
struct CommandInstanceRecord {
    std::int32_t status;
    char name[kRecordTextWidth];
    char title[kRecordTextWidth];
    char src_file[kRecordTextWidth];
    std::int32_t line;
    double transform[16]; // column by column
    char unit_system[kRecordTextWidth];
    std::int32_t secret;
    std::int32_t conceal;
    std::int32_t int_count;
    std::int32_t int2_count;
    std::int32_t real_count;
    std::int32_t char_count;
    const std::int32_t* ints;
    const std::int32_t* ints2;
    const double* reals;
    const char* chars;
};
#pragma pack(pop)
static_assert(sizeof(CommandInstanceRecord) == 2240);
static_assert(offsetof(CommandInstanceRecord, line) == 1540);
static_assert(offsetof(CommandInstanceRecord, unit_system) == 1672);
static_assert(offsetof(CommandInstanceRecord, int_count) == 2192);
static_assert(offsetof(CommandInstanceRecord, ints) == 2208);
static_assert(offsetof(CommandInstanceRecord, chars) == 2232);

// A parsed instance copied for the checks inside the parser: owned texts and lists. A set
// entry carries its member ids in `ints` and nothing in the other lists.
struct CommandInstance {
    std::int32_t status = 2;
    std::string name;
    std::string title;
    std::string src_file;
    std::int32_t line = 0;
    std::array<double, 16> transform{}; // column by column
    std::string unit_system;
    std::int32_t secret = 0;
    std::int32_t conceal = 0;
    std::vector<std::int32_t> ints;
    std::vector<std::int32_t> ints2;
    std::vector<double> reals;
    std::vector<std::string> texts;
};

class CommandStore {
  public:
    explicit CommandStore(InputParser& parser) : parser_(&parser) {}

    // The command at the cursor, the cursor advanced; null at the end.
    Command* next();
    std::int32_t countInstances(std::int32_t type);
    ParseResult findInstance(std::int32_t type, std::int32_t index, CommandInstance* out);
    ParseResult fillInstanceRecord(std::int32_t type, std::int32_t index,
                                   CommandInstanceRecord& record);

  private:
    Command* findType(std::int32_t type) const;

    InputParser* parser_;
    std::map<std::int32_t, std::int32_t> counts_;
};

// The parser the entry functions work on (null before the first parse).
InputParser* current_parser();

// The nodes the current parser has read so far from node `first` (from 0) on: ids, and x, y,
// z, the code and 0 per node, as parser_get_nodes_ gives them.
void parser_nodes_from(std::uint64_t first, std::vector<std::int32_t>& ids,
                       std::vector<double>& values);
// True when the current parser has read a node with the id.
bool parser_has_node(std::int32_t id);
// Where the current parser's nodes from node `first` on were read: files as runs (the name
// and the end of its run, counted from `first`) and each node's line.
void parser_node_sources(std::uint64_t first, std::vector<std::string>& files,
                         std::vector<std::size_t>& ends, std::vector<std::int32_t>& lines);
// File and line of each element of a family, in the order parser_get_elements_ gives them.
void parser_element_sources(std::int32_t family, std::vector<std::string>& files,
                            std::vector<std::int32_t>& lines);

} // namespace tervane::input_parser

extern "C" {
// `files`: `count` slots of 200 blank-padded characters.
void parse_input_deck_(const char* files, const char* userMaterialLibrary, std::int32_t count,
                       std::int32_t logLevel, std::int32_t failurePolicy, std::int32_t logLimit);
std::int32_t parser_next_command_(std::int32_t* type, std::int32_t* count);
tervane::input_parser::CommandInstanceRecord* parser_get_instance_(std::int32_t type,
                                                                   std::int32_t index);
std::int32_t parser_count_instances_(std::int32_t type);
std::int32_t parser_get_nodes_(std::int32_t* count, std::int32_t* ids, double* values);
std::int32_t parser_get_elements_(std::int32_t family, std::int32_t* elementCount,
                                  std::int32_t* integerCount, std::int32_t* connectivity);
}
