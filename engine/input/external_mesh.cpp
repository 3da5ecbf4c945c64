/*
 * Walks the INCLUDE_BINARY records and turns each mesh into command records: the file name is cut
 * from the character pool, the reader module loads the file, and its nodes and elements are
 * appended to the integer and real pools. Three things have to advance together for each record
 * added: the pool data, the count in keyword_counts and the entry made by command_position_add.
 * The reader module keeps the loaded mesh in its own state, so the get calls belong between
 * bin_mesh_read_ and bin_mesh_clear_.
 */
#include "input/external_mesh.hpp"

#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "input/field_reader.hpp"
#include "input/keyword_reader.hpp"
#include "input/parser_bridge.hpp"
#include "input_parser/binary_mesh.hpp"

#include <algorithm>
#include <array>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kNodeKeyword = 1;
constexpr std::int32_t kIncludeBinary = 108;
constexpr std::int64_t kNameLength = 160;
// The command each slot's elements join.
constexpr std::array<std::int32_t, kBinMeshSlots> kSlotKeyword{2,  3,  4,  5,  6, 7,
                                                               34, 53, 50, 26, 26};

// Keyword numbers start at 1 and the array at 0. The result is a reference so that callers can add
// to the count.
std::int32_t& count_of(std::int32_t k) {
    return keyword_counts[static_cast<std::size_t>(k - 1)];
}

// Names lie end to end in 160-character records, so name m = 2 starts at character 161. Positions
// past the used length read as blanks, which the trim removes.
std::string instance_name(std::int32_t m) {
    const auto s = sub(ip_ckey, kIncludeBinary);
    const std::int64_t end = used_length(s);
    std::string name;
    for (std::int64_t j = 1; j <= kNameLength; ++j) {
        const std::int64_t p = (m - 1) * kNameLength + j;
        name.push_back(p <= end ? at(s, p) : ' ');
    }
    return std::string(text::trim(name));
}

// db_append takes 4-byte counts: long lists go in pieces.
template <Pool P>
void append(NamedArray<P> a, std::int32_t k, const pool_elem_t<P>* v, std::size_t n) {
    // A piece of 2^30 values still fits a signed 4-byte count: 2,500,000,000 values go as two full
    // pieces and one of 352,516,352.
    constexpr std::size_t kPiece = 1u << 30;
    for (std::size_t done = 0; done < n; done += kPiece) {
        const std::size_t part = std::min(kPiece, n - done);
        db_append(sub(a, k), 0, v + done, static_cast<std::int32_t>(part));
    }
}

} // namespace

void external_mesh_read() {
    // The newer parser has read these meshes into its Node and Element commands: reading them
    // here too would enter every node and element twice.
    if (new_parser_enabled == 1 && input_parser_ran != 0) return;
    const std::int32_t files = count_of(kIncludeBinary);
    for (std::int32_t m = 1; m <= files; ++m) {
        const std::string name = instance_name(m);
        // Starting at nonzero means that a check which leaves status alone passes the file over.
        std::int32_t status = 1;
        bin_mesh_check_ext_(name.c_str(), status);
        if (status != 0) continue;
        std::int32_t nodes = 0;
        std::array<std::int32_t, kBinMeshSlots> counts{};
        bin_mesh_read_(name.c_str(), nodes, counts.data(), status);
        // A mesh passed over in silence would leave a run without it that ends with success.
        if (status != 0) {
            bin_mesh_clear_();
            const std::string line =
                " Error: binary mesh file '" + name + "' cannot be read: " + bin_mesh_last_error();
            std::cout << '\n' << line << std::endl;
            echo_write_line("");
            echo_write_line(line);
            program_exit_(1);
        }
        // Messages about the mesh's nodes and elements name the file (line 0: it has none).
        const std::int32_t file = mesh_file_index(name);
        if (status == 0 && nodes > 0) {
            // The command reader sets these sizes when it meets a NODE command; a deck whose nodes
            // all come from a mesh has none, so they are set here.
            keyword_record_sizes[kNodeKeyword - 1].ints = 1;
            keyword_record_sizes[kNodeKeyword - 1].reals = 5;
            std::vector<std::int32_t> ids(static_cast<std::size_t>(nodes));
            std::vector<double> data(5 * static_cast<std::size_t>(nodes));
            bin_mesh_get_nodes_(ids.data(), data.data());
            append(ip_ikey, kNodeKeyword, ids.data(), ids.size());
            append(ip_rkey, kNodeKeyword, data.data(), data.size());
            count_of(kNodeKeyword) += nodes;
            for (std::int32_t n = 0; n < nodes; ++n)
                command_position_add(kNodeKeyword, file, 0);
        }
        for (std::int32_t t = 1; status == 0 && t <= kBinMeshSlots; ++t) {
            const std::int32_t c = counts[static_cast<std::size_t>(t - 1)];
            if (c < 1) continue;
            const std::int32_t k = kSlotKeyword[static_cast<std::size_t>(t - 1)];
            const std::int32_t width = bin_mesh_slot_width(t);
            keyword_record_sizes[static_cast<std::size_t>(k - 1)].ints = width;
            std::vector<std::int32_t> ints(static_cast<std::size_t>(c));
            bin_mesh_get_elements_(t, ints.data());
            append(ip_ikey, k, ints.data(), ints.size());
            // c counts integers, not elements: 30 integers at width 10 are 3 elements.
            count_of(k) += c / width;
            for (std::int32_t e = 0; e < c / width; ++e)
                command_position_add(k, file, 0);
        }
        bin_mesh_clear_();
    }
    TBM::releaseBuffers();
}

} // namespace tervane
