/*
 * Turns the stored PART and EOS commands into tables indexed by part and by equation of state, and
 * echoes the part data. part_count must run first, as its total sizes the records. part_u2i_build
 * and part_table_build both take their order from parts_in_order, so index i is the same part in
 * each; the first stores material ids as given and the second replaces them with table indices.
 * part_table_build looks up materials and equations of state, so those tables have to be filled
 * before it. part_data_echo then adds the element masses to the records it left.
 */
#include "model/parts.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/command_source.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "functions/function_eval.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "core/result_files.hpp"
#include "model/material_type_table.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tervane {

// Becomes 1 as soon as one part is given an equation of state, whether by its own command or
// through its material.
std::int32_t eos_in_use = 0;
// Tells how ip_part_matid is to be read: material ids from the commands while 0, indices into the
// material table once 1.
std::int32_t part_table_built = 0;

namespace {

// Fills the places of ip_part_i2u for which no usable id was listed.
constexpr std::int32_t kNoPartId = 1000000000;
constexpr std::int32_t kPartReals = 8;     // reals per PART command
constexpr std::int32_t kEosReals = 14;     // reals per EOS command
constexpr std::int32_t kEosInts = 2;       // integers per EOS command
constexpr std::int32_t kErosionInts = 3;   // integers per EROSION_CRITERION command
constexpr std::int32_t kErosionReals = 14; // reals per EROSION_CRITERION command

// Messages of this file.
constexpr std::int32_t kInvalidPartId = 1;
constexpr std::int32_t kInvalidMaterialId = 3;
constexpr std::int32_t kInvalidEosId = 6;
constexpr std::int32_t kInvalidCurveId = 10;
constexpr std::int32_t kInvalidValue = 171;
constexpr std::int32_t kConflictingParts = 12;
constexpr std::int32_t kEosInMaterial = 161;

// One stored PART command.
struct PartCommand {
    // Counts from 1, like the word numbers that cmd::int_word takes.
    std::int64_t ids = 0; // position of its first part id in the integer data
    std::int32_t n = 0;
    std::int32_t material = 0;
    std::int32_t eos = 0;
    std::int32_t include = 0;
};

// One listed part id, after the include's offset.
struct ListedPart {
    std::int32_t id;
    std::int32_t command;  // 1-based
    std::int64_t position; // among all listed ids, from 1
};

// Walks the variable-length records: a count n, n part ids, then material, equation of state and
// include. The words 2, 11, 12, 5, 0, 0 are a command with parts 11 and 12 and material 5, and the
// next record starts at word 7.
std::vector<PartCommand> part_commands() {
    std::vector<PartCommand> cmds;
    const std::int64_t length = cmd::int_length(cmd::kPart);
    std::int64_t j = 1;
    for (std::int32_t c = 1; c <= cmd::count(cmd::kPart); ++c) {
        if (j > length) break;
        PartCommand pc;
        // A negative count is taken as 0, so that the position still moves forward by the four
        // fixed words.
        pc.n = std::max(0, cmd::int_word(cmd::kPart, j));
        if (j + pc.n + 3 > length) break; // a record cut short holds no settings
        pc.ids = j + 1;
        pc.material = cmd::int_word(cmd::kPart, j + pc.n + 1);
        pc.eos = cmd::int_word(cmd::kPart, j + pc.n + 2);
        pc.include = cmd::int_word(cmd::kPart, j + pc.n + 3);
        cmds.push_back(pc);
        j += pc.n + 4;
    }
    return cmds;
}

// The listed ids in the order the parts take them: ascending id, the earliest listing first
// among equal ids. Ids of 0 or below after the offset take no part; a raw id of 0 ends its
// command's list. largest receives the largest id seen.
std::vector<ListedPart> parts_in_order(const std::vector<PartCommand>& cmds, std::int64_t& listed,
                                       std::int32_t& largest) {
    std::vector<ListedPart> order;
    listed = 0;
    largest = 0;
    for (std::size_t c = 0; c < cmds.size(); ++c) {
        // The include's offsets are fetched once per command; only the part offset is used here.
        std::int32_t node = 0, element = 0, part = 0;
        include_id_offsets(node, element, part, cmds[c].include);
        bool ended = false;
        for (std::int32_t k = 0; k < cmds[c].n; ++k) {
            // Counted before any id is dropped, so that a position always matches the raw list.
            // Commands listing 7, 3 and then 3 give the order 3 (position 2), 3 (position 3), 7
            // (position 1).
            ++listed;
            const std::int32_t raw = cmd::int_word(cmd::kPart, cmds[c].ids + k);
            // The zero is judged on the raw id, before the offset could turn it into something
            // else. The ids after it are still counted as listed.
            if (raw == 0) ended = true;
            if (ended) continue;
            const std::int32_t id = raw + part;
            largest = std::max(largest, id);
            if (id > 0) order.push_back({id, static_cast<std::int32_t>(c + 1), listed});
        }
    }
    // Stability is what keeps the earliest listing first among equal ids; part_command_instance
    // and the check for conflicting parts depend on it.
    std::stable_sort(order.begin(), order.end(),
                     [](const ListedPart& a, const ListedPart& b) { return a.id < b.id; });
    return order;
}

// Arrays only grow here. One that is already large enough keeps its length, so room may exceed the
// number of entries in use.
template <Pool P> void size_to(NamedArray<P> a, std::int64_t n) {
    const std::int64_t r = room(a);
    if (r < n) db_resize(a, 0, n - r);
}

void part_records_size() {
    // At least one record is provided, so the arrays have room even in a model without parts.
    const std::int64_t n = std::max(part_total, 1);
    size_to(ip_part_i2u, n);
    size_to(ip_part_matid, n);
    size_to(ip_part_eosid, n);
    size_to(ip_part_title, n * kPartTitleLength);
    size_to(ip_part_rdata, n * kPartRealWords);
}

// Word w, from 1, of the parameter block of material k, also from 1. The reference is used for
// reading and for writing.
double& mat_word(std::int32_t k, std::int32_t w) {
    return at(ip_mat_parm, std::int64_t{k - 1} * kMatParmWords + w);
}

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// Part list of part.out: the rule and the column line.
const std::string kRule = "#" + std::string(92, '-') + "|" + std::string(8, '-') + "|";
constexpr std::string_view kColumns = "#                                           title           "
                                      "                                 |   id   |";

void part_list_head() {
    if (!io::unit_open(kPartResultsUnit, output_file_path(OutputFile::PartResults),
                       io::OpenMode::Replace))
        return;
    write_unit_system_line(kPartResultsUnit);
    io::unit_write(kPartResultsUnit, kRule);
    io::unit_write(kPartResultsUnit, kColumns);
    io::unit_write(kPartResultsUnit, kRule);
}

void part_list_line(std::string_view label, std::int32_t id) {
    // The two leading characters and the 90 of the label fill 92 columns, so the id ends in column
    // 102, the last one before the closing bar of the rule.
    io::unit_write(kPartResultsUnit, "#%" + text::field(label, 90) + ffmt::I(id, 10));
}

} // namespace

bool part_has_material(std::int32_t p) {
    if (p < 1 || p > part_total) return false;
    const std::int32_t m = at(ip_part_matid, p);
    // Before the table is built any id other than 0 counts as a material. Afterwards the entry is
    // an index, and material_total + 1 stands for none.
    return part_table_built ? m >= 1 && m <= material_total : m != 0;
}

std::int32_t part_command_instance(std::int32_t p) {
    if (p < 1 || p > part_total) return 0;
    std::int64_t listed = 0;
    std::int32_t largest = 0;
    const std::int32_t id = at(ip_part_i2u, p);
    // The commands are read and sorted again on each call. The first match is the earliest command
    // that lists the id.
    for (const ListedPart& lp : parts_in_order(part_commands(), listed, largest))
        if (lp.id == id) return lp.command;
    return 0;
}

void part_count() {
    part_total = 0;
    // Every listed place counts, including zeros and ids that take no part, so the total can
    // exceed the number of usable ids. The table builders have to handle the places left over.
    for (const PartCommand& c : part_commands())
        part_total += c.n;
}

void part_u2i_build(std::vector<std::int32_t>& taken) {
    const std::vector<PartCommand> cmds = part_commands();
    std::int64_t listed = 0;
    const std::vector<ListedPart> order = parts_in_order(cmds, listed, part_id_max);
    // One mark per listed id, in input order; those that take no part stay 0.
    taken.assign(static_cast<std::size_t>(listed), 0);
    part_records_size();
    // Cleared because the loop below puts material ids, not indices, into ip_part_matid.
    part_table_built = 0;
    for (std::int32_t i = 1; i <= part_total; ++i) {
        // The usable ids come first, so only the tail of the table can be without one.
        if (static_cast<std::size_t>(i) > order.size()) {
            at(ip_part_i2u, i) = kNoPartId;
            continue;
        }
        const ListedPart& lp = order[static_cast<std::size_t>(i - 1)];
        at(ip_part_i2u, i) = lp.id;
        at(ip_part_matid, i) = cmds[static_cast<std::size_t>(lp.command - 1)].material;
        // lp.position counts over all commands, so the mark lands on the id as it was listed, not
        // on its place in the sorted order.
        taken[static_cast<std::size_t>(lp.position - 1)] = 1;
    }
}

void eos_table_build() {
    const std::int32_t n = cmd::count(cmd::kEos);
    eos_total = n;
    size_to(ip_eos_i2u, std::max(n, 1));
    size_to(ip_eos_type, std::max(n, 1));
    size_to(ip_eos_parm, std::int64_t{std::max(n, 1)} * kEosParmWords);
    const auto id_of = [](std::int32_t c) {
        return cmd::int_word(cmd::kEos, kEosInts * (c - 1) + 1);
    };
    const auto type_of = [](std::int32_t c) {
        return cmd::int_word(cmd::kEos, kEosInts * (c - 1) + 2);
    };
    // Messages name the command by its family code, as the reader does.
    const auto context = [&](std::int32_t c) {
        const std::int32_t t = type_of(c);
        // Types 1 to 99 give the codes 9001 to 9099; any other type is reported under the EOS
        // command itself.
        return t >= 1 && t <= 99 ? 9000 + t : cmd::kEos;
    };
    // An id of 0 or below can never be chosen: stop at the first such command.
    for (std::int32_t c = 1; c <= n; ++c)
        if (id_of(c) <= 0) msg_error(context(c), c, 1, 1, kInvalidEosId, 1);
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    for (std::int32_t c = 1; c <= n; ++c)
        order[static_cast<std::size_t>(c - 1)] = c;
    // The table is ascending by id. The sort moves command numbers only, so the stored data stays
    // where it is and c still finds its words.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::int32_t a, std::int32_t b) { return id_of(a) < id_of(b); });
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t c = order[static_cast<std::size_t>(i - 1)];
        const std::int32_t type = type_of(c);
        at(ip_eos_i2u, i) = id_of(c);
        at(ip_eos_type, i) = type;
        double* block = &at(ip_eos_parm, std::int64_t{i - 1} * kEosParmWords + 1);
        // The commands supply only the leading kEosReals words, so the rest of the block must be
        // cleared.
        std::fill(block, block + kEosParmWords, 0.0);
        for (std::int32_t r = 0; r < kEosReals; ++r)
            block[r] = cmd::real_word(cmd::kEos, std::int64_t{c - 1} * kEosReals + r + 1);
        // The last word repeats the type as a real, beside the integer copy in ip_eos_type.
        block[kEosParmWords - 1] = type;
        if (type == 4) {
            // Reals 2 and 3 name curves or functions: keep the ids in 4 and 5 and put the
            // curve indices in their place.
            block[3] = block[1];
            block[4] = block[2];
            for (std::int32_t w = 1; w <= 2; ++w) {
                const std::int32_t id = nearest(block[w]);
                // Without the lookup service every id gives index 0 and is reported as an unknown
                // curve.
                const std::int32_t index =
                    eval_services.curve_index ? eval_services.curve_index(id) : 0;
                // Index 0 is reported before the index is used to look up a kind or a pair count.
                // An index above curve_count + function_count skips that second check.
                if (index == 0) msg_error(context(c), c, 1, w + 2, kInvalidCurveId, 1);
                // The pressure is read from the segments of the pairs: a function or a single
                // pair gives none.
                if (index <= curve_count + function_count &&
                    (curve_kind(index) != kCurvePairs || curve_pair_count(index) < 2))
                    msg_error(context(c), c, 1, w + 2, kInvalidValue, 1);
                block[w] = index;
            }
        }
    }
}

void part_table_build(std::vector<std::int32_t>& taken) {
    const std::vector<PartCommand> cmds = part_commands();
    std::int64_t listed = 0;
    const std::vector<ListedPart> order = parts_in_order(cmds, listed, part_id_max);
    taken.assign(static_cast<std::size_t>(listed), 0);
    part_records_size();
    eos_in_use = 0;

    const bool echo = echo_enabled != 0;
    if (echo) part_list_head();

    const std::int32_t criteria = cmd::count(cmd::kErosionCriterion);
    // Both lists are filled along with the parts and kept for the check on equal ids, which runs
    // after the main loop.
    std::vector<std::int32_t> title_flags(static_cast<std::size_t>(std::max(part_total, 1)), 0);
    std::vector<std::int32_t> sources(title_flags.size(), 0);
    std::vector<std::int32_t> parts;

    for (std::int32_t i = 1; i <= part_total; ++i) {
        // This test stands before order is indexed, since order has no entry for such a place.
        if (static_cast<std::size_t>(i) > order.size())
            msg_error(cmd::kPart, 0, 0, 0, kInvalidPartId, 1);
        const ListedPart& lp = order[static_cast<std::size_t>(i - 1)];
        const PartCommand& pc = cmds[static_cast<std::size_t>(lp.command - 1)];
        const std::int32_t c = lp.command;
        // All parts listed by one command share its reals. Real 2 of command 3 is word 2 * 8 + 2 =
        // 18.
        const auto real = [&](std::int32_t r) {
            return cmd::real_word(cmd::kPart, std::int64_t{c - 1} * kPartReals + r);
        };
        std::int32_t flag = 0;
        const std::string title = title_normalize(
            cmd::text(cmd::kPart, std::int64_t{c - 1} * kPartTitleLength + 1, kPartTitleLength),
            kPartTitleLength, flag);
        title_flags[static_cast<std::size_t>(i - 1)] = flag;
        sources[static_cast<std::size_t>(i - 1)] = c;

        // The erosion limits in the order the criteria's reals 1..7 fill them.
        constexpr PartReal kErosionWords[7] = {PartReal::erosion_time_step,
                                               PartReal::erosion_geometric_strain,
                                               PartReal::erosion_volumetric_strain,
                                               PartReal::erosion_plastic_strain,
                                               PartReal::strain_increment_limit,
                                               PartReal::erosion_temperature,
                                               PartReal::erosion_damage};
        // The PART command sets the first three limits, and 0 means not set. The other four can
        // come only from the criteria.
        double erosion[7] = {real(3), real(4), real(5), 0.0, 0.0, 0.0, 0.0};
        // Criteria are taken in input order and fill only limits that are still 0, so the PART
        // command goes first and then the earliest criterion. If PART gives 0 and three criteria
        // give 0, 0.5 and 0.8, the limit is 0.5.
        for (std::int32_t e = 1; e <= criteria; ++e) {
            const std::int64_t base = std::int64_t{e - 1} * kErosionInts;
            std::int32_t type = cmd::int_word(cmd::kErosionCriterion, base + 2);
            std::int32_t id = cmd::int_word(cmd::kErosionCriterion, base + 3);
            // Type 100 covers every part, so the list is simply the current one and no selection
            // is resolved.
            if (type == 100) {
                parts.assign(1, lp.id);
            } else {
                parts.clear();
                entity_part_list(parts, type, id, cmd::kErosionCriterion);
            }
            if (std::find(parts.begin(), parts.end(), lp.id) == parts.end()) continue;
            for (std::int32_t w = 0; w < 7; ++w)
                if (erosion[w] == 0.0)
                    erosion[w] = cmd::real_word(cmd::kErosionCriterion,
                                                std::int64_t{e - 1} * kErosionReals + w + 1);
        }

        const std::string label = title_label(title, lp.id, 80);

        // A material can bring its own equation of state in word 100. It applies when the part
        // names none; naming both is an error, because neither has precedence.
        std::int32_t eos = pc.eos;
        for (std::int32_t k = 1; k <= material_total; ++k) {
            if (at(ip_mat_i2u, k) != pc.material) continue;
            const std::int32_t own = nearest(mat_word(k, 100));
            if (own == 0) continue;
            if (eos != 0) msg_error(cmd::kPart, c, 1, 2, kEosInMaterial, 1);
            eos = own;
        }

        for (std::int32_t k = 0; k < kPartTitleLength; ++k)
            at(ip_part_title, std::int64_t{i - 1} * kPartTitleLength + k + 1) =
                title[static_cast<std::size_t>(k)];
        at(ip_part_i2u, i) = lp.id;

        std::int32_t material = 0;
        // The search stops at the first material with the id.
        for (std::int32_t k = 1; k <= material_total && material == 0; ++k)
            if (at(ip_mat_i2u, k) == pc.material) material = k;
        if (echo && pc.material != 0) part_list_line(label, lp.id);
        if (material == 0) {
            if (pc.material != 0)
                msg_error_entity(cmd::kPart, c, flag + 1, 2, kInvalidMaterialId, 1, pc.material,
                                 pc.include, 4);
            // One past the last material marks a part without one, whether none was named or the
            // id is unknown; only the latter gives a message.
            material = material_total + 1;
        }
        at(ip_part_matid, i) = material;

        at(ip_part_eosid, i) = 0;
        // Zero and negative ids leave the part without an equation of state, with index 0.
        if (eos > 0) {
            std::int32_t index = 0;
            for (std::int32_t k = 1; k <= eos_total && index == 0; ++k)
                if (at(ip_eos_i2u, k) == eos) index = k;
            if (index == 0) msg_error(cmd::kPart, c, flag + 1, 3, kInvalidEosId, 1);
            at(ip_part_eosid, i) = index;
            eos_in_use = 1;
        }

        // The record must be cleared before any word is set. This also resets the sums, times and
        // marks that other code keeps in it.
        part_reals(i).clear();
        // A thickness of 0 means not given and becomes 1.
        part_real(i, PartReal::shell_thickness) = real(1) == 0.0 ? 1.0 : real(1);
        // Given in degrees and kept in radians: 30 becomes 0.5236.
        part_real(i, PartReal::smoothing_angle) = real(2) * (std::numbers::pi / 180.0);
        for (std::int32_t w = 0; w < 7; ++w)
            part_real(i, kErosionWords[w]) = erosion[w];
        // Unlike the other limits, this one does not stay at 0: without an input value it becomes
        // 100.
        if (part_real(i, PartReal::strain_increment_limit) == 0.0)
            part_real(i, PartReal::strain_increment_limit) = 100.0;
        // The word belongs to the material, so one part with a damage limit sets it for every part
        // of that material. The index test is needed because material_total + 1 has no parameter
        // block.
        if (part_real(i, PartReal::erosion_damage) != 0.0 && material <= material_total)
            mat_word(material, 110) = 1.0;

        taken[static_cast<std::size_t>(lp.position - 1)] = 1;
    }

    // The order is ascending, so parts with one id stand next to each other.
    for (std::int32_t i = 1; i < part_total; ++i) {
        if (at(ip_part_i2u, i) != at(ip_part_i2u, i + 1)) continue;
        const std::size_t a = static_cast<std::size_t>(i - 1);
        // The message goes to the command that comes later in the input. If one command lists the
        // id twice, both sources are equal and the second entry is taken.
        const std::size_t later = sources[a] > sources[a + 1] ? a : a + 1;
        msg_error(cmd::kPart, sources[later], title_flags[later] + 1, 1, kConflictingParts, 1);
    }

    // Set only when every entry of ip_part_matid is an index, because part_has_material changes
    // its reading with this flag.
    part_table_built = 1;

    const bool any_material =
        std::any_of(cmds.begin(), cmds.end(), [](const PartCommand& c) { return c.material != 0; });
    if (echo && any_material) {
        part_list_line("TOTAL", 0);
        io::unit_write(kPartResultsUnit, "#");
    }
}

void part_data_echo() {
    if (part_total == 0) return;
    // Three sums per part of mass times centre coordinate, divided by the mass further down.
    std::vector<double> moment(3 * static_cast<std::size_t>(part_total), 0.0);
    std::vector<std::int32_t> elements(static_cast<std::size_t>(part_total), 0);
    for (std::int64_t s = 1; s <= element_u2i_map.slots(); ++s) {
        const std::int32_t e = element_u2i_map.word(s, 1);
        const std::int32_t t = element_u2i_map.word(s, 3);
        // The map is walked slot by slot, and a slot with element 0 is empty.
        if (e == 0) continue;
        const std::int32_t p = element_part(e, t);
        if (p < 1 || p > part_total) continue;
        const double m = element_mass(e, t);
        double c[3];
        element_center(e, t, c);
        for (int k = 0; k < 3; ++k)
            moment[3 * static_cast<std::size_t>(p - 1) + k] += m * c[k];
        // Adds to what the record holds, so it relies on the zero left by part_table_build; a
        // second call without a rebuild would count the masses twice.
        part_real(p, PartReal::mass) += m;
        ++elements[static_cast<std::size_t>(p - 1)];
    }
    // Rebar elements are found through the user part id in their record. They raise the element
    // count but add nothing to the mass or the centre.
    for (std::int32_t r = 1; r <= element_counts.rebar; ++r) {
        const std::int32_t id =
            at(ip_rebar_itruss, std::int64_t{r - 1} * kRebarTrussRecordSize + kRebarWordPartId);
        if (const std::int32_t p = part_u2i(id, 0); p != 0)
            ++elements[static_cast<std::size_t>(p - 1)];
    }

    const auto label = [](std::string_view s) { return text::field(s, 30); };
    const auto limit = [&](std::string_view name, double value) {
        if (value == 0.0)
            echo_string(label(name), "not active", 30, 10);
        else
            echo_real(label(name), value, 30);
    };
    echo_title("[ PART DATA ]", 0, 13, 0);
    echo_blank();
    for (std::int32_t p = 1; p <= part_total; ++p) {
        const std::size_t q = static_cast<std::size_t>(p - 1);
        const double mass = part_real(p, PartReal::mass);
        double centre[3];
        // The lower bound keeps the division defined for a part without mass, whose centre is then
        // printed as 0.
        for (int k = 0; k < 3; ++k)
            centre[k] = moment[3 * q + k] / std::max(mass, 1.0e-30);
        const double largest =
            std::max({std::fabs(centre[0]), std::fabs(centre[1]), std::fabs(centre[2])});
        // Components below a ten-thousandth of the largest are taken as rounding noise. For a
        // centre of (10, 0.0005, 2) the bound is 0.001, so y prints as 0.
        for (double& c : centre)
            if (std::fabs(c) < 1.0e-4 * largest) c = 0.0;
        const std::int32_t m = at(ip_part_matid, p);
        echo_title(label("  PART ID"), at(ip_part_i2u, p), 30, 1);
        echo_string(label("  TITLE"), title_copy(p), 30, kPartTitleLength);
        // The stored index is turned back into the user's id, and a part without a material shows
        // 0.
        echo_title(label("  Material ID"), m >= 1 && m <= material_total ? mat_i2u(m) : 0, 30, 1);
        echo_title(label("  Equation-of-state ID"), eos_i2u(at(ip_part_eosid, p)), 30, 1);
        echo_real(label("  Shell thickness"), part_real(p, PartReal::shell_thickness), 30);
        echo_real(label("  Smoothing angle"),
                  part_real(p, PartReal::smoothing_angle) * 57.29577951308232, 30);
        echo_real(label("  Erosion time step"), part_real(p, PartReal::erosion_time_step), 30);
        limit("  Erosion strain (geometric)", part_real(p, PartReal::erosion_geometric_strain));
        limit("  Volumetric erosion strain", part_real(p, PartReal::erosion_volumetric_strain));
        echo_title(label("  Discrete particles"),
                   nearest(part_real(p, PartReal::particle_conversion)), 30, 1);
        echo_real(label("  Discrete particle radius"), part_real(p, PartReal::particle_radius), 30);
        echo_real(label("  Discrete particle life span"),
                  part_real(p, PartReal::particle_life_span), 30);
        echo_real(label("  Mass"), mass, 30);
        echo_real(label("  x-center of gravity"), centre[0], 30);
        echo_real(label("  y-center of gravity"), centre[1], 30);
        echo_real(label("  z-center of gravity"), centre[2], 30);
        echo_title(label("  Number of elements"), elements[q], 30, 1);
        echo_blank();
    }
}

void part_explosive_flag_set(bool blast_domain) {
    if (!blast_domain) return;
    for (std::int32_t p = 1; p <= part_total; ++p) {
        const std::int32_t type = part_mat_type(p);
        // The flag is only ever set here; parts of other materials keep the 0 from the cleared
        // record.
        if (type == kExplosiveInitiationMaterial || type == kJwlExplosiveMaterial)
            part_real(p, PartReal::cfd_explosive) = 1.0;
    }
}

void part_results_close() {
    io::unit_close(kPartResultsUnit);
}

std::string title_label(std::string_view title, std::int32_t id, std::int32_t length) {
    std::string label(kPartTitleLength, ' ');
    // Only the first ten characters decide: if they are blank the label is the id alone, and if
    // they are the no-title text it stays blank.
    const std::string head = text::field(title, 10);
    if (text::trim(head).empty()) {
        label.replace(0, 8, text::adjustl(ffmt::I(id, 8)));
        return label;
    }
    if (head == "-no title-") return label;
    // The title is cut to the requested length, and to its own, before the id is appended. The
    // title Wheel with id 12 becomes Wheel (12).
    const std::size_t n = length < 1 ? 0 : std::min<std::size_t>(length, title.size());
    label.replace(0, n, title.substr(0, n));
    const std::size_t l = text::len_trim(label);
    // Each write past the title is checked against the label's fixed length, so a title that fills
    // it loses the bracket or part of the id and the label does not grow.
    if (l + 1 < label.size()) label[l + 1] = '(';
    std::string id_text = text::adjustl(ffmt::I(id, 8));
    id_text = std::string(text::trim_right(id_text));
    const std::size_t at_id = l + 2;
    if (at_id < label.size()) {
        const std::size_t k = std::min(id_text.size(), label.size() - at_id);
        label.replace(at_id, k, id_text.substr(0, k));
        if (at_id + k < label.size()) label[at_id + k] = ')';
    }
    return label;
}

std::string title_copy(std::int32_t p) {
    // The result is kPartTitleLength characters long in every case, all blank for an index outside
    // the table.
    std::string t(kPartTitleLength, ' ');
    if (p < 1 || p > part_total) return t;
    for (std::int32_t k = 0; k < kPartTitleLength; ++k)
        t[static_cast<std::size_t>(k)] =
            at(ip_part_title, std::int64_t{p - 1} * kPartTitleLength + k + 1);
    return t;
}

void parts_reset() {
    // Only the two flags are reset. The part total and the arrays stay as they are until
    // part_count and the builders run again.
    eos_in_use = 0;
    part_table_built = 0;
}

} // namespace tervane
