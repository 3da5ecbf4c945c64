#pragma once
// The classic reader's bridge to the newer parser: it runs the parser over the run's command
// files, copies the parsed nodes and elements into the keyword arrays (the pre-pass and the
// keyword reader then pass over those commands), counts the instances of every other parsed
// command kind, and loads single instances for the readers that take their data from the
// parser (kind = the parser's command type + 1, 1..202).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kParserKinds = 202;
inline constexpr std::int32_t kParserKindElements = 55;
inline constexpr std::int32_t kParserKindNodes = 123;
inline constexpr std::int32_t kParserKindOutput = 140;
inline constexpr std::int32_t kParserKindTime = 188;

// Instances per kind as the parser reported them; 0 for the kinds copied or passed over.
extern std::array<std::int32_t, kParserKinds> parsed_instance_count;

// One parsed instance as parser_command_load leaves it. The lists point into the parser's own
// storage and stay valid while the parser keeps its commands.
struct ParsedCommandBuffer {
    std::string name;
    std::string title;
    std::string source_file;
    std::int32_t line = 0;
    std::array<double, 16> transform{};
    std::string unit_system;
    std::int32_t value_low = 0;
    std::int32_t value_high = 0;
    std::int32_t int_count = 0;
    const std::int32_t* ints = nullptr;
    std::int32_t int2_count = 0;
    const std::int32_t* ints2 = nullptr;
    std::int32_t real_count = 0;
    const double* reals = nullptr;
    // The text in lines of 512 characters, the last one blank-padded.
    std::vector<std::string> text_lines;
};
extern ParsedCommandBuffer parsed_command;

// Nothing unless new_parser_enabled is 1. Otherwise: check-mode bit 0 raises the log level to
// 3 (in the caller's variable), the parser reads the files, and a parse-only run (mask bit 0
// without bits 1 and 3) ends with exit code 0; else the parsed commands are pulled.
void new_parser_run(const std::vector<std::string>& files, const std::string& userMaterialPath,
                    std::int32_t& logLevel, std::int32_t failurePolicy, std::int32_t logLimit);
// Walks the parsed commands; 1 when the walk ended.
std::int32_t parser_pull_commands();
void parser_pull_nodes();
void parser_pull_elements();
// Once the command files are registered: the file and line of each node and element the
// parser handed over become the records' positions.
void parser_element_positions_add();
// The index of a registered file by its name (see the readers' spellings); a binary mesh file
// not yet in the list is added to it. 0 when neither.
std::int32_t mesh_file_index(const std::string& name);
// Instance `instance` (from 1) of a kind into parsed_command; status 0 when found. A kind or
// instance out of bounds stops the run with its message.
void parser_command_load(std::int32_t kind, std::int32_t instance, std::int32_t& status);
// Counters back to their start (engine reset).
void parser_bridge_reset();

} // namespace tervane
