#pragma once
// Curve-file writers: one per file name in a process-wide registry, created and filled by the
// solver core through the bout_*_ entry points, emptied by bout_close_all_ after the time
// loop. The file is opened only while a header or a time block is written, so a file on disk
// always ends after a complete header or block.
//
// Texts passed to the entry points are NUL-terminated; integers are 4-byte, reals 8-byte.

#include "output/bout_format.hpp"

#include <fstream>
#include <memory>

namespace trv_output {

struct BoutWriter {
    BoutHeader header;
    bool open = false; // the file on disk carries this header
    std::ofstream stream;
    // Slots per block of the file on disk: max(id count, 1) of the header it carries.
    std::size_t fileSlots = 1;
    double time = 0.0;
    std::size_t currentSlot = 0;
    // Rows of the current block: slot, row, value.
    std::vector<std::vector<std::vector<double>>> block;
};

// The registered writer of a file name; std::invalid_argument "File not found" when none.
BoutWriter& findBoutWriter(std::string_view fileName);

// Makes sure the file carries the writer's header: an existing file with an equal header is
// continued, anything else is replaced by a new file holding the header.
bool bout_open(BoutWriter& writer);

// Appends the buffered block to the file, with exactly as many slots as its header has ids
// (slots missing from the buffer are written empty, so an id added late cannot leave the file
// unreadable).
bool bout_write_time_block(BoutWriter& writer);

} // namespace trv_output

namespace tervane {

void bout_create_(const char* fileName, const char* unitSystem);
void bout_remove_(const char* fileName);
// A type other than 0 or 1 is stored as 2.
void bout_add_attribute_(const char* fileName, std::int32_t type, const char* name,
                         const char* quantity, const char* unit);
void bout_set_id_name_(const char* fileName, const char* idName);
void bout_add_id_(const char* fileName, std::int32_t id, const char* title);
// status 0 when the file carries the writer's header (continued or new), 1 when it cannot be
// written.
void bout_append_(const char* fileName, std::int32_t& status);
void bout_begin_time_block_(const char* fileName, double time);
// Files r rows of k values (row index slowest) under the id's slot; id <= 0 keeps the
// current slot.
void bout_begin_id_block_(const char* fileName, std::int32_t id, const double* values,
                          std::int32_t k, std::int32_t r);
void bout_end_time_block_(const char* fileName);
// Destroys every writer; a block begun and not ended is lost.
void bout_close_all_();
// Puts every registered writer's header on disk (as its first block would), so that a dump's
// result archive holds each curve file the run declared, and a run continued from that dump
// finds none left over from a later point of the earlier run. A file that cannot be written is
// reported by the writer and the run goes on, as with a block.
void bout_open_all_();

} // namespace tervane
