#pragma once
// What the message writer and the readers need of the command-file reader's records: the list
// of command files (ip_file_list, 200 characters per file), the position of every command
// instance (ip_ipos: file, first line, concealed flag per instance, under its KeywordId), the
// include records (ip_transform_idat / ip_transform_rdat, see core/include_transforms.hpp)
// and the object flag of the current command.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

inline constexpr std::int32_t kFileNameLength = 200;

// Set while the command being read comes from an object, clear otherwise.
extern std::int32_t command_object_flag;

// Registers a command file: its name (200 characters, blank-padded) goes to ip_file_list and
// ip_file_list2. Returns the new file's index (1 = first input file).
int input_file_add(std::string_view name);
// Number of registered files.
int input_file_count();
// The 200-character name of file index, trailing blanks removed; empty when there is none.
std::string input_file_name(int index);

// Appends the position of the next instance of a KeywordId (1..1000): file index, first line
// of the instance and its concealed flag. list_index, when known, is the index of that first
// line in the reader's command list, from which a message finds the instance's later lines.
void command_position_add(int keyword, std::int32_t file, std::int32_t line,
                          std::int32_t concealed = 0, std::int64_t list_index = 0);

// Finds data line data_line (from 1) of the instance whose first line is entry list_index of
// the command list and lies at (first_file, first_line): its file index and physical line.
// False when the list no longer holds that instance or the instance has no such line.
using CommandLineLocator = bool (*)(std::int64_t list_index, std::int32_t first_file,
                                    std::int32_t first_line, std::int32_t data_line,
                                    std::int32_t& file, std::int32_t& line);
// Forgets the list indices (the command list is released after the model build).
void command_list_indices_release();
// Installed by the command-file reader; without it (or when it finds nothing) a message counts
// the instance's lines from its first one.
void command_line_locator_install(CommandLineLocator locator);
// Number of positions recorded under a KeywordId.
std::int32_t command_position_count(int keyword);
// Removes the position of instance (from 1) of a KeywordId; the later instances move up one.
void command_position_remove(int keyword, std::int32_t instance);

// Appends an include record with these id offsets (node, element, part, material, geometry)
// and mirror switch and the identity transformation; returns its index (from 1).
int include_record_add(const std::array<std::int32_t, 6>& record);

// Empties the file list, the file tree, the positions and the include records (start of a
// run; tests).
void command_records_clear();

// File name (the first 100 characters of its entry), line and field of the message context
// for a position code (a KeywordId, or a position id of 10000 or more). For a KeywordId the
// context line (data line of the instance, from 1) becomes the physical line of the file that
// holds it, comment and hidden lines between the instance's lines counted. For a position id
// the context line holds the file index and the context field the line; the context instance
// becomes 1 and the field output is 0.
void command_source(int code, std::string& file, std::int32_t& line, std::int32_t& field);

// Node, element and part id offsets of an include (0, 0, 0 for index 0).
void include_id_offsets(std::int32_t& node, std::int32_t& element, std::int32_t& part,
                        std::int32_t index);
// Material and geometry id offsets of an include (0, 0 for index 0).
void include_id_offsets_mg(std::int32_t& material, std::int32_t& geometry, std::int32_t index);

} // namespace tervane
