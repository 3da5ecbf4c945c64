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
#include "materials/material_blocks.hpp"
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
std::array<std::int32_t, kConcealedListSize> concealed_material_list{};
bool (*damage_property_lookup_service)(std::int32_t, DamageRecord&) = nullptr;

namespace {

constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kIdLimit = 1'000'000'000;

constexpr std::int32_t kMultiplyDefined = 50;
constexpr std::int32_t kInvalidDamageType = 62;
constexpr std::int32_t kInvalidValue = 171;
constexpr std::int32_t kClRegularize = 260;
constexpr std::int32_t kJcRegularize = 333;
constexpr std::int32_t kCl04590Regularize = 334;
constexpr std::int32_t kClExtendedRegularize = 335;

// Damage and thermal property ids of the concealed materials, by list position.
std::array<std::int32_t, kConcealedListSize> concealed_damage_ids{};
std::array<std::int32_t, kConcealedListSize> concealed_thermal_ids{};

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// Ids and indices stored in slots pass through single precision.
double as_slot(std::int32_t v) {
    return static_cast<double>(static_cast<float>(v));
}

bool in(std::int32_t t, std::int32_t lo, std::int32_t hi) {
    return t >= lo && t <= hi;
}

bool one_of(std::int32_t t, std::initializer_list<std::int32_t> types) {
    return std::find(types.begin(), types.end(), t) != types.end();
}

bool has_damage_slot(std::int32_t t) {
    return one_of(t, {1, 2, 3, 6, 22, 24, 32, 33, 39}) || in(t, 10, 19);
}

bool has_thermal_slot(std::int32_t t) {
    return one_of(t, {1, 2, 3, 4, 6, 24, 28, 32, 35}) || in(t, 10, 19);
}

// The slot holding the equation-of-state id; 0 for a type without one.
std::int32_t eos_slot(std::int32_t t) {
    if (t == 8) return 5;
    return (t <= 3 || in(t, 10, 14) || t == 28) ? 6 : 0;
}

// Types whose notes are not written (their moduli mean something else).
bool skips_notes(std::int32_t t) {
    return in(t, 10, 19) || t == 28 || t == 29 || t == 30 || t == 39 || t == 48 || t == 62;
}

std::string keyword_text(std::int32_t type) {
    const std::string_view name = keyword_lookup(1000 + type).name;
    return name.empty() ? "*MAT (type " + std::to_string(type) + ")" : "*" + std::string(name);
}

// A material that needs a part of the processing this build does not have stops the run.
[[noreturn]] void unavailable_stop(const MaterialWork& m, std::string_view what, std::int32_t line,
                                   std::int32_t field) {
    std::string where = keyword_text(m.type) + " (material " + std::to_string(m.id) + ", command " +
                        std::to_string(m.command);
    if (line > 0) where += ", line " + std::to_string(line) + ", field " + std::to_string(field);
    std::cerr << "tervane: " << where << "): " << what << " not available yet in this build\n";
    program_exit_(1);
}

// Steps 4.4 and 4.5: E and nu as the type gives them, then G0, G and K.
void elastic_constants(MaterialWork& m) {
    const auto from_g_k = [&m](double g, double k) {
        m.nu = (3.0 * k - 2.0 * g) / (6.0 * k + 2.0 * g);
        m.E = 2.0 * g * (1.0 + m.nu);
        m.slot(2) = m.E;
        m.slot(3) = m.nu;
    };
    m.E = m.slot(2);
    m.nu = m.slot(3);
    switch (m.type) {
    case 20:
        from_g_k(m.slot(2), m.slot(20));
        break;
    case 21:
        from_g_k(m.slot(2), m.slot(22));
        break;
    case 31:
        from_g_k(m.slot(2), m.slot(15));
        break;
    case 34:
        from_g_k(m.slot(2), m.slot(7));
        break;
    case 9:
        m.nu = m.slot(5);
        break;
    case 23:
        m.nu = m.slot(2) * m.slot(5) / m.slot(3);
        break;
    case 26:
        m.E = std::max({m.slot(2), m.slot(3), m.slot(7)});
        m.nu = m.slot(5);
        break;
    case 36:
    case 37:
        m.nu = m.slot(2) * m.slot(7) / m.slot(3);
        break;
    case kRigidMaterial:
        m.E = 1.0;
        break;
    default:
        break;
    }
    m.G0 = m.E / (2.0 * (1.0 + m.nu));
    material_moduli_from_e_nu(m);
    switch (m.type) {
    case 8:
        m.K = m.slot(2);
        m.G = m.slot(7);
        m.nu = 0.0;
        break;
    case 28:
        m.K = m.slot(2);
        break;
    case 30:
        m.K = m.slot(9);
        break;
    default:
        break;
    }
}

// Step 4.8: the failure settings some types carry among their own parameters.
void failure_settings(MaterialWork& m) {
    switch (m.type) {
    case 9:
        if (m.slot(15) >= 2.0) {
            m.slot(80) = 8.0;
            m.slot(81) = 3.0;
            m.slot(82) = m.slot(9);
            m.slot(83) = m.slot(17);
            m.slot(84) = m.slot(18);
            m.slot(85) = m.slot(19);
            m.damage_array_flag = 1;
        } else {
            m.slot(81) = m.slot(15);
        }
        break;
    case 20:
        if (m.slot(23) > 0.0) {
            m.slot(81) = 3.0;
            m.damage_array_flag = 1;
        }
        break;
    case 21:
        if (m.slot(25) == 2.0) {
            m.slot(86) = 1.0;
            if (m.slot(26) > 0.0) {
                m.slot(80) = 100.0;
                m.slot(83) = m.slot(26);
                m.slot(84) = 0.0;
                m.slot(85) = 0.0;
                fracture_energy_switch = 1;
            }
        }
        break;
    case 23:
        if (m.slot(39) > 1.0) {
            m.slot(80) = 0.0;
            m.slot(81) = 3.0;
        }
        break;
    case 31:
        if (m.slot(19) == 0.0) m.slot(19) = 1.0e20;
        if (m.slot(23) == 0.0) m.slot(23) = 3.0;
        m.slot(80) = 8.0;
        m.slot(81) = m.slot(22) != 0.0 ? m.slot(22) : m.slot(23);
        m.slot(82) = m.slot(7);
        m.slot(83) = m.slot(19);
        m.slot(84) = m.slot(13);
        m.slot(85) = m.slot(14);
        m.damage_array_flag = 1;
        break;
    case 34:
        m.slot(81) = 3.0;
        if (m.slot(23) != 0.0) {
            m.slot(80) = 8.0;
            m.slot(83) = m.slot(23);
            m.slot(84) = 0.0;
            m.slot(85) = 0.0;
        }
        break;
    case 36:
    case 37:
        if (m.slot(35) > 1.0) {
            m.slot(80) = 0.0;
            m.slot(81) = 3.0;
        }
        break;
    default:
        break;
    }
}

// Step 4.11: the position of the id in the concealed list, 0 when absent.
std::int32_t concealed_position(std::int32_t id) {
    if (id == 0) return 0;
    const auto it = std::find(concealed_material_list.begin(), concealed_material_list.end(), id);
    return it == concealed_material_list.end()
               ? 0
               : static_cast<std::int32_t>(it - concealed_material_list.begin()) + 1;
}

void process(MaterialWork& m, std::string_view title) {
    const std::int32_t T = m.type;
    // 4.1 and 4.2.
    msg_context_set(m.family(), m.command, 0, 0);
    std::int32_t flag = 0;
    const std::string normalized = title_normalize(title, kTitleLength, flag);
    m.t = flag;
    if (T < 1 || T > kMaterialBlockTypeMax || material_type_name(T).empty())
        unavailable_stop(m, "the parameter block of material type " + std::to_string(T) + " is", 0,
                         0);
    echo_muted = nearest(m.slot(62)) == 1 ? 1 : 0;
    std::int32_t eos_id = 0;
    if (const std::int32_t s = eos_slot(T); s != 0) eos_id = nearest(m.slot(s));
    m.slot(100) = as_slot(eos_id);
    if (eos_id != 0) eos_in_use = 1;

    // 4.4, 4.5.
    elastic_constants(m);

    // 4.7: the damage property.
    const std::int32_t damage_id = has_damage_slot(T) ? nearest(m.slot(4)) : 0;
    std::int32_t damage_type = 0;
    if (damage_id != 0) {
        DamageRecord record;
        if (damage_property_lookup_service == nullptr)
            unavailable_stop(m, "damage property lookup is", 1 + m.t, 5);
        if (!damage_property_lookup_service(damage_id, record))
            msg_error(m.family(), -1, 1 + m.t, 5, 61, 1);
        material_damage_apply(m, record);
        damage_type = record.damage_type;
    }
    // 4.8.
    failure_settings(m);
    // 4.9: the thermal property.
    const std::int32_t thermal_id = has_thermal_slot(T) ? nearest(m.slot(5)) : 0;
    if (thermal_id != 0) unavailable_stop(m, "thermal property lookup is", 1 + m.t, 6);

    // 4.10: the header shows even for a concealed material.
    const std::int32_t muted = echo_muted;
    echo_muted = 0;
    echo_title(text::field("  MATERIAL ID", 30), m.id, 30, 1);
    echo_string(text::field("  TITLE", 30), normalized, 30, kTitleLength);
    echo_muted = muted;
    // 4.11.
    if (const std::int32_t p = concealed_position(m.id); p != 0) {
        echo_muted = 1;
        concealed_damage_ids[static_cast<std::size_t>(p - 1)] = damage_id;
        concealed_thermal_ids[static_cast<std::size_t>(p - 1)] = thermal_id;
    }
    // 4.12.
    if (damage_id != 0) echo_title(text::field("  Damage property ID", 30), damage_id, 30, 1);
    if (thermal_id != 0) echo_title(text::field("  Thermal property ID", 30), thermal_id, 30, 1);

    // 4.13, 4.14.
    material_references(m);
    material_block(m);

    // 4.15.
    if (damage_type == 8) m.damage_array_flag = 1;
    if (eos_id != 0) unavailable_stop(m, "equation-of-state lookup is", 1 + m.t, 7);
    echo_blank();
    m.slot(42) = m.slot(196) = m.G0;
    m.slot(43) = m.slot(197) = m.G;
    m.slot(44) = m.slot(198) = m.K;
    if (!skips_notes(T)) material_sanity_notes(m.slot(1), m.E, m.nu, m.yield, m.softening, m.id, T);
    echo_muted = 0;
}

} // namespace

bool concealed_damage_property(std::int32_t id) {
    return id != 0 && std::find(concealed_damage_ids.begin(), concealed_damage_ids.end(), id) !=
                          concealed_damage_ids.end();
}

bool concealed_thermal_property(std::int32_t id) {
    return id != 0 && std::find(concealed_thermal_ids.begin(), concealed_thermal_ids.end(), id) !=
                          concealed_thermal_ids.end();
}

void material_moduli_from_e_nu(MaterialWork& m) {
    constexpr double c = 0.3333333333333333;
    m.G = 0.5 * m.E / (1.0 + m.nu);
    m.K = m.E * c / (1.0 - 2.0 * m.nu);
}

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
    m.slot(104) = d.split_increment == 0.0 ? 1.0 : d.split_increment;
    for (std::int32_t k = 1; k <= 8; ++k) {
        const std::int32_t f = d.field_ids[static_cast<std::size_t>(k - 1)];
        if (f != 0) m.slot(59 + k) = as_slot(field_u2i(f));
    }
    if (T == 1 && dt != 5 && dt != 6 && dt != 8)
        msg_error(m.family(), -1, 1, 5, kInvalidDamageType, 1);
}

void material_properties_echo(const std::int32_t* ikey, const double* rkey, const double* rfcn,
                              const char* ckey, std::int32_t* mat_i2u, std::int32_t* mat_type,
                              double* mat_parm, std::int32_t* mat_fcn,
                              const std::int32_t* /*eos_i2u*/, const std::int32_t* /*eos_type*/,
                              const double* /*eos_parm*/, const std::int32_t* /*lc_idat*/,
                              const double* /*lc_val*/, std::int32_t& damage_array_flag) {
    const KeywordRecordSize& size = keyword_record_sizes[kw::mat - 1];
    const std::int32_t n = keyword_counts[kw::mat - 1];
    const std::int64_t ni = size.ints;
    const std::int64_t nr = size.reals;
    const std::int64_t nc = kTitleLength + size.chars;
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

    // Step 2's order: ascending id, reading order among equal ids.
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    for (std::int32_t c = 1; c <= n; ++c)
        order[static_cast<std::size_t>(c - 1)] = c;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::int32_t a, std::int32_t b) { return id_of(a) < id_of(b); });

    // Step 1: of all pairs i < j with one id, the first in reading order is reported.
    std::int32_t first = 0, second = 0;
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

    // Step 2.
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int32_t c = order[static_cast<std::size_t>(k - 1)];
        mat_i2u[k - 1] = id_of(c);
        mat_type[k - 1] = type_of(c);
        double* block = mat_parm + std::int64_t{k - 1} * kMaterialSlots;
        std::int32_t* fcn = mat_fcn + std::int64_t{k - 1} * kMaterialSlots;
        std::fill(block, block + kMaterialSlots, 0.0);
        std::fill(fcn, fcn + kMaterialSlots, 0);
        for (std::int64_t s = 0; s < nr; ++s) {
            block[s] = rkey[(c - 1) * nr + s];
            fcn[s] = nearest(rfcn[(c - 1) * nr + s]);
        }
    }

    // Steps 3 and 4.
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
        std::copy(m.slots, m.slots + kMaterialSlots, m.given.begin() + 1);
        process(m, title_of(c));
        if (m.damage_array_flag) damage_array_flag = 1;
    }

    // Step 5.
    bool all_rigid = true;
    for (std::int32_t k = 1; k <= n; ++k)
        all_rigid = all_rigid && mat_type[k - 1] == kRigidMaterial;
    if (all_rigid) gpu_phase_switches[kGpuElements] = 0;
    // Steps 6 and 7 echo the damage and thermal properties that materials name; no material
    // reaches here naming one until their lookups exist.
    // Step 8.
    for (std::int32_t k = 1; k <= n; ++k)
        if (mat_parm[std::int64_t{k - 1} * kMaterialSlots + 80] == 3.0) stress_split_flag = 1;
    // Step 9: the rigid dummy.
    mat_i2u[n] = 0;
    mat_type[n] = kRigidMaterial;
    double* dummy = mat_parm + std::int64_t{n} * kMaterialSlots;
    std::fill(dummy, dummy + kMaterialSlots, 0.0);
    std::fill(mat_fcn + std::int64_t{n} * kMaterialSlots,
              mat_fcn + std::int64_t{n + 1} * kMaterialSlots, 0);
    dummy[0] = 1.0e-30;
    echo_muted = 0;
}

void materials_setup() {
    const std::int32_t n = keyword_counts[kw::mat - 1];
    material_total = n;
    const auto size_to = [](auto a, std::int64_t want) {
        if (room(a) < want) db_resize(a, 0, want - room(a));
    };
    size_to(ip_mat_i2u, n + 1);
    size_to(ip_mat_type, n + 1);
    size_to(ip_mat_parm, std::int64_t{n + 1} * kMaterialSlots);
    size_to(ip_mat_fcn, std::int64_t{n + 1} * kMaterialSlots);
    std::int32_t damage_array_flag = 0;
    const int k = kw::mat;
    material_properties_echo(ptr(sub(ip_ikey, k)), ptr(sub(ip_rkey, k)), ptr(sub(ip_rfcn, k)),
                             ptr(sub(ip_ckey, k)), ptr(ip_mat_i2u), ptr(ip_mat_type),
                             ptr(ip_mat_parm), ptr(ip_mat_fcn), ptr(ip_eos_i2u), ptr(ip_eos_type),
                             ptr(ip_eos_parm), ptr(ip_lc_idat), ptr(ip_lc_val), damage_array_flag);
    damage_array_request = damage_array_flag;
}

void material_properties_reset() {
    damage_array_request = 0;
    stress_split_flag = 0;
    fracture_energy_switch = 0;
    trip_switch = 0;
    explosive_present = 0;
    node_split_switches = {};
    concealed_material_list = {};
    concealed_damage_ids = {};
    concealed_thermal_ids = {};
    damage_property_lookup_service = nullptr;
}

} // namespace tervane
