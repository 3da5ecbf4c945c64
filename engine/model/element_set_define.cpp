/*
 * Turns each element-set command into a fixed-width integer record at set-up, and at the end of
 * the run turns each record into a keyword file. The input step resolves the user's function and
 * part ids to internal indices, so the export works from the records alone and must run after it.
 * The export marks elements in one array indexed by user element id: first those the function
 * selects, then their neighbours layer by layer, and finally it writes every marked id. While
 * selecting, it passes strain and damage to the function through the shared evaluator context,
 * which it restores at the end.
 */
#include "model/element_set_define.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "functions/function_eval.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgPartSetMissing = 277;
constexpr std::int32_t kMsgInvalidFunction = 143;
// Integers per command in the keyword's integer table; definition d starts after 5 (d - 1) of
// them.
constexpr std::int64_t kCommandInts = 5;
constexpr std::int64_t kTitleLength = 160;
constexpr std::int64_t kRecordWords = 1000;
constexpr std::int64_t kPartListStart = 100; // the part list follows word 100

// One command's five integers, in the order they are stored. The entity is a part id or a part set
// id, depending on type.
struct Definition {
    std::int32_t id = 0, type = 0, entity = 0, function_id = 0, padding = 0;
};

Definition definition_read(std::int32_t d) {
    // Definitions count from 1 and so do the words: definition 2 has j = 5 and reads words 6 to
    // 10.
    const std::int64_t j = kCommandInts * (d - 1);
    return {cmd::int_word(kDefineElementSetKeyword, j + 1),
            cmd::int_word(kDefineElementSetKeyword, j + 2),
            cmd::int_word(kDefineElementSetKeyword, j + 3),
            cmd::int_word(kDefineElementSetKeyword, j + 4),
            cmd::int_word(kDefineElementSetKeyword, j + 5)};
}

// User part ids of the definition's selection; id becomes -1 for a part set that none has.
std::vector<std::int32_t> listed_parts(const Definition& c, std::int32_t& id) {
    std::vector<std::int32_t> parts;
    id = c.entity;
    if (c.type == entity_part)
        parts.assign(1, id);
    else
        part_set_parts(parts, id, 0);
    return parts;
}

// Words of one record: room for the longest part list.
std::int64_t record_words() {
    // All records share one width, so that record d starts at W (d - 1). Up to 900 parts fit in
    // the minimum of 1000 words; 901 parts widen every record to 1001.
    std::int64_t words = kRecordWords;
    for (std::int32_t d = 1; d <= cmd::count(kDefineElementSetKeyword); ++d) {
        std::int32_t id = 0;
        const auto n = static_cast<std::int64_t>(listed_parts(definition_read(d), id).size());
        words = std::max(words, kPartListStart + n);
    }
    return words;
}

// Extends the array only by what is missing; an array that is already large enough keeps its size.
template <Pool P> void grow(NamedArray<P> a, std::int64_t n) {
    if (room(a) < n) db_resize(a, 0, n - room(a));
}

std::string file_name(std::int32_t id) {
    return "element_set_" + std::string(text::trim(ffmt::I(id, 8))) + ".k";
}

} // namespace

void element_set_define_input() {
    const std::int32_t definitions = cmd::count(kDefineElementSetKeyword);
    if (definitions == 0) return;
    // The width needs the longest part list of all definitions, so it is found before any record
    // is placed.
    const std::int64_t W = record_words();
    grow(ip_define_iset, W * definitions);
    grow(ip_define_rset, kRecordWords * definitions);
    echo_title("[ DEFINE ELEMENT SET ]", 0, 22, 0);
    echo_blank();
    for (std::int32_t d = 1; d <= definitions; ++d) {
        const Definition c = definition_read(d);
        std::int32_t tf = 0;
        const std::string title = title_normalize(
            cmd::text(kDefineElementSetKeyword, kTitleLength * (d - 1) + 1, kTitleLength),
            static_cast<std::int32_t>(kTitleLength), tf);
        const std::int32_t line = tf + 2; // the keyword line is line 0, the title line 1
        // The record keeps this table index, not the user's function id, because the export hands
        // it straight to the evaluator.
        const std::int32_t f = curve_index(c.function_id, 0);
        if (f == 0) msg_error(kDefineElementSetKeyword, d, line, 3, kMsgInvalidFunction, 1);
        std::int32_t set = 0;
        const std::vector<std::int32_t> parts = listed_parts(c, set);
        // The lookup has overwritten set with -1 by now, so the message takes the id from
        // c.entity.
        if (set == -1)
            msg_error_entity(kDefineElementSetKeyword, d, line, 2, kMsgPartSetMissing, 1, c.entity,
                             0, 0);
        std::int32_t* r = ptr(ip_define_iset) + W * (d - 1);
        for (std::size_t k = 0; k < parts.size(); ++k) {
            const std::int32_t p = part_u2i(parts[k], 0);
            if (p == 0)
                msg_error_entity(kDefineElementSetKeyword, d, line, 2, kMsgInvalidPart, 1, parts[k],
                                 0, 0);
            // The offset is zero-based: the first part goes to r[100], which is word 101 of the
            // record.
            r[kPartListStart + static_cast<std::int64_t>(k)] = p;
        }
        r[0] = c.id;
        r[1] = c.type;
        r[2] = c.entity;
        r[3] = f;
        r[4] = static_cast<std::int32_t>(parts.size());
        r[5] = c.padding;

        echo_title(echo_label("  COMMAND ID"), c.id, 30, 1);
        echo_string(echo_label("  TITLE"), title, 30, static_cast<std::int32_t>(kTitleLength));
        echo_string(echo_label("  Entity type"), entity_type_name(c.type), 30, 20);
        echo_title(echo_label("  Entity ID"), c.entity, 30, 1);
        echo_title(echo_label("  Function ID"), c.function_id, 30, 1);
        echo_title(echo_label("  Padding"), c.padding, 30, 1);
        echo_blank();
    }
}

void element_set_define_export() {
    const std::int32_t definitions = cmd::count(kDefineElementSetKeyword);
    // Without records there is nothing to export, even if commands were counted.
    if (definitions == 0 || room(ip_define_iset) == 0) return;
    // The stride is recovered from the array's size, which relies on the array holding exactly W
    // words per definition.
    const std::int64_t W = room(ip_define_iset) / definitions;
    const std::int32_t largest = element_id_max;
    // Per user element id: 0 out, 2 in and a seed of the next layer, 1 in, 3 just reached.
    std::vector<std::int8_t> state(static_cast<std::size_t>(largest) + 1, 0);
    // Each neighbour takes two integers, element and type, so the capacity in neighbours is half
    // the size.
    std::vector<std::int32_t> neighbours(2 * std::size_t{kNeighborListBound});
    // The padding and the selection leave the evaluator's context as they found it.
    double* const context = eval_context.data();
    const double kept_strain = context[kContextPlasticStrain],
                 kept_damage = context[kContextDamage];

    for (std::int32_t d = 1; d <= definitions; ++d) {
        const std::int32_t* r = ptr(ip_define_iset) + W * (d - 1);
        const std::int32_t id = r[0], f = r[3], np = r[4], padding = r[5];
        const std::int32_t* parts = r + kPartListStart;
        // Compares internal part indices, as stored by the input step. An element with part 0
        // never matches, whatever the list holds.
        const auto listed = [&](std::int32_t e, std::int32_t t) {
            const std::int32_t p = element_part(e, t);
            return p != 0 && std::find(parts, parts + np, p) != parts + np;
        };
        // The marks are shared by all definitions; without clearing, a set would inherit the
        // elements of the one before.
        std::fill(state.begin(), state.end(), 0);

        for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
            for (std::int32_t e = 1; e <= element_count(t); ++e) {
                if (!listed(e, t)) continue;
                // The maxima start at zero, so an element without strain or damage is still
                // evaluated, at 0, and is selected if the function is positive there.
                double strain = 0.0, damage = 0.0;
                for (std::int32_t q = 1; q <= element_point_count(t); ++q) {
                    strain = std::max(strain, ip_plastic_strain(e, t, q));
                    damage = std::max(damage, ip_damage(e, t, q));
                }
                // Both values must be in the context before the evaluation: strain is also passed
                // as the argument, but damage reaches the function only this way.
                context[kContextPlasticStrain] = strain;
                context[kContextDamage] = damage;
                // Anew for every element: the cache of the time would answer for the first.
                if (curve_value_fresh(f, strain) > 0.0) {
                    const std::int32_t u = element_i2u_(e, t);
                    if (u >= 1 && u <= largest) state[static_cast<std::size_t>(u)] = 2;
                }
            }

        // In a chain of elements 1-2-3-4 with seed 1 and padding 2, the first layer adds 2 and the
        // second adds 3, while 4 stays out. A padding of 0 leaves the selection as it is.
        for (std::int32_t layer = 1; layer <= padding; ++layer) {
            for (std::int32_t u = 1; u <= largest; ++u) {
                if (state[static_cast<std::size_t>(u)] != 2) continue;
                // Only elements in state 0 can be reached again, so an element leaving state 2
                // here is expanded once per definition at most.
                state[static_cast<std::size_t>(u)] = 1;
                std::int32_t e = 0, t = 0, count = 0;
                element_u2i(u, e, t);
                // A false return means the list did not fit; the buffer doubles and the query is
                // repeated. The larger buffer is kept for later elements.
                while (!element_neighbor_list_bounded(
                    e, t, neighbours.data(), static_cast<std::int32_t>(neighbours.size() / 2),
                    count))
                    neighbours.resize(2 * neighbours.size());
                // New elements get 3 rather than 2 because the scan runs upwards through the ids:
                // marked 2, a neighbour with a higher id would be expanded in the same layer, and
                // one layer could run through a whole chain.
                for (std::int32_t k = 0; k < count; ++k) {
                    const std::int32_t ne = neighbours[2 * static_cast<std::size_t>(k)];
                    const std::int32_t nt = neighbours[2 * static_cast<std::size_t>(k) + 1];
                    if (!listed(ne, nt)) continue;
                    const std::int32_t v = element_i2u_(ne, nt);
                    if (v >= 1 && v <= largest && state[static_cast<std::size_t>(v)] == 0)
                        state[static_cast<std::size_t>(v)] = 3;
                }
            }
            // With the scan finished, the elements just reached become the seeds of the next
            // layer.
            for (std::int8_t& s : state)
                if (s == 3) s = 2;
        }

        const std::string path = (std::filesystem::current_path() / file_name(id)).string();
        // An existing file of the same name is replaced.
        std::ofstream out(path, std::ios::trunc);
        out << "*SET_ELEMENT\n" << ffmt::I(id, 8) << '\n';
        std::int32_t on_line = 0;
        // States 1 and 2 both count as members. With none, the file still gets its header and end
        // line.
        for (std::int32_t u = 1; u <= largest; ++u) {
            if (state[static_cast<std::size_t>(u)] == 0) continue;
            out << ffmt::I(u, 10);
            if (++on_line == 8) {
                out << '\n';
                on_line = 0;
            }
        }
        // Ends a partly filled line only: ten ids leave two on the second line, while eight have
        // already ended theirs.
        if (on_line > 0) out << '\n';
        out << "*END\n";
        // Closing flushes the buffer, so the test that follows also catches a write that fails
        // this late. A failure only warns, and the next definition is still written.
        out.close();
        if (!out) std::cout << " Warning: the element set file " << path << " was not written\n";
    }
    context[kContextPlasticStrain] = kept_strain;
    context[kContextDamage] = kept_damage;
}

} // namespace tervane
