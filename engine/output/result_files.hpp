#pragma once
// The output file table: the full path and fixed unit of each file that the solver core writes
// into the output folder, named once at start-up. Only the entries of the report files are
// here so far; the text result files, state files and database join them with the result
// output.

#include <cstdint>
#include <string>

namespace tervane {

enum class OutputFile {
    EchoFile,       // tervane.info, unit 7
    BinaryInfoFile, // tervane.bnfo, unit 98
    MessageFile,    // tervane.err, unit 14
    IndexFile,      // tervane.idx, only deleted at start
    ErodedElements, // eroded_elements.info, unit 125
    PartResults,    // part.out, unit 106
};

// 0 while the output folder is blank, else the position (from 1) of its closing "/".
extern std::int32_t output_folder_length;

// Fills the table from output_folder. A folder that is not blank gets "/" appended to it
// (output_folder itself changes), so every path is the folder followed by the file name.
// Paths are never cut: a path too long for the file system fails when it is opened instead
// of naming another file.
void result_file_names();

// The path of a file: its bare name until result_file_names has run.
const std::string& output_file_path(OutputFile file);

// The fixed unit on which the file is opened; -1 for a file that is never opened.
int output_file_unit(OutputFile file);

} // namespace tervane
