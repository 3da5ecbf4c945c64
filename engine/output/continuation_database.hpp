#pragma once
// The continuation database (tervane_databaseNN.bin) and its result archive (….dat): a complete
// snapshot of the run, written at a due dump, from which a run started with -d goes on exactly
// where this one stood.
//
// The file is a sequence of records, each its payload framed by the payload's byte length as a
// 4-byte little-endian integer before and after it. A payload over 2^31 - 1 bytes is split into
// sub-records: every sub-record but the last has a negative leading marker, every one but the
// first a negative trailing marker. The records, in order:
//   1      the version text of the writer, 20 characters
//   2      20 8-byte integers: capacity, used length, slot count and growth floor of the pools
//          i, r, s, c, l (each quantity for the five pools in turn)
//   3      50,000 records of two 8-byte integers: for slot 1..10,000 the slot of i, r, s, c, l
//   4      10,000 records: for command code 1..10,000 its instance count (4 bytes) and the
//          integers, reals, 0, characters and 0 one instance holds (5 x 8 bytes)
//   5      the real run state (core/run_state_registry.hpp), time_data first
//   6      the integer run state, ending with the fingerprint of the run-state table
//   7      12 8-byte integers: the text positions of the two command lists, then the history
//          lengths of the nine solid families and the number of solid integration points
//   8      50 records: the accumulated time of timer slots 1..50, 4-byte reals
//   9      500 records: five material-type columns (history counts, damage, damage override,
//          crack damage, plastic strain) of 100 entries, one 4-byte integer each
//   10     600 records of one character: the run information texts, label and value
//          alternating, three 100-character fields each
//   11     the used part of the pools i, r, s, c, l, one record each
// Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tervane {

class DurableWriter;

// The numbers of Python code blocks, modules and function names at the last dump (saved with
// the integer run state; the reader registers them again).
std::array<std::int32_t, 3>& python_counts_saved();
// Those counts back to 0 (a new run; tests).
void continuation_database_reset();

// Writes database number (1..99) and its archive into the output folder: both under temporary
// names, checked and fsynced, then moved into place (the old archive removed first), so that the
// folder never holds a partial or mismatched pair. A failure removes the temporary files, says
// " Error: dump NN at time T could not be written: <path>: <reason>" and ends the run (exit 1).
void database_write(std::int32_t number);

// Ends the run (exit 1) after " Error: dump NN at time T could not be written: <where>" on
// standard error and in the echo: a file of a dump could not be written whole.
[[noreturn]] void dump_write_failed(std::int32_t number, const std::string& where);

// Reads a database written by this program into the pools and the run state. Every read is
// checked; the layout of the run state must be this program's (else a tag-5 entry in
// tervane.attn and an " Error: " line naming both versions), and sizes, slots and counts are
// checked before anything is allocated. Any failure ends the run (exit 1).
void database_read(const std::string& path);

namespace detail {
// One record: payloads over max_sub bytes go as sub-records, every one but the last with a
// negative leading marker and every one but the first with a negative trailing marker.
bool database_record_write(DurableWriter& out, const void* data, std::size_t bytes,
                           std::size_t max_sub);
} // namespace detail

} // namespace tervane
