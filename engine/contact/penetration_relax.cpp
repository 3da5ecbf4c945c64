// The nodes of a relaxation set move only along the direction in which the contact pass found
// them penetrating; everything else is held at its initial place, so that the written
// displacements are exactly what the contact pushed out.
#include "contact/penetration_relax.hpp"

#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/entity_selection.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

std::int32_t contact_relax_count = 0;

namespace {

constexpr std::int32_t kKeyword = kPenetrationRelaxKeyword;
// Integers per command in the input (id, entity type, entity), words per stored record, and
// characters per title.
constexpr std::int32_t kInts = 3, kRecordWords = 10, kTitleLength = 160;

// The message of an entity id that names nothing; 123 for a type the command cannot name.
std::int32_t missing_entity_message(std::int32_t type) {
    const std::int32_t message = entity_missing_message(type);
    return message != 0 ? message : 123;
}

} // namespace

void contact_relax_reset() {
    contact_relax_count = 0;
}

void contact_relax_setup() {
    const std::int32_t n = cmd::count(kKeyword);
    contact_relax_count = n;
    if (n <= 0) return;
    const std::int32_t nodes = node_total;
    // Two marks per node are handed to the selection; only the first node_total of them are read
    // back here.
    std::vector<std::int32_t> marks(2 * static_cast<std::size_t>(std::max(nodes, 0)));
    std::int32_t* relax = ptr(ip_cpene_relax);
    std::fill(relax, relax + nodes, 0);
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int64_t w = std::int64_t{kInts} * (k - 1);
        const std::int32_t id = cmd::int_word(kKeyword, w + 1);
        std::int32_t type = cmd::int_word(kKeyword, w + 2), entity = cmd::int_word(kKeyword, w + 3);
        // The record is cleared first, so the words after the id are 0.
        std::int32_t* record = ptr(ip_cpene_idata) + std::int64_t{kRecordWords} * (k - 1);
        std::fill(record, record + kRecordWords, 0);
        record[0] = id;
        std::int32_t flag = 0;
        title_normalize(cmd::text(kKeyword, std::int64_t{kTitleLength} * (k - 1) + 1, kTitleLength),
                        kTitleLength, flag);
        // A title takes up a line of its own and moves the entity line from 2 to 3 in the
        // messages.
        const std::int32_t line = flag != 0 ? 3 : 2;
        // Cleared per command, or the nodes of the previous command would be taken over by this
        // one.
        std::fill(marks.begin(), marks.end(), 0);
        // The selection can set type to -1, and the message below needs the type as it was
        // written.
        const std::int32_t given_type = type;
        msg_context_set(kKeyword, k, line, 2);
        entity_node_flags(marks, type, entity, 0);
        // An entity that names nothing would leave the command without nodes and the run
        // would relax nothing without a word.
        if (type == -1) msg_error(kKeyword, k, line, 1, 123, 1);
        if (entity == -1) msg_error(kKeyword, k, line, 2, missing_entity_message(given_type), 1);
        // Stores the command's position k, not its id; contact_relax_export selects nodes by the
        // same k.
        for (std::int32_t j = 0; j < nodes; ++j)
            if (marks[static_cast<std::size_t>(j)] != 0) relax[j] = k;
    }
}

// Changes relax, x and v in place. Nodes are dropped from the set before the main loop, so a
// dropped node is already held in the first cycle.
void contact_relax_nodes(std::int32_t n, bool first, std::int32_t* relax, const float* npene,
                         const std::int32_t* ext, const std::int32_t* type, const double* norm,
                         const double* x0, double* x, double* v) {
    // Without penetration data every word reads as 0; in the first cycle this drops all external
    // set nodes.
    const auto pene = [npene](std::int64_t j, int w) {
        return npene != nullptr ? double{npene[5 * j + w]} : 0.0;
    };
    if (first)
        for (std::int64_t j = 0; j < n; ++j)
            if (relax[j] != 0 && ext[j] == 1 && pene(j, 0) == 0.0 && pene(j, 1) == 0.0)
                relax[j] = 0;
    for (std::int64_t j = 0; j < n; ++j) {
        double* vj = v + 3 * j;
        if (relax[j] != 0) {
            // A set node that is not external keeps its velocity unchanged.
            if (ext[j] != 1) continue;
            const double d[3] = {pene(j, 2), pene(j, 3), pene(j, 4)};
            // Keeps the part of the velocity along d: for d = (0, 1, 0) a velocity of (3, 4, 0)
            // becomes (0, 4, 0). A zero direction stops the node for this cycle.
            const double s = vj[0] * d[0] + vj[1] * d[1] + vj[2] * d[2];
            for (int c = 0; c < 3; ++c)
                vj[c] = s * d[c];
        } else if (type[j] != 1) {
            if (ext[j] != 1) continue;
            const double* m = norm + 3 * j;
            // The reverse of the case above: for the normal (0, 1, 0) a velocity of (3, 4, 0)
            // becomes (3, 0, 0), so the node may slide but not leave the surface.
            const double s = vj[0] * m[0] + vj[1] * m[1] + vj[2] * m[2];
            for (int c = 0; c < 3; ++c)
                vj[c] -= s * m[c];
        } else {
            // The nodal update has already moved the node, so clearing the velocity alone would
            // leave that step's displacement in place.
            for (int c = 0; c < 3; ++c) {
                x[3 * j + c] = x0[3 * j + c];
                vj[c] = 0.0;
            }
        }
    }
}

void contact_relax_update() {
    if (contact_relax_count == 0 || node_total <= 0) return;
    const std::int64_t n = node_total;
    // An array with fewer than five words per node is not read at all, and contact_relax_nodes
    // takes the null pointer as no penetration.
    const float* npene = room(ip_csup_npene) >= 5 * n ? ptr(ip_csup_npene) : nullptr;
    // The first cycle is the one whose time still equals the start time exactly.
    contact_relax_nodes(node_total, time_data[kCurrentTime] == time_start, ptr(ip_cpene_relax),
                        npene, ptr(ip_node_ext), ptr(ip_node_type), ptr(ip_node_norm),
                        ptr(ip_node_ini_coord), ptr(ip_node_coord), ptr(ip_node_velo));
}

// Builds each command's text in memory and writes it in one go. A node is listed under the one
// command whose position it carries in relax.
void contact_relax_export() {
    if (contact_relax_count == 0) return;
    const std::int32_t* relax = ptr(ip_cpene_relax);
    const double* x = ptr(ip_node_coord);
    const double* x0 = ptr(ip_node_ini_coord);
    for (std::int32_t k = 1; k <= contact_relax_count; ++k) {
        const std::int32_t id = at(ip_cpene_idata, std::int64_t{kRecordWords} * (k - 1) + 1);
        std::string path = node_contact_project_path(id);
        if (path.size() > 160) path.resize(160);
        std::FILE* f = std::fopen(path.c_str(), "w");
        // The relocation is the whole result of the run: losing it silently is not an option.
        if (f == nullptr) {
            std::cout << "\n Error: cannot write the relocation file " << path << '\n';
            program_exit_(1);
        }
        std::string out = "*RELOCATE_NODE\n";
        for (std::int64_t j = 0; j < node_total; ++j) {
            if (relax[j] != k) continue;
            const double d[3] = {x[3 * j] - x0[3 * j], x[3 * j + 1] - x0[3 * j + 1],
                                 x[3 * j + 2] - x0[3 * j + 2]};
            // Set nodes that ended exactly where they started get no line; if none moved, the file
            // holds just its two keyword lines.
            if (d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0) continue;
            // The loop counts nodes from 0, while the id lookup counts from 1.
            out += ffmt::I(node_i2u(static_cast<std::int32_t>(j + 1)), 10);
            for (double c : d)
                out += ", " + ffmt::E(c, 10, 3);
            out += '\n';
        }
        out += "*END\n";
        const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
        // Buffered data may fail to reach the disk only at closing, so both results count. fclose
        // stands first in the condition so that the file is closed even after a short write.
        if (std::fclose(f) != 0 || !ok) {
            std::cout << "\n Error: cannot write the relocation file " << path << '\n';
            program_exit_(1);
        }
    }
}

} // namespace tervane
