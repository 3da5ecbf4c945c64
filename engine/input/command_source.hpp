#pragma once
// What the message writer needs of the command-file reader: the list of command files, the
// position of every command instance, the id offsets of include files and the object flag of
// the current command. A thin stand-in that keeps these records in plain module vectors until
// the reader keeps them in its named arrays; the operations and their results stay as they are.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

// Set while the command being read comes from an object, clear otherwise.
extern std::int32_t command_object_flag;

// Command files in the order the reader registers them; index 1 is the first input file.
// Names are kept to 200 characters. Returns the new file's index.
int input_file_add(std::string_view name);
// The 200-character name of file index, trailing blanks removed; empty when there is none.
std::string input_file_name(int index);

// Appends the position of the next instance of a KeywordId: file index, first line of the
// instance and its concealed flag.
void command_position_add(int keyword, std::int32_t file, std::int32_t line,
                          std::int32_t concealed = 0);

// Appends an include's id offsets (node, element, part, material, geometry) and its mirror
// switch; returns the include's index (from 1).
int include_record_add(const std::array<std::int32_t, 6>& record);

// Empties the file list, the positions and the include records (start of a run; tests).
void command_records_clear();

// File name (the first 100 characters of its entry), line and field of the message context
// for a position code (a KeywordId, or a position id of 10000 or more). For a position id the
// context line holds the file index and the context field the line; the context instance
// becomes 1 and the field output is 0.
void command_source(int code, std::string& file, std::int32_t& line, std::int32_t& field);

// Node, element and part id offsets of an include (0, 0, 0 for index 0).
void include_id_offsets(std::int32_t& node, std::int32_t& element, std::int32_t& part,
                        std::int32_t index);
// Material and geometry id offsets of an include (0, 0 for index 0).
void include_id_offsets_mg(std::int32_t& material, std::int32_t& geometry, std::int32_t index);

} // namespace tervane
