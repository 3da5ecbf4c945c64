/*
 * Turns the damage and thermal property commands of the input into the records that materials use,
 * and echoes those commands and the equations of state. A lookup finds a command by its id, copies
 * it, reports bad values, fills in defaults and sets the run switches that the chosen type needs.
 * The echo reads the same commands afresh through CommandRecord rather than from the finished
 * records, so a change to a default or a parameter position has to be made on both paths. Some
 * switches are set during the echo, and property_records_reset returns the three defined here to
 * 0.
 */
#include "materials/property_records.hpp"

#include "core/echo.hpp"
#include "materials/damage.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "input/field_reader.hpp"
#include "input/keyword_table.hpp"
#include "model/command_titles.hpp"
#include "model/curves.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"

#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tervane {

// Set to 1 by the lookup of damage types 14, 16, 17 and 19.
std::int32_t solid_thickness_switch = 0;
std::int32_t mixed_crack_switch = 0;
// Set while a damage property is echoed, not by its lookup, so it depends on the echo having run.
std::int32_t split_normals_switch = 0;

namespace {

constexpr std::int32_t kInvalidCurveId = 10;
constexpr std::int32_t kInvalidDamageId = 61;
constexpr std::int32_t kInvalidThermalId = 63;
constexpr std::int32_t kInvalidEosId = 162;
constexpr std::int32_t kInvalidValue = 171;
constexpr std::int32_t kMultiplyDefinedDamage = 229;
constexpr std::int32_t kSteinbergNeedsGruneisen = 349;
constexpr std::int32_t kSteinbergGamma = 353;
// Each command's text starts with a title of this many characters; further text of the keyword
// follows it.
constexpr std::int32_t kTitleLength = 80;
constexpr std::int32_t kSteinbergGuinan = 57;

// Ids held as reals are rounded, not truncated, so 11.9999999 gives 12 where a plain cast would
// give 11.
std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// One command of keyword k: its integers, reals, markers and title, positions from 1.
struct CommandRecord {
    // Both numbers count from 1. The commands of one keyword lie end to end with a fixed stride,
    // so command c starts after c - 1 full records.
    int k;
    std::int32_t c;
    std::int64_t ints() const { return keyword_record_sizes[static_cast<std::size_t>(k - 1)].ints; }
    std::int64_t reals() const {
        return keyword_record_sizes[static_cast<std::size_t>(k - 1)].reals;
    }
    std::int32_t integer(std::int64_t j) const {
        // With 4 integers per command, integer 2 of command 3 is at position 2 * 4 + 2 = 10. A j
        // past the record's width gives 0 instead of running into the next command.
        return j <= ints() ? at(sub(ip_ikey, k), (c - 1) * ints() + j) : 0;
    }
    double real(std::int64_t j) const {
        return j <= reals() ? at(sub(ip_rkey, k), (c - 1) * reals() + j) : 0.0;
    }
    double marker(std::int64_t j) const {
        // The marker array may be shorter than the reals it belongs to. A position past its used
        // length reads as 0, which callers take as a plain number.
        return j <= reals() && (c - 1) * reals() + j <= used_length(sub(ip_rfcn, k))
                   ? at(sub(ip_rfcn, k), (c - 1) * reals() + j)
                   : 0.0;
    }
    std::string title() const {
        // The stride covers the keyword's extra text as well as the title; stepping by the title
        // alone would drift from the second command on.
        const std::int64_t width =
            kTitleLength + keyword_record_sizes[static_cast<std::size_t>(k - 1)].chars;
        std::string s(kTitleLength, ' ');
        const std::int64_t end = used_length(sub(ip_ckey, k));
        for (std::int64_t j = 0; j < kTitleLength; ++j) {
            const std::int64_t pos = (c - 1) * width + j + 1;
            // Characters past the stored text stay blank, so the result has its full length in
            // every case.
            if (pos <= end) s[static_cast<std::size_t>(j)] = at(sub(ip_ckey, k), pos);
        }
        return s;
    }
    // The line of the record's first line after its title.
    std::int32_t title_lines() const {
        // Callers add this flag to the line numbers of their messages, which keeps them pointing
        // at the right input line when a title line is present.
        std::int32_t flag = 0;
        title_normalize(title(), kTitleLength, flag);
        return flag;
    }
};

std::int32_t command_count(int k) {
    return keyword_counts[static_cast<std::size_t>(k - 1)];
}

// The first command of keyword k in reading order whose integer 1 is id; 0 for none.
std::int32_t command_with_id(int k, std::int32_t id) {
    // With duplicate ids the earliest command wins; property_blocks_echo reports such duplicates
    // for damage properties.
    for (std::int32_t c = 1; c <= command_count(k); ++c)
        if (CommandRecord{k, c}.integer(1) == id) return c;
    return 0;
}

std::string label(std::string_view name) {
    return text::field("  " + std::string(name), 30);
}

void line_real(std::string_view name, double v) {
    echo_real(label(name), v, 30);
}
void line_int(std::string_view name, std::int32_t v) {
    echo_title(label(name), v, 30, 1);
}
// Texts of the echo stand in fields of 15 (or 30) characters; the writer drops the blanks.
void line_text(std::string_view name, std::string_view value, std::int32_t width) {
    echo_string(label(name), text::field(value, static_cast<std::size_t>(width)), 30, width);
}

// The echo name of each DamageType and the labels of its parameters D1, D2, ...
struct DamageTypeText {
    std::string_view name;
    // Label i names parameter D(i+1), so the order must match the input. Types 12 and 16 fill all
    // twelve places and have no empty label to end them.
    std::array<std::string_view, 12> labels; // up to the first empty one
};

const DamageTypeText& damage_type_text(std::int32_t t) {
    // The position in this table is the damage type number, so an entry may not be moved, and a
    // new one belongs at the end together with a higher bound in the return below.
    static const DamageTypeText kTexts[] = {
        {"none", {}},
        {"Johnson-Cook", {"D1", "D2", "D3", "D4", "D5", "eps0", "T0", "Tm", "eps_m"}},
        {"Cockcroft-Latham", {"Wc", "GI", "sigs", "ts", "as", "bs"}},
        {"Tervane isotropic", {"Atrv", "Btrv", "Wtrv"}},
        {"Tervane anisotropic", {"Atrv", "Btrv", "Ctrv", "Wtrv"}},
        {"strain", {"Egeo_fail", "Emax_fail", "Emin_fail", "Evol_fail", "Edev_fail"}},
        {"Tervane", {"Wc", "n", "GI", "sigs", "ts", "as", "ns"}},
        {"MTSB", {"a", "b", "alpha", "eps_m"}},
        {"brittle", {"sigs", "Kc", "ts", "as", "bs"}},
        {"C-L anisotropic", {"Wc1", "Wc2", "Wc3"}},
        {"C-L (0/45/90)", {"Wc0", "Wc45", "Wc90"}},
        {"Adiabatic shear band", {"h0", "h1", "h2", "h3", "h4", "dmg_max"}},
        {"Hosford-Coulomb",
         {"a", "b", "c", "n", "Ta", "Tb", "sigs", "ts", "as", "cr", "edot_r", "GI"}},
        {"Xue-Wierzbicki", {"c1", "c2", "c3", "c4", "n"}},
        {"C-L regularize", {"Wc", "ratio0", "dmg0", "c"}},
        {"Goldthorpe", {"S", "A", "cap"}},
        {"J-C regularize",
         {"D1", "D2", "D3", "D4", "D5", "eps0", "T0", "Tm", "eps_m", "ratio0", "dmg0", "c"}},
        {"C-L (0/45/90) regularize", {"Wc0", "Wc45", "Wc90", "ratio0", "dmg0", "c"}},
        {"C-L extended", {"Wc", "phi", "gamma", "sigs", "ts", "as", "bs"}},
        {"C-L extended regularize", {"Wc", "phi", "gamma", "ratio0", "dmg0", "c"}},
        {"J-C modified", {"D1", "epsc", "epst", "alpha"}},
    };
    static const DamageTypeText kUnknown{"", {}};
    // A type outside the table gets an empty name and no labels, so the echo prints no parameters
    // for it.
    return t >= 0 && t <= 20 ? kTexts[t] : kUnknown;
}

// The parameter (from 1) that the type's formula divides by (0: none); a plain 0 there would give
// infinite damage. Type 19's Wc is among its range checks.
std::int32_t damage_divisor(std::int32_t t) {
    // The positions follow the label table: Wtrv is third for type 3 but fourth for type 4, where
    // Ctrv comes before it.
    switch (t) {
    case 3:
        return 3;
    case 4:
        return 4;
    case 6:
    case 14:
    case 15:
        return 1;
    case 11:
        return 5;
    default:
        return 0;
    }
}

// Where parameter Dk of a damage command stands: line 2 holds D1..D8, line 3 D9..D16.
void damage_parameter_error(std::int32_t family, std::int32_t c, std::int32_t t, std::int32_t k,
                            std::int32_t number) {
    msg_error(family, c, (k <= 8 ? 2 : 3) + t, (k - 1) % 8 + 1, number, 1);
}

void damage_property_echo(const CommandRecord& r) {
    const std::int32_t id = r.integer(1), failure = r.integer(2), cracks = r.integer(3);
    const std::int32_t type = r.integer(4);
    std::int32_t flag = 0;
    const std::string title = title_normalize(r.title(), kTitleLength, flag);
    // Real 1 of the command is the split increment and the parameters start at real 3, hence the
    // offset of 2, which the lookup uses too.
    std::array<double, 16> D{};
    for (std::int32_t k = 1; k <= 16; ++k)
        D[static_cast<std::size_t>(k - 1)] = r.real(k + 2);
    line_int("DAMAGE ID", id);
    echo_string(label("TITLE"), title, 30, kTitleLength);
    line_text("Type", damage_type_text(type).name, 30);
    if (failure == 0 || failure == 1) {
        line_text("Failure type", failure == 0 ? "zero stress" : "element erosion", 15);
    } else if (failure >= 2 && failure <= 4) {
        line_text("Failure type", "node splitting", 15);
        line_text("Crack direction",
                  failure == 2 ? "strain based" : failure == 3 ? "stress based" : "mixed", 15);
        // The increment is shown just for the node splitting codes 2 to 4.
        line_real("Split damage increment", r.real(1));
    }
    if (failure >= 2) line_text("Material interface cracks", cracks == 0 ? "allowed" : "not allowed", 15);
    // The exponent of the triaxiality term acts through its magnitude: the echo shows that.
    if (type == 1 || type == 16) D[2] = std::fabs(D[2]);
    // k advances together with the labels, so each value is printed under its own name and
    // unlabelled parameters are left out.
    std::size_t k = 0;
    for (std::string_view name : damage_type_text(type).labels) {
        if (name.empty()) break;
        line_real(name, D[k++]);
    }
    const bool splitting = failure >= 2;
    // D[1] is GI for type 2. A positive value turns on the split normals under any failure type,
    // but the fracture energy switch also needs node splitting.
    if (type == 2 && D[1] > 0.0) {
        split_normals_switch = 1;
        if (splitting) fracture_energy_switch = 1;
    }
    // D[11] is GI for type 12, the last of its twelve parameters.
    if (type == 12 && D[11] > 0.0) split_normals_switch = 1;
    if (type == 8 && splitting) fracture_energy_switch = 1;
    echo_blank();
}

// Kind 1 alone has its values listed; the other kinds print their id, title and type name.
void thermal_property_echo(const CommandRecord& r) {
    static constexpr std::string_view kKinds[] = {"none", "constant", "temperature dependent"};
    const std::int32_t kind = r.integer(2);
    std::int32_t flag = 0;
    const std::string title = title_normalize(r.title(), kTitleLength, flag);
    line_int("THERMAL ID", r.integer(1));
    echo_string(label("TITLE"), title, 30, kTitleLength);
    line_text("Type", kind >= 0 && kind <= 2 ? kKinds[kind] : "", 30);
    if (kind == 1) {
        const auto value_or_curve = [&](std::int32_t j, std::string_view value,
                                        std::string_view curve, double zero_default) {
            // A nonzero marker is the id of a curve that replaces the number, so the curve is
            // printed and the number ignored.
            if (r.marker(j) == 0.0) {
                const double v = r.real(j);
                line_real(value, v == 0.0 && zero_default != 0.0 ? zero_default : v);
            } else {
                line_int(curve, nearest(r.marker(j)));
            }
        };
        value_or_curve(1, "Heat expansion coefficient", "Heat expansion curve", 0.0);
        // A heat capacity of 0 is shown as 1.0e20, the value the lookup normally stores. So large
        // a capacity leaves practically no temperature rise.
        value_or_curve(2, "Heat capacity", "Heat capacity curve", 1.0e20);
        value_or_curve(3, "Thermal conductivity", "Thermal conductivity curve", 0.0);
        line_real("Plastic work conversion", r.real(4));
        line_real("Reference temperature", r.real(5));
        line_real("Emissivity", r.real(6) == 0.0 ? 1.0 : r.real(6));
    }
    echo_blank();
}

} // namespace

void damage_property_lookup(std::int32_t id, DamageRecord& d, std::int32_t material_type,
                            std::int32_t material_line) {
    // The record is cleared first, so nothing from an earlier use of d can survive into this one.
    d = DamageRecord{};
    const int k = kw::prop_damage;
    const std::int32_t c = command_with_id(k, id);
    // A missing id is charged to the material that names it, in family 1000 + type. Later errors
    // concern the damage command itself and use family 6000 + damage type.
    if (c == 0) msg_error(1000 + material_type, -1, material_line, 5, kInvalidDamageId, 1);
    const CommandRecord r{k, c};
    d.failure_type = r.integer(2);
    d.interface_cracks = r.integer(3);
    d.damage_type = r.integer(4);
    d.split_increment = r.real(1);
    for (std::int32_t j = 1; j <= 16; ++j) {
        d.parameters[static_cast<std::size_t>(j - 1)] = r.real(j + 2);
        // A nonzero marker becomes the id of a field that supplies this parameter; 0 means that
        // the plain number applies.
        d.field_ids[static_cast<std::size_t>(j - 1)] = nearest(r.marker(j + 2));
    }
    const std::int32_t T = d.damage_type;
    const std::int32_t family = 6000 + T;
    const std::int32_t t = r.title_lines();
    // A negative code would fail no point at all, silently; codes above 4 split nodes.
    if (d.failure_type < 0) msg_error(family, c, 1 + t, 2, kInvalidValue, 1);
    // The failure type decides which node split flag is raised: the second for code 2, the third
    // for codes 3 and 4. Code 4 differs from 3 by the mixed crack switch alone.
    switch (d.failure_type) {
    case 2:
        material_node_split_set(false, true, false);
        break;
    case 3:
        material_node_split_set(false, false, true);
        break;
    case 4:
        mixed_crack_switch = 1;
        material_node_split_set(false, false, true);
        break;
    default:
        break;
    }
    // An omitted increment reads as 0 and is replaced by 1, whatever the failure type.
    if (d.split_increment == 0.0) d.split_increment = 1.0;
    for (std::int32_t j = 1; j <= 16; ++j) {
        const std::int32_t f = d.field_ids[static_cast<std::size_t>(j - 1)];
        if (f == 0) continue;
        // A single parameter given by a field is enough to turn the GPU elements off.
        gpu_element_switch = 0;
        // Only D1..D8 can be fields; a name that is no field would silently read the plain
        // number in its place.
        if (j > kDamageReferencesUsed || field_u2i(f) == 0)
            damage_parameter_error(family, c, t, j, kInvalidCurveId);
    }
    auto& D = d.parameters;
    // Positions count from 1 as in the labels. An omitted value and an explicit 0 look the same
    // here, and both become 1.
    const auto one_if_zero = [&](std::initializer_list<std::int32_t> ks) {
        for (std::int32_t j : ks)
            if (D[static_cast<std::size_t>(j - 1)] == 0.0) D[static_cast<std::size_t>(j - 1)] = 1.0;
    };
    // The conditions are written as negated comparisons so that a NaN, for which every comparison
    // is false, is reported too.
    const auto range_checks = [&] {
        if (!(D[0] > 0.0)) damage_parameter_error(family, c, t, 1, kInvalidValue);
        if (!(D[1] >= 0.0 && D[1] <= 1.0)) damage_parameter_error(family, c, t, 2, kInvalidValue);
        if (!(D[2] >= 0.0)) damage_parameter_error(family, c, t, 3, kInvalidValue);
    };
    switch (T) {
    case 1:
    case 11:
        // D6 is eps0 for type 1 and dmg_max for type 11; the two types share this default although
        // the parameters differ.
        one_if_zero({6});
        break;
    case 4:
        gpu_element_switch = 0;
        break;
    case 8:
        // A Kc of 0 becomes practically infinite instead of a zero toughness.
        if (D[1] == 0.0) D[1] = 1.0e20;
        material_node_split_set(true, false, false);
        break;
    case 14:
        // In the regularize types 14, 16, 17 and 19, ratio0 and c default to 1 while dmg0 may stay
        // 0. Their positions differ by type, hence the different lists.
        solid_thickness_switch = 1;
        one_if_zero({2, 4});
        break;
    case 16:
        solid_thickness_switch = 1;
        one_if_zero({6, 10, 12});
        break;
    case 17:
        solid_thickness_switch = 1;
        one_if_zero({4, 6});
        break;
    case 18:
        range_checks();
        break;
    case 19:
        solid_thickness_switch = 1;
        range_checks();
        one_if_zero({4, 6});
        break;
    default:
        break;
    }
    // A zero divisor is accepted when a field supplies the parameter, because the plain number is
    // then not the value in use.
    if (const std::int32_t j = damage_divisor(T);
        j != 0 && D[static_cast<std::size_t>(j - 1)] == 0.0 &&
        d.field_ids[static_cast<std::size_t>(j - 1)] == 0)
        damage_parameter_error(family, c, t, j, kInvalidValue);
}

void thermal_property_lookup(std::int32_t id, ThermalRecord& th, std::int32_t material_type,
                             std::int32_t material_line, std::int32_t material_field) {
    th = ThermalRecord{};
    const int k = kw::prop_thermal;
    const std::int32_t c = command_with_id(k, id);
    // The caller passes the field of the thermal id, whereas the damage lookup has it fixed at 5.
    if (c == 0)
        msg_error(1000 + material_type, -1, material_line, material_field, kInvalidThermalId, 1);
    const CommandRecord r{k, c};
    th.kind = r.integer(2);
    for (std::int32_t j = 1; j <= 6; ++j) {
        th.values[static_cast<std::size_t>(j - 1)] = r.real(j);
        // At this point the entries are still curve ids as the user gave them; the steps below
        // replace the first three with internal numbers.
        th.curves[static_cast<std::size_t>(j - 1)] = r.marker(j);
    }
    const std::int32_t t = r.title_lines();
    // An omitted plastic work conversion becomes 0.9.
    if (th.values[3] == 0.0) th.values[3] = 0.9;
    if (const std::int32_t cid = nearest(th.curves[0]); cid != 0) {
        const std::int32_t i = curve_index(cid, 0);
        if (i == 0) msg_error(k, c, 1 + t, 2, kInvalidCurveId, 1);
        // The expansion curve is stored twice: as a number above all curves and functions, and as
        // its plain index in the fourth slot. With 5 curves, 2 functions and i = 3 these are 10
        // and 3. This must follow the copy loop, which also writes the fourth slot.
        th.curves[0] = curve_count + i + function_count;
        th.curves[3] = i;
    }
    for (std::int32_t j = 2; j <= 3; ++j) {
        const std::int32_t cid = nearest(th.curves[static_cast<std::size_t>(j - 1)]);
        if (cid == 0) continue;
        const std::int32_t i = curve_index(cid, 0);
        // Capacity and conductivity stand in fields 3 and 4 of the line, so j + 1 names the field
        // at fault.
        if (i == 0) msg_error(k, c, 1 + t, j + 1, kInvalidCurveId, 1);
        th.curves[static_cast<std::size_t>(j - 1)] = i;
    }
    // The input is a linear expansion coefficient; three times it is the volumetric one, so 1.2e-5
    // becomes 3.6e-5. A curve given instead is not scaled here.
    th.values[0] *= 3.0;
    // Material type 57 is left with its 0, so the default heat capacity does not hide that none
    // was given.
    if (th.values[1] == 0.0 && material_type != kSteinbergGuinan) th.values[1] = 1.0e20;
}

void eos_echo(std::int32_t id, const std::int32_t* eos_i2u, const std::int32_t* eos_type,
              const double* eos_parm, std::int32_t instance, std::int32_t material_type,
              double* slots, std::int32_t line) {
    std::int32_t e = 0;
    // The search stops at the first match, and e stays 0 when the id is unknown.
    for (std::int32_t i = 1; i <= eos_total && e == 0; ++i)
        if (eos_i2u[i - 1] == id) e = i;
    const std::int32_t family = 1000 + material_type;
    if (e == 0) msg_error(family, instance, line, 7, kInvalidEosId, 1);
    const std::int32_t type = eos_type[e - 1];
    // Each equation of state owns a block of kEosParmWords reals, so number 3 starts after two
    // blocks. The product is formed in 64 bits to avoid overflow.
    const double* b = eos_parm + static_cast<std::int64_t>(e - 1) * kEosParmWords;
    if (material_type == kSteinbergGuinan) {
        // The type is tested before Gamma because b[1] holds Gamma for type 1 but other quantities
        // for other types.
        if (type != 1) msg_error(family, instance, line, 7, kSteinbergNeedsGruneisen, 1);
        if (!(b[1] > 0.0)) msg_error(family, instance, line, 7, kSteinbergGamma, 1);
    }
    const auto head = [](std::string_view name) {
        echo_string(label("Equation-of-state type"), text::field(name, 10), 30, 10);
    };
    switch (type) {
    case 1:
        head("Gruneisen");
        line_real("s", b[0]);
        line_real("Gamma", b[1]);
        line_real("L", b[2]);
        break;
    case 2:
        head("Polynomial");
        line_real("A", b[0]);
        line_real("B", b[1]);
        line_real("C", b[2]);
        break;
    case 3:
        head("Tait");
        line_real("gamma", b[0]);
        break;
    case 4:
        head("Generic");
        line_real("Gamma", b[0]);
        // The curve ids are kept as reals in words 3 and 4 of the block, so they are rounded back
        // to integers.
        line_int("C curve ID", nearest(b[3]));
        line_int("T curve ID", nearest(b[4]));
        break;
    case 5: {
        head("Tillotson");
        // The labels are in the order of the parameter block, b[0] to b[9].
        static constexpr std::string_view kLabels[] = {"a",     "b",          "A",
                                                       "B",     "alpha",      "beta",
                                                       "eps_0", "eps_liquid", "eps_vapor",
                                                       "rho_IV"};
        for (std::size_t j = 0; j < 10; ++j)
            line_real(kLabels[j], b[j]);
        break;
    }
    default:
        break;
    }
    if (type == 1) {
        // s and Gamma go into two pairs of slots, 44 and 45 and again 198 and 199, which have to
        // stay equal.
        slots[44] = slots[198] = b[0];
        slots[45] = slots[199] = b[1];
    } else if (type == 3 && material_type == 8) {
        // For material type 8 the Tait gamma takes the place of s, and the Gamma slots are set to
        // 0.
        slots[44] = slots[198] = b[0];
        slots[45] = slots[199] = 0.0;
    }
}

void property_blocks_echo(bool damage_named, bool thermal_named) {
    const int kd = kw::prop_damage;
    const std::int32_t nd = command_count(kd);
    if (nd > 0 && damage_named) {
        // Each command is compared with all earlier ones, and the later of a pair is reported.
        // This happens before the heading, and concealed properties are compared as well.
        for (std::int32_t j = 2; j <= nd; ++j)
            for (std::int32_t i = 1; i < j; ++i)
                if (CommandRecord{kd, i}.integer(1) == CommandRecord{kd, j}.integer(1)) {
                    const CommandRecord r{kd, j};
                    msg_error(6000 + r.integer(4), j, 1 + r.title_lines(), 1,
                              kMultiplyDefinedDamage, 1);
                }
        // The number 21 is the length of the heading text and has to follow any change to it.
        echo_title("[ DAMAGE PROPERTIES ]", 0, 21, 0);
        echo_blank();
        for (std::int32_t c = 1; c <= nd; ++c) {
            const CommandRecord r{kd, c};
            // A concealed property is left out of the echo entirely, including its id and title.
            if (!concealed_damage_property(r.integer(1))) damage_property_echo(r);
        }
    }
    const int kt = kw::prop_thermal;
    const std::int32_t nt = command_count(kt);
    if (nt > 0 && thermal_named) {
        echo_title("[ THERMAL PROPERTIES ]", 0, 22, 0);
        echo_blank();
        for (std::int32_t c = 1; c <= nt; ++c) {
            const CommandRecord r{kt, c};
            if (!concealed_thermal_property(r.integer(1))) thermal_property_echo(r);
        }
    }
}

// The lookups and the echo set these switches to 1 and do not clear them, so a second model in the
// same process would inherit them without this call.
void property_records_reset() {
    solid_thickness_switch = 0;
    mixed_crack_switch = 0;
    split_normals_switch = 0;
}

} // namespace tervane
