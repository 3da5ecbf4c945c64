/*
 * Turns the material commands into finished parameter blocks and echoes each one along the way.
 * materials_setup grows the arrays and calls material_properties_echo, which orders the commands
 * by id, copies them into the blocks and runs process on each block in place. process derives the
 * elastic constants, merges the damage and thermal properties, then calls material_references and
 * material_block before it stores the final moduli. The switches and id lists at namespace level
 * build up over the materials, so material_properties_reset has to run before another model is
 * processed.
 */
#include "materials/material_properties.hpp"

#include "model/element_tables.hpp"

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/message_catalogue.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "input/field_reader.hpp"
#include "input/keyword_table.hpp"
#include "materials/material_registry.hpp"
#include "materials/property_records.hpp"
#include "materials/material_standin_steps.hpp"
#include "model/id_maps.hpp"
#include "model/gpu_phases.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/material_type_table.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

std::int32_t stress_split_flag = 0;
std::int32_t fracture_energy_switch = 0;
std::int32_t trip_switch = 0;
std::int32_t explosive_present = 0;
std::array<std::int32_t, 3> node_split_switches{};

namespace {

// Whether a material outside the concealed list names a damage or a thermal property: only
// then are the property blocks echoed.
bool damage_named = false;
bool thermal_named = false;

// The title fills the first 160 characters of a command's text record and size.chars more may
// follow, so the record stride is the sum of both.
constexpr std::int32_t kTitleLength = 160;
// An exclusive limit: 999,999,999 is the largest id accepted.
constexpr std::int32_t kIdLimit = 1'000'000'000;

constexpr std::int32_t kMultiplyDefined = 50;
constexpr std::int32_t kInvalidDamageType = 62;
constexpr std::int32_t kInvalidValue = 171;
constexpr std::int32_t kClRegularize = 260;
constexpr std::int32_t kJcRegularize = 333;
constexpr std::int32_t kCl04590Regularize = 334;
constexpr std::int32_t kClExtendedRegularize = 335;

// Damage and thermal property ids of the concealed materials, by list position.
std::vector<std::int32_t> concealed_damage_ids;
std::vector<std::int32_t> concealed_thermal_ids;

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The argument has to fit a 32-bit
// integer.
std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// Ids and indices stored in slots pass through single precision.
double as_slot(std::int32_t v) {
    // Single precision holds every whole number up to 16,777,216; 16,777,217 comes back as
    // 16,777,216. Where the exact id matters, process keeps working with the integer, as with
    // damage_id and eos_id.
    return static_cast<double>(static_cast<float>(v));
}

std::string keyword_text(std::int32_t type) {
    // A material keyword is found under 1000 plus its type, the number MaterialWork::family also
    // gives. A type without a name still yields usable text, such as "*MAT (type 7)".
    const std::string_view name = keyword_lookup(1000 + type).name;
    return name.empty() ? "*MAT (type " + std::to_string(type) + ")" : "*" + std::string(name);
}

// E and nu as the type gives them, then G0, G and K.
void elastic_constants(MaterialWork& m, const ParameterSteps& steps) {
    // Slots 2 and 3 are only starting values: elastic_input may replace E and nu before any
    // modulus is formed, and moduli may change G and K afterwards. G0 is computed ahead of the
    // moduli step, so a change of G there does not carry over to it. A null step means the type
    // has nothing to add.
    m.E = m.slot(2);
    m.nu = m.slot(3);
    if (steps.elastic_input != nullptr) steps.elastic_input(m);
    m.G0 = m.E / (2.0 * (1.0 + m.nu));
    material_moduli_from_e_nu(m);
    if (steps.moduli != nullptr) steps.moduli(m);
}

// The position of the id in the concealed list, 0 when absent.
std::int32_t concealed_position(std::int32_t id) {
    // Positions count from 1 so that 0 can mean absent; the caller subtracts 1 to get an index.
    if (id == 0) return 0;
    const auto it = std::find(concealed_material_list.begin(), concealed_material_list.end(), id);
    return it == concealed_material_list.end()
               ? 0
               : static_cast<std::int32_t>(it - concealed_material_list.begin()) + 1;
}

// The equation-of-state table the processing reads.
struct EosTable {
    // Borrowed pointers to the caller's arrays; process only hands them on to eos_echo.
    const std::int32_t* i2u;
    const std::int32_t* type;
    const double* parm;
};

// Works directly on the block in mat_parm through m.slots, so each step sees what the earlier ones
// wrote. Muting is set, lifted and restored on the way and ends at 0, so one silent material does
// not silence the next.
void process(MaterialWork& m, std::string_view title, const EosTable& eos) {
    const std::int32_t T = m.type;
    // Context and title.
    msg_context_set(m.family(), m.command, 0, 0);
    std::int32_t flag = 0;
    const std::string normalized = title_normalize(title, kTitleLength, flag);
    m.t = flag;
    const MaterialDescriptor* d = material_descriptor(T);
    if (d == nullptr || d->block.empty())
        material_unavailable_stop(
            m, "the parameter block of material type " + std::to_string(T) + " is", 0, 0);
    const ParameterSteps& steps = d->parameters;
    // Slot 62 has to be read this early. material_damage_apply and the thermal pair both write
    // into slots 60 to 67, after which it may hold a field or curve number instead.
    echo_muted = nearest(m.slot(62)) == 1 ? 1 : 0;
    std::int32_t eos_id = 0;
    // An eos_slot of 0 means the type takes no equation of state. The id is copied to one common
    // slot, 0 if there is none, so readers need not know where the type keeps it.
    if (const std::int32_t s = steps.eos_slot; s != 0) eos_id = nearest(m.slot(s));
    m.slot(mat_slot::kEquationOfState) = as_slot(eos_id);
    if (eos_id != 0) eos_in_use = 1;

    // Has to come before material_references, which may replace E and nu by function values and
    // then recompute G and K from them.
    elastic_constants(m, steps);

    // The damage property.
    const std::int32_t damage_id = steps.damage_slot ? nearest(m.slot(4)) : 0;
    std::int32_t damage_type = 0;
    if (damage_id != 0) {
        DamageRecord record;
        damage_property_lookup(damage_id, record, T, 1 + m.t);
        material_damage_apply(m, record);
        damage_type = record.damage_type;
    }
    // The failure settings some types carry among their own parameters.
    if (steps.failure != nullptr) steps.failure(m);
    // The thermal property.
    const std::int32_t thermal_id = steps.thermal_slot ? nearest(m.slot(5)) : 0;
    // Fills slots 71 to 76 with the values, 77 to 79 with the curve numbers and 120 with the kind.
    // This happens before material_references, so a reference to one of these slots finds the
    // property's curve number there.
    if (thermal_id != 0) {
        ThermalRecord th;
        thermal_property_lookup(thermal_id, th, T, 1 + m.t);
        m.slot(120) = th.kind;
        for (std::int32_t k = 0; k < 6; ++k)
            m.slot(71 + k) = th.values[static_cast<std::size_t>(k)];
        for (std::int32_t k = 0; k < 3; ++k)
            m.slot(77 + k) = as_slot(nearest(th.curves[static_cast<std::size_t>(k)]));
    }
    // Two thermal properties, both required (slots 29 and 30 on the fourth line).
    std::array<std::int32_t, 2> pair{};
    // Unlike the single property, both ids are looked up even when they are 0. Slots 29 and 30 are
    // fields 7 and 8. The first property fills slots 50 to 54 and 60 to 63, the second 55 to 59
    // and 64 to 67.
    if (steps.thermal_pair) {
        for (std::int32_t j = 0; j < 2; ++j) {
            pair[static_cast<std::size_t>(j)] = nearest(m.slot(29 + j));
            ThermalRecord th;
            thermal_property_lookup(pair[static_cast<std::size_t>(j)], th, T, 4 + m.t, 7 + j);
            for (std::int32_t k = 0; k < 5; ++k)
                m.slot(50 + 5 * j + k) = th.values[static_cast<std::size_t>(k)];
            for (std::int32_t k = 0; k < 4; ++k)
                m.slot(60 + 4 * j + k) = as_slot(nearest(th.curves[static_cast<std::size_t>(k)]));
        }
    }

    // The header shows even for a concealed material.
    const std::int32_t muted = echo_muted;
    echo_muted = 0;
    echo_title(text::field("  MATERIAL ID", 30), m.id, 30, 1);
    echo_string(text::field("  TITLE", 30), normalized, 30, kTitleLength);
    if (const ObjectRecord o = object_param_lookup(1, m.id); o.record != 0) {
        echo_string(text::field("  Type", 30), "Object", 30, 6);
        echo_string(text::field("  OBJECT ID", 30), o.name, 30, 80);
        echo_title(text::field("  Calibration number", 30), o.i1, 30, 1);
        echo_title(text::field("  Revision number", 30), o.i2, 30, 1);
    }
    // The choice made by slot 62 applies again from here on; concealment below can only add
    // muting.
    echo_muted = muted;
    // Concealed library materials.
    if (const std::int32_t p = concealed_position(m.id); p != 0) {
        echo_muted = 1;
        const auto slot = static_cast<std::size_t>(p - 1);
        // The lists grow to the highest position met so far. If the first concealed material sits
        // at position 3, both get three entries, with 0 in the first two until those materials are
        // processed.
        if (concealed_damage_ids.size() <= slot) {
            concealed_damage_ids.resize(slot + 1, 0);
            concealed_thermal_ids.resize(slot + 1, 0);
        }
        concealed_damage_ids[slot] = damage_id;
        concealed_thermal_ids[slot] = thermal_id;
    } else {
        damage_named = damage_named || damage_id != 0;
        thermal_named = thermal_named || thermal_id != 0 || pair[0] != 0;
    }
    // Property lines.
    if (damage_id != 0) echo_title(text::field("  Damage property ID", 30), damage_id, 30, 1);
    if (thermal_id != 0) echo_title(text::field("  Thermal property ID", 30), thermal_id, 30, 1);
    if (pair[0] != 0) {
        echo_title(text::field("  Thermal property ID1", 30), pair[0], 30, 1);
        echo_title(text::field("  Thermal property ID2", 30), pair[1], 30, 1);
    }

    // The references go first because material_block works with curve-table indices, not ids, and
    // with the E and nu that functions may have supplied.
    material_references(m);
    material_block(m);

    // End of the material.
    if (damage_type == 8) m.damage_array_flag = 1;
    if (eos_id != 0)
        eos_echo(eos_id, eos.i2u, eos.type, eos.parm, m.command, T, m.slots, 1 + m.t);
    echo_blank();
    // The moduli are stored last because the steps above may still change them. Whatever the
    // command gave in slots 42 to 44 is overwritten here and stays available only in m.given.
    m.slot(42) = m.slot(mat_slot::kShearModulus0) = m.G0;
    m.slot(43) = m.slot(mat_slot::kShearModulus) = m.G;
    m.slot(44) = m.slot(mat_slot::kBulkModulus) = m.K;
    if (steps.notes) material_sanity_notes(m.slot(1), m.E, m.nu, m.yield, m.softening, m.id, T);
    echo_muted = 0;
}

} // namespace

bool concealed_damage_property(std::int32_t id) {
    // The lists hold 0 for a concealed material without such a property, so id 0 is refused before
    // the search.
    return id != 0 && std::find(concealed_damage_ids.begin(), concealed_damage_ids.end(), id) !=
                          concealed_damage_ids.end();
}

bool concealed_thermal_property(std::int32_t id) {
    return id != 0 && std::find(concealed_thermal_ids.begin(), concealed_thermal_ids.end(), id) !=
                          concealed_thermal_ids.end();
}

// A material that needs a part of the processing this build does not have stops the run.
void material_unavailable_stop(const MaterialWork& m, std::string_view what, std::int32_t line,
                               std::int32_t field) {
    // The parenthesis opened here is closed by the output statement below, after the optional line
    // and field. The text in what has to bring its own verb, as in "the parameter block of
    // material type 5 is".
    std::string where = keyword_text(m.type) + " (material " + std::to_string(m.id) + ", command " +
                        std::to_string(m.command);
    if (line > 0) where += ", line " + std::to_string(line) + ", field " + std::to_string(field);
    std::cerr << "tervane: " << where << "): " << what << " not available yet in this build\n";
    program_exit_(1);
}

void material_moduli_from_e_nu(MaterialWork& m) {
    // With E = 210000 and nu = 0.3, G is 105000 / 1.3, about 80769, and K is 70000 / 0.4 = 175000.
    // nu has to stay below 0.5, where the divisor of K reaches zero.
    constexpr double c = 0.3333333333333333;
    m.G = 0.5 * m.E / (1.0 + m.nu);
    m.K = m.E * c / (1.0 - 2.0 * m.nu);
}

// Called by process only for a nonzero damage id, so a material without a damage property skips
// both the checks and the slot writes. The messages point at field 5 because slot 4, the damage
// id, follows the material id and three other slots.
void material_damage_apply(MaterialWork& m, const DamageRecord& d) {
    const std::int32_t T = m.type;
    const std::int32_t line = 1 + m.t;
    const std::int32_t dt = d.damage_type;
    if (dt == 14 && T != 3) msg_error(m.family(), -1, line, 5, kClRegularize, 1);
    if (dt == 16 && T != 3) msg_error(m.family(), -1, line, 5, kJcRegularize, 1);
    // The 0/45/90 regularisation works with the metal model and the forming model with
    // R-values, which carries its own regularisation.
    if (dt == 17 && T != 3 && T != 33) msg_error(m.family(), -1, line, 5, kCl04590Regularize, 1);
    if (dt == 19 && T != 3) msg_error(m.family(), -1, line, 5, kClExtendedRegularize, 1);
    m.slot(80) = dt;
    m.slot(81) = d.failure_type;
    for (std::int32_t k = 0; k < 16; ++k)
        m.slot(82 + k) = d.parameters[static_cast<std::size_t>(k)];
    m.slot(98) = d.interface_cracks;
    m.slot(99) = 0.0;
    m.slot(69) = 0.0;
    // An increment of 0 counts as not given and becomes 1.
    m.slot(104) = d.split_increment == 0.0 ? 1.0 : d.split_increment;
    // Only the first eight field ids are stored, as indices in slots 60 to 67. A zero entry leaves
    // its slot as it was.
    for (std::int32_t k = 1; k <= 8; ++k) {
        const std::int32_t f = d.field_ids[static_cast<std::size_t>(k - 1)];
        if (f != 0) m.slot(59 + k) = as_slot(field_u2i(f));
    }
    // Type 1 accepts damage types 5, 6 and 8 only; a record with damage type 0 is refused as well.
    if (T == 1 && dt != 5 && dt != 6 && dt != 8)
        msg_error(m.family(), -1, 1, 5, kInvalidDamageType, 1);
    // The anisotropic Cockcroft-Latham types read the material direction matrix, which only
    // the metal, forming and user models fill; elsewhere they would divide by zero or never
    // damage.
    const bool directions = T == 3 || T == 6 || T == 33 || (T >= 10 && T <= 19);
    if ((dt == 9 || dt == 10) && !directions)
        msg_error(m.family(), -1, line, 5, kInvalidDamageType, 1);
}

void material_properties_echo(const std::int32_t* ikey, const double* rkey, const double* rfcn,
                              const char* ckey, std::int32_t* mat_i2u, std::int32_t* mat_type,
                              double* mat_parm, std::int32_t* mat_fcn,
                              const std::int32_t* eos_i2u, const std::int32_t* eos_type,
                              const double* eos_parm, const std::int32_t* /*lc_idat*/,
                              const double* /*lc_val*/, std::int32_t& damage_array_flag) {
    // All commands share one record width, so command c starts at (c - 1) times that width. With
    // two integers per command, the id of command 3 is ikey[4] and its type ikey[5].
    const KeywordRecordSize& size = keyword_record_sizes[kw::mat - 1];
    const std::int32_t n = keyword_counts[kw::mat - 1];
    const std::int64_t ni = size.ints;
    const std::int64_t nr = size.reals;
    const std::int64_t nc = kTitleLength + size.chars;
    // More reals than slots would run into the next material's block, and fewer than two integers
    // would make type_of read the next command's record. Without commands the widths are not
    // tested.
    if (n > 0 && (nr > kMaterialSlots || ni < 2)) {
        std::cerr << "tervane: internal error: a material command holds " << nr << " reals and "
                  << ni << " integers; a parameter block has room for " << kMaterialSlots
                  << " reals after the id and type\n";
        program_exit_(1);
    }
    const auto id_of = [&](std::int32_t c) { return ikey[(c - 1) * ni]; };
    const auto type_of = [&](std::int32_t c) { return ikey[(c - 1) * ni + 1]; };
    const auto title_of = [&](std::int32_t c) {
        return std::string_view(ckey + (c - 1) * nc, kTitleLength);
    };
    const auto t_of = [&](std::int32_t c) {
        std::int32_t flag = 0;
        title_normalize(title_of(c), kTitleLength, flag);
        return flag;
    };

    // An id the ordering cannot take would leave a block unfilled.
    for (std::int32_t c = 1; c <= n; ++c)
        if (id_of(c) < 1 || id_of(c) >= kIdLimit)
            msg_error(1000 + type_of(c), c, 1 + t_of(c), 1, kInvalidValue, 1);

    // The tables take the materials by ascending id, reading order among equal ids.
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    // Commands with ids 30, 10, 30 give the order 2, 1, 3: command numbers are sorted, not the
    // records themselves.
    for (std::int32_t c = 1; c <= n; ++c)
        order[static_cast<std::size_t>(c - 1)] = c;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::int32_t a, std::int32_t b) { return id_of(a) < id_of(b); });

    // Of all pairs i < j with one id, the first in reading order is reported.
    std::int32_t first = 0, second = 0;
    // After the sort equal ids are neighbours, and within a group they keep reading order, so
    // comparing neighbours is enough. Ids 7, 5, 7, 5 give the order 2, 4, 1, 3 with pairs (2, 4)
    // and (1, 3); the pair (1, 3) is reported.
    for (std::size_t k = 1; k < order.size(); ++k) {
        const std::int32_t a = order[k - 1], b = order[k];
        if (id_of(a) != id_of(b)) continue;
        if (first == 0 || a < first || (a == first && b < second)) {
            first = a;
            second = b;
        }
    }
    if (first != 0) {
        const std::int32_t line = 1 + t_of(second);
        msg_error_entity(1000 + type_of(first), first, line, 1, kMultiplyDefined, 0, id_of(first),
                         0, 0);
        msg_error_entity(1000 + type_of(second), second, line, 1, kMultiplyDefined, 1,
                         id_of(second), 0, 0);
    }

    // Ids, types and parameter blocks in table order.
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int32_t c = order[static_cast<std::size_t>(k - 1)];
        mat_i2u[k - 1] = id_of(c);
        mat_type[k - 1] = type_of(c);
        double* block = mat_parm + std::int64_t{k - 1} * kMaterialSlots;
        std::int32_t* fcn = mat_fcn + std::int64_t{k - 1} * kMaterialSlots;
        // The whole block is cleared first because a command may give fewer reals than the block
        // has slots, and the rest has to read as 0.
        std::fill(block, block + kMaterialSlots, 0.0);
        std::fill(fcn, fcn + kMaterialSlots, 0);
        for (std::int64_t s = 0; s < nr; ++s) {
            block[s] = rkey[(c - 1) * nr + s];
            fcn[s] = nearest(rfcn[(c - 1) * nr + s]);
        }
    }

    // Each material processed and echoed in table order.
    if (n > 0) {
        echo_title("[ MATERIAL PROPERTIES ]", 0, 23, 0);
        echo_blank();
    }
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int32_t c = order[static_cast<std::size_t>(k - 1)];
        MaterialWork m;
        m.index = k;
        m.command = c;
        m.type = mat_type[k - 1];
        m.id = mat_i2u[k - 1];
        m.slots = mat_parm + std::int64_t{k - 1} * kMaterialSlots;
        m.fcns = mat_fcn + std::int64_t{k - 1} * kMaterialSlots;
        // Shifted by one so that given[k] matches slot(k). The copy has to be taken before process
        // starts to overwrite the block.
        std::copy(m.slots, m.slots + kMaterialSlots, m.given.begin() + 1);
        process(m, title_of(c), {eos_i2u, eos_type, eos_parm});
        // The flag is only raised, so one material is enough to request the arrays and a later one
        // cannot withdraw the request.
        if (m.damage_array_flag) damage_array_flag = 1;
    }

    // A model whose materials are all rigid has no element stresses for the GPU.
    bool all_rigid = true;
    for (std::int32_t k = 1; k <= n; ++k)
        all_rigid = all_rigid && mat_type[k - 1] == kRigidMaterial;
    // A model without materials also counts as all rigid, since the loop then finds nothing to
    // contradict it.
    if (all_rigid) gpu_phase_switches[kGpuElements] = 0;
    // Has to wait for the loop over the materials, because any of them may still raise the two
    // flags.
    property_blocks_echo(damage_named, thermal_named);
    // A failure type of 3 splits the stress.
    for (std::int32_t k = 1; k <= n; ++k)
        if (mat_parm[std::int64_t{k - 1} * kMaterialSlots + kSlotFailureType - 1] == 3.0)
            stress_split_flag = 1;
    // The rigid dummy after the last material: the parts without a material point to it.
    mat_i2u[n] = 0;
    mat_type[n] = kRigidMaterial;
    double* dummy = mat_parm + std::int64_t{n} * kMaterialSlots;
    std::fill(dummy, dummy + kMaterialSlots, 0.0);
    std::fill(mat_fcn + std::int64_t{n} * kMaterialSlots,
              mat_fcn + std::int64_t{n + 1} * kMaterialSlots, 0);
    // Slot 1 is the density; the other slots of the dummy stay 0. It is written after the sweeps
    // above, which therefore cover the real materials only.
    dummy[0] = 1.0e-30;
    echo_muted = 0;
}

void materials_setup() {
    const std::int32_t n = keyword_counts[kw::mat - 1];
    material_total = n;
    const auto size_to = [](auto a, std::int64_t want) {
        if (room(a) < want) db_resize(a, 0, want - room(a));
    };
    // Each array gets one entry or block more than there are materials, for the dummy. The arrays
    // only grow, and they do so before ptr takes their addresses below, since resizing may move
    // them.
    size_to(ip_mat_i2u, n + 1);
    size_to(ip_mat_type, n + 1);
    size_to(ip_mat_parm, std::int64_t{n + 1} * kMaterialSlots);
    size_to(ip_mat_fcn, std::int64_t{n + 1} * kMaterialSlots);
    std::int32_t damage_array_flag = 0;
    const int k = kw::mat;
    // Material curves are evaluated under these addresses.
    const PoolGuard guard("the material properties");
    material_properties_echo(ptr(sub(ip_ikey, k)), ptr(sub(ip_rkey, k)), ptr(sub(ip_rfcn, k)),
                             ptr(sub(ip_ckey, k)), ptr(ip_mat_i2u), ptr(ip_mat_type),
                             ptr(ip_mat_parm), ptr(ip_mat_fcn), ptr(ip_eos_i2u), ptr(ip_eos_type),
                             ptr(ip_eos_parm), ptr(ip_lc_idat), ptr(ip_lc_val), damage_array_flag);
    // Assigned rather than combined, so a new set-up replaces the request of the previous one.
    damage_array_request = damage_array_flag;
}

// The processing raises these switches and extends these lists without clearing them, so values
// from an earlier model would otherwise leak into the next.
void material_properties_reset() {
    damage_array_request = 0;
    stress_split_flag = 0;
    fracture_energy_switch = 0;
    trip_switch = 0;
    explosive_present = 0;
    node_split_switches = {};
    concealed_damage_ids.clear();
    concealed_thermal_ids.clear();
    damage_named = false;
    thermal_named = false;
    property_records_reset();
    standin_steps::gpu_host_notice_reset();
}

} // namespace tervane
