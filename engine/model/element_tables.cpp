/*
 * Turns the element command records into the numbered tables and arrays of the nine solid
 * families. Counts start from the commands and are moved between types when an order change gives
 * elements a new type; they then size the arrays, so they must be final before
 * solid_family_arrays_create runs. Its step 1 must precede element_tables_build, which writes into
 * those arrays, and its step 2 reads solid_history_size. Groups come last, because they are found
 * as runs of equal parts in the finished numbering. The remaining routines set identity tensors,
 * copy single records and cap size factors.
 */
#include "model/element_tables.hpp"

#include "core/messages.hpp"
#include "core/run_state.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <vector>

namespace tervane {

std::int32_t damage_array_request = 0;
std::int32_t element_part_fallback = 0;
std::int32_t element_part_id_max = 0;
std::array<std::int64_t, 9> solid_history_size{};
std::array<std::int32_t, 9> solid_group_counts{};
std::int64_t solid_point_total = 0;

namespace {

constexpr std::int32_t kInvalidPartId = 1;
constexpr std::int32_t kInvalidNodeId = 16;
constexpr std::int32_t kEntityNode = 1;
constexpr std::int32_t kGroupColumns = 10;

// Part lookups of consecutive elements share their part id more often than not.
class PartLookup {
  public:
    // Internal index of the part of record p of type t; 0 when unknown.
    std::int32_t find(std::int32_t id) {
        // valid_ is needed because last_id_ starts at 0: without it a first lookup of id 0 would
        // return the initial index instead of asking part_u2i. An unknown id is remembered too,
        // with index 0.
        if (id != last_id_ || !valid_) {
            last_id_ = id;
            last_index_ = part_u2i(id, 0);
            valid_ = true;
        }
        return last_index_;
    }
    // Must be asked before find, which makes the id the remembered one and so turns the answer to
    // false.
    bool changed(std::int32_t id) const { return !valid_ || id != last_id_; }

  private:
    bool valid_ = false;
    std::int32_t last_id_ = 0;
    std::int32_t last_index_ = 0;
};

} // namespace

void element_tables_reset() {
    damage_array_request = 0;
    element_part_fallback = 0;
    element_part_id_max = 0;
    solid_history_size.fill(0);
    solid_group_counts.fill(0);
    solid_point_total = 0;
}

std::int32_t element_record_count(std::int32_t t) {
    const std::int32_t code = t == kShellList ? kElementShellCommand : element_command(t);
    return code == 0 ? 0 : keyword_counts[static_cast<std::size_t>(code - 1)];
}

// Records and fields count from 1, so field 2 of record 3 of type 2 (width 10) is word 2 * 10 + 2
// = 22 of the command. The result is a reference into the command data, and assigning to it
// changes the record. The type must have a command, since code and width are not checked here.
std::int32_t& element_record_word(std::int32_t t, std::int32_t j, std::int32_t f) {
    const bool shell = t == kShellList;
    const std::int32_t code = shell ? kElementShellCommand : element_command(t);
    const std::int32_t width = shell ? kElementShellWidth : element_record_width(t);
    return at(sub(ip_ikey, code), std::int64_t{j - 1} * width + f);
}

void element_counts_from_commands() {
    for (std::int32_t t = 1; t <= 9; ++t)
        element_counts.solid[static_cast<std::size_t>(t - 1)] = element_record_count(t);
}

void element_type_counts_update() {
    const IdMap& u2i = element_u2i_map;
    for (std::int64_t s = 1; s <= u2i.slots(); ++s) {
        // Word 2 is the type the element is counted under now, word 3 the type it is to have.
        // Running this twice while the two differ would move the element twice;
        // element_tables_build later sets word 2 to the new type, after which a run changes
        // nothing.
        const std::int32_t from = u2i.word(s, 2);
        const std::int32_t to = u2i.word(s, 3);
        if (from == 0 || from == kShellList) continue;
        if (is_solid_type(from)) --element_counts.solid[static_cast<std::size_t>(from - 1)];
        if (is_solid_type(to)) ++element_counts.solid[static_cast<std::size_t>(to - 1)];
    }
}

namespace {

// Creates array member m of every family with n x per(descriptor) entries, family by family:
// one suffix after the other, as the arrays follow each other in their pools.
template <class M, class W> void create_all(M m, W per) {
    // The entry count is taken from element_count at this moment, so a later change of the counts
    // is not followed. The product is formed in 64 bits because elements times entries can exceed
    // 32.
    for (const SolidFamily& d : kSolidFamilies)
        db_room_at_least(d.arrays.*m, std::int64_t{element_count(d.code)} * per(d));
}

constexpr auto kOne = [](const SolidFamily&) { return 1; };
constexpr auto kPoints = [](const SolidFamily& d) { return d.points; };
// Six components of a symmetric tensor per point: a family with 8 points takes 48 entries per
// element.
constexpr auto kSym = [](const SolidFamily& d) { return 6 * d.points; };
constexpr auto kMatrix = [](const SolidFamily& d) { return 9 * d.points; };
constexpr auto kDerivatives = [](const SolidFamily& d) { return d.derivatives * d.points; };

} // namespace

// The sequence of the calls below fixes the order in which the arrays are requested, so moving a
// line changes the layout of the pools. Any step other than 1 or 2 runs the last part.
void solid_family_arrays_create(std::int32_t step) {
    using A = SolidFamilyArrays;
    if (step == 1) {
        create_all(&A::restart, kOne);
        if (damage_array_request == 1)
            create_all(&A::dmgb, [](const SolidFamily& d) { return d.dmgb_width; });
        create_all(&A::i2u, kOne);
        create_all(&A::node, [](const SolidFamily& d) { return d.nodes; });
        // Created whether or not damage_array_request is set; the request governs dmgb alone.
        create_all(&A::dmg, [](const SolidFamily& d) { return 3 * d.dmgb_width; });
        create_all(&A::pid, kOne);
        create_all(&A::lochis, kOne);
        create_all(&A::dxi_dx, kDerivatives);
        create_all(&A::dxi_dy, kDerivatives);
        create_all(&A::volume, kPoints);
        create_all(&A::inivol, kPoints);
        create_all(&A::mass, kOne);
        create_all(&A::mscale, [](const SolidFamily&) { return 2; });
        create_all(&A::fmat, kMatrix);
        create_all(&A::inifmat_flg, kOne);
        create_all(&A::ini_fmat, kMatrix);
        create_all(&A::umat, kSym);
        create_all(&A::uinv, kSym);
        create_all(&A::rmat, kMatrix);
        create_all(&A::stress, kSym);
        create_all(&A::strain, kSym);
        create_all(&A::deps, kSym);
        create_all(&A::eint, kPoints);
        create_all(&A::dt, kPoints);
        create_all(&A::psmooth, kPoints);
        return;
    }
    if (step == 2) {
        // Histories in their own order (the linear pentahedron after the quadratic one).
        for (std::int32_t t : {1, 3, 5, 2, 4, 6, 8, 7, 9})
            db_room_at_least(solid_family(t).history,
                             solid_history_size[static_cast<std::size_t>(t - 1)]);
        create_all(&A::energy, kOne);
        create_all(&A::invflg, kOne);
        create_all(&A::fail, kOne);
        create_all(&A::ext, kOne);
        create_all(&A::eosdata, [](const SolidFamily& d) { return 3 * d.points; });
        create_all(&A::size_sf, [](const SolidFamily& d) { return d.size_factors; });
        return;
    }
    // Cleared first, so that repeating this step does not add the points a second time.
    solid_point_total = 0;
    create_all(&A::cluster_id, [](const SolidFamily& d) { return d.cluster_ids; });
    for (std::int32_t t = 1; t <= 9; ++t)
        solid_point_total += std::int64_t{element_count(t)} * element_point_count(t);
}

// Works as a counting sort by (type, part): the first walk over the slots counts, the sums turn
// counts into start positions, and the second walk hands out the indices. Both walks take the
// slots in the same order, so elements of one part keep their slot order.
void element_tables_build(std::array<std::int64_t, 9>& history_totals,
                          std::int32_t& part_id_largest) {
    history_totals.fill(0);
    part_id_largest = 0;
    // At least one part column exists even in a model without parts, because unknown parts are
    // sent to index 1. Column 0 of each row stays unused.
    const std::int32_t parts = std::max(part_total, 1);
    // (type, part) cells: counts, then the elements of the type in parts before the part.
    std::vector<std::int32_t> cells(9 * static_cast<std::size_t>(parts + 1), 0);
    const auto cell = [&cells, parts](std::int32_t t, std::int32_t p) -> std::int32_t& {
        return cells[static_cast<std::size_t>(t - 1) * static_cast<std::size_t>(parts + 1) +
                     static_cast<std::size_t>(p)];
    };
    // The two maps hold the same ids, so they share their slots.
    const IdMap& u2i = element_u2i_map;
    const IdMap& u2k = element_u2k_map;
    const auto new_type = [&u2i](std::int64_t s) {
        const std::int32_t t = u2i.word(s, 3);
        return is_solid_type(t) ? t : 0;
    };

    PartLookup parts_seen;
    for (std::int64_t s = 1; s <= u2i.slots(); ++s) {
        const std::int32_t t = new_type(s);
        if (t == 0) continue;
        const std::int32_t p = u2k.word(s, 1);
        // The record must be read with the type it was entered under, as that fixes its command
        // and width; t is the type after the order change and may differ.
        const std::int32_t input = u2k.word(s, 2);
        const std::int32_t id = element_record_word(input, p, 2);
        part_id_largest = std::max(part_id_largest, id);
        // Taken before find overwrites the remembered id. An unknown part is thus reported once
        // per run of consecutive elements that name it, not once per element.
        const bool changed = parts_seen.changed(id);
        std::int32_t index = parts_seen.find(id);
        if (index == 0 && changed) {
            if (check_mask > 0) {
                element_part_fallback = 2;
            } else {
                msg_error(element_command(input), p, 1, 2, kInvalidPartId, 1);
            }
        }
        // Once the fallback is set, the elements that follow are counted under part 1, even those
        // whose own part is known.
        if (index == 0 || element_part_fallback == 2) index = 1;
        ++cell(t, index);
    }
    // Replaces each count by the number of elements in earlier parts. Counts 3, 0, 2 become 0, 3,
    // 3, so the first element of part 3 receives index 4 from the pre-increment in the next walk.
    for (std::int32_t t = 1; t <= 9; ++t) {
        std::int32_t before = 0;
        for (std::int32_t p = 1; p <= parts; ++p) {
            const std::int32_t n = cell(t, p);
            cell(t, p) = before;
            before += n;
        }
        // Cleared because the next walk counts the elements again while it places them; the
        // history loop at the end relies on the result.
        element_counts.solid[static_cast<std::size_t>(t - 1)] = 0;
    }

    for (std::int64_t s = 1; s <= u2i.slots(); ++s) {
        const std::int32_t t = new_type(s);
        if (t == 0) continue;
        const std::int32_t p = u2k.word(s, 1);
        const std::int32_t input = u2k.word(s, 2);
        ++element_counts.solid[static_cast<std::size_t>(t - 1)];
        std::int32_t part = parts_seen.find(element_record_word(input, p, 2));
        // With the fallback set, all elements go to part 1 here, including those counted under
        // other parts before it was set. The indices still run from 1 without gaps, because the
        // start of part 1 is 0.
        if (part == 0 || element_part_fallback == 2) part = 1;
        const std::int32_t index = ++cell(t, part);
        // Overwriting words 1 and 2 inside the walk does no harm to it, since new_type reads word
        // 3 and the record position comes from the other map.
        u2i.word(s, 1) = index;
        u2i.word(s, 2) = t;
        const SolidFamilyArrays& a = solid_family(t);
        at(a.i2u, index) = u2i.slot_id(s);
        at(a.pid, index) = part;

        // The nodes an order change keeps: the corners, or every node when the type stayed.
        const std::int32_t kept = t == input ? element_node_count(t) : element_corner_count(t);
        // Bounds the copy by both the row and the record: a 4-node tetrahedron raised to 10 nodes
        // has only four node fields to read. Row entries past the copied ones are not written
        // here.
        const std::int32_t resolved = std::min(element_node_count(t), element_node_count(input));
        const std::int32_t corners = element_corner_count(t);
        std::int32_t* row = &at(a.node, std::int64_t{index - 1} * element_node_count(t) + 1);
        for (std::int32_t k = 0; k < std::min(kept, resolved); ++k) {
            const std::int32_t node_id = element_record_word(input, p, k + 3);
            std::int32_t n = node_u2i(node_id, 0);
            // A node beyond the corners given as 0 is one the higher-order node placement
            // numbers later, not an unknown node.
            if (n == 0 && !(node_id == 0 && k >= corners))
                msg_error_entity(element_command(input), p, 1, k + 3, kInvalidNodeId, 1, node_id, 0,
                                 kEntityNode);
            row[k] = n;
        }
    }

    // Gives each element a contiguous block of history words, numbered from 1. With 5 words per
    // point and 8 points the elements start at 1, 41 and 81, and the family total is 120. Elements
    // with material type 0 take no words and their lochis is left as it was.
    for (std::int32_t t = 1; t <= 9; ++t) {
        const SolidFamilyArrays& a = solid_family(t);
        std::int64_t total = 0;
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::int32_t m = element_mat_type(e, t);
            if (m == 0) continue;
            at(a.lochis, e) = total + 1;
            total += std::int64_t{material_type_entry(material_type_table.history_count, m)} *
                     element_point_count(t);
        }
        history_totals[static_cast<std::size_t>(t - 1)] = total;
    }
}

// Both passes recount from zero, so pass 2 must see the same element order as pass 1 or the array
// sized between them would not fit. After element_tables_build each part forms one run per family.
void solid_groups_build(std::int32_t pass) {
    solid_group_counts.fill(0);
    for (std::int32_t t = 1; t <= 9; ++t) {
        std::int32_t& groups = solid_group_counts[static_cast<std::size_t>(t - 1)];
        std::int32_t previous = 0;
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::int32_t p = element_part(e, t);
            if (p == 0) continue;
            if (p != previous) {
                ++groups;
                // The row serves first as a size counter and has to start from 0.
                if (pass == 2) at(ip_solid_group, std::int64_t{groups - 1} * kGroupColumns + t) = 0;
            }
            previous = p;
            if (pass == 2) ++at(ip_solid_group, std::int64_t{groups - 1} * kGroupColumns + t);
        }
    }
    if (pass != 2) return;
    // Sizes to first indices: row g holds 1 + the sizes of the groups before it.
    std::int32_t largest = 0;
    for (std::int32_t g : solid_group_counts)
        largest = std::max(largest, g);
    // The tenth column belongs to no solid type; with zero groups it gets 1 in every row.
    for (std::int32_t t = 1; t <= kGroupColumns; ++t) {
        const std::int32_t groups =
            t <= 9 ? solid_group_counts[static_cast<std::size_t>(t - 1)] : 0;
        std::int32_t first = 1;
        // The extra row closes the last group, so group g ends just before the entry of row g + 1.
        // Sizes 3 and 2 in a table whose largest family has 3 groups become 1, 4, 6, 6.
        for (std::int32_t g = 1; g <= largest + 1; ++g) {
            std::int32_t& cell = at(ip_solid_group, std::int64_t{g - 1} * kGroupColumns + t);
            // Read before the cell is overwritten, and only for rows this family filled in the
            // first loop.
            const std::int32_t size = g <= groups ? cell : 0;
            cell = first;
            first += size;
        }
    }
}

namespace {

// Writes nothing but the ones on the diagonal; the other components must already be zero for the
// tensors to be identities. Component c of point q sits at q * width + c - 1, so component 5 of
// the second matrix is v[13].
void identity_diagonal(const std::array<NamedArray<Pool::r>, 9>& arrays, std::int32_t width,
                       std::initializer_list<std::int32_t> diagonal) {
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int64_t points = std::int64_t{element_count(t)} * element_point_count(t);
        if (points == 0) continue;
        double* v = ptr(arrays[static_cast<std::size_t>(t - 1)]);
        for (std::int64_t q = 0; q < points; ++q)
            for (std::int32_t c : diagonal)
                v[q * width + c - 1] = 1.0;
    }
}

// Each member pointer has its own static table, built on the first call; the returned reference
// stays valid for the rest of the run.
template <NamedArray<Pool::r> SolidFamilyArrays::*M>
const std::array<NamedArray<Pool::r>, 9>& member_arrays() {
    static const std::array<NamedArray<Pool::r>, 9> arrays = [] {
        std::array<NamedArray<Pool::r>, 9> a{};
        for (std::size_t t = 0; t < 9; ++t)
            a[t] = kSolidFamilies[t].arrays.*M;
        return a;
    }();
    return arrays;
}

} // namespace

void point_stretch_identity_init(const std::array<NamedArray<Pool::r>, 9>& arrays) {
    identity_diagonal(arrays, 6, {1, 2, 3});
}

void point_matrix_identity_init(const std::array<NamedArray<Pool::r>, 9>& arrays) {
    identity_diagonal(arrays, 9, {1, 5, 9});
}

const std::array<NamedArray<Pool::r>, 9>& family_umat_arrays() {
    return member_arrays<&SolidFamilyArrays::umat>();
}
const std::array<NamedArray<Pool::r>, 9>& family_uinv_arrays() {
    return member_arrays<&SolidFamilyArrays::uinv>();
}
const std::array<NamedArray<Pool::r>, 9>& family_ini_fmat_arrays() {
    return member_arrays<&SolidFamilyArrays::ini_fmat>();
}
const std::array<NamedArray<Pool::r>, 9>& family_rmat_arrays() {
    return member_arrays<&SolidFamilyArrays::rmat>();
}

void element_record_get(std::int32_t p, std::int32_t t, std::int32_t& id, std::int32_t& part,
                        std::int32_t* nodes) {
    id = element_record_word(t, p, 1);
    part = element_record_word(t, p, 2);
    for (std::int32_t k = 0; k < element_node_count(t); ++k)
        nodes[k] = element_record_word(t, p, k + 3);
    // Node fields start at 3, so field 9 is the seventh node: a record listing 1 2 3 4 5 5 6 6
    // yields 6 as its sixth node.
    if (t == kPrismLinear && nodes[4] == nodes[5]) nodes[5] = element_record_word(t, p, 9);
}

// Writes only the family's node count of fields, so the two spare fields of a linear pentahedron
// keep their old content. nodes must hold that many entries.
void element_record_set(std::int32_t p, std::int32_t t, std::int32_t id, std::int32_t part,
                        const std::int32_t* nodes) {
    element_record_word(t, p, 1) = id;
    element_record_word(t, p, 2) = part;
    for (std::int32_t k = 0; k < element_node_count(t); ++k)
        element_record_word(t, p, k + 3) = nodes[k];
}

void element_size_sf_limit(std::int32_t e, std::int32_t t, double v) {
    if (!is_solid_type(t)) return;
    const SolidFamily& d = solid_descriptor(t);
    // Element e ends at entry e * size_factors, which is its last factor: with 3 factors, element
    // 2 is capped at entry 6.
    double& cap = at(d.arrays.size_sf, std::int64_t{e} * d.size_factors);
    // Without this an unset 0 would win the minimum below and stay 0. As the cap can only fall
    // from here, several limits may be applied in any order.
    const double stored = cap == 0.0 ? 1.0 : cap;
    cap = std::min(stored, v);
}

void element_size_factors_limit() {
    // Elements within the corner limit are passed on with 1.0 as well, which turns an unset cap
    // into 1.0.
    for (const SolidFamily& d : kSolidFamilies)
        for (std::int32_t e = 1; e <= element_count(d.code); ++e)
            element_size_sf_limit(
                e, d.code, element_lone_corner_count(e, d.code) > d.lone_corner_limit ? 0.75 : 1.0);
}

void element_size_factors_thin_limit() {
    // Critical steps 2 / omega_max of such meshes: 0.81 h / c for a beam of one element across,
    // 0.89 h / c for a plate one element thick, against 0.95 h / c for thicker meshes and the
    // default step of 0.9 x 0.96 h / c. An element with a corner off its outer faces belongs to
    // a thicker mesh and keeps its cap.
    for (std::int32_t e = 1; e <= element_count(kHexLinear); ++e)
        if (element_outer_corner_count(e, kHexLinear) == 8)
            element_size_sf_limit(e, kHexLinear, 0.75);
}

} // namespace tervane
