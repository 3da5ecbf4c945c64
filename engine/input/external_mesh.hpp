#pragma once
// The classic reader's import of binary mesh files: after all commands are read, the nodes and
// elements of every *INCLUDE_BINARY file named "*.tbm" are appended to the NODE and element
// command records as if they had been read as commands. The format reader is the newer
// parser's (input_parser/binary_mesh.hpp): one reader for both. When the newer parser has read
// the deck it has delivered these meshes with its nodes and elements, and nothing is done here.

namespace tervane {

// A file that cannot be read, or that the reader refuses, stops the run naming the file and the
// reason; the module state is cleared after every file.
void external_mesh_read();

} // namespace tervane
