/*
 * Builds a row of conversion factors for each built-in system from its four base factors, and
 * converts a value by the quotient of two rows. unit_systems_init has to run before the
 * conversions have any effect, because the table starts as zeros and a zero factor counts as a
 * ratio of 1. unit_convert aims at the system in current_unit_system, while unit_factor takes both
 * systems from its caller; both check the system numbers before they index the table.
 * unit_system_id stores the system it finds in convert_from_system, but the conversions do not
 * read that variable: the source system is passed in.
 */
#include "core/units.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/text.hpp"

#include <cmath>

namespace tervane {

std::int32_t current_unit_system = 0;
std::array<UnitRow, kUnitSystemCount> unit_factor_table{};
// A copy, not a view: after current_unit_system changes, this row and the unit names stay old
// until unit_systems_init runs again, whereas unit_convert follows the new number at once.
UnitRow current_unit_factors{};
std::string unit_name_mass, unit_name_length, unit_name_time, unit_name_temperature;
std::int32_t temperature_unit_mode = 0;
std::int32_t convert_from_system = 0;

namespace {

constexpr std::int32_t kInvalidUnitSystemMessage = 22;
// Degrees per radian as the tables have always held it; it cancels out of every conversion.
constexpr double kDegree = 57.29577952383886;

struct SystemDef {
    const char* name;
    const char* second_name; // nullptr when there is none
    const char* mass;
    const char* length;
    const char* time;
    const char* short_text;
    double m, l, t, theta; // units of the system in one kg, m, s and K
};

// The position is the system number minus one, so the order must not change. No name here is the
// beginning of another, which lets unit_system_id compare prefixes in any order.
constexpr SystemDef kSystems[kUnitSystemCount] = {
    {"SI", "M/KG/S", "kg", "m", "s", "m/kg/s/K", 1.0, 1.0, 1.0, 1.0},
    {"MMTONS", "MM/TON/S", "ton", "mm", "s", "mm/ton/s/K", 0.001, 1000.0, 1.0, 1.0},
    {"CMGUS", "CM/G/US", "g", "cm", "us", "cm/g/us/K", 1000.0, 100.0, 1.0e6, 1.0},
    {"IPS", nullptr, "slinch", "inch", "s", "ips", 0.0057101483039717505, 39.37007874015748, 1.0,
     1.8},
    {"MMKGMS", "MM/KG/MS", "kg", "mm", "ms", "mm/kg/ms/K", 1.0, 1000.0, 1000.0, 1.0},
    {"CMGS", "CM/G/S", "g", "cm", "s", "cm/g/s/K", 1000.0, 100.0, 1.0, 1.0},
    {"MMGMS", "MM/G/MS", "g", "mm", "ms", "mm/g/ms/K", 1000.0, 1000.0, 1000.0, 1.0},
    {"MMMGMS", "MM/MG/MS", "mg", "mm", "ms", "mm/mg/ms/K", 1.0e6, 1000.0, 1000.0, 1.0},
};

// Each derived factor follows from the dimensions of its quantity. For MMTONS, stress is 0.001 /
// (1 * 1 * 1000) = 1e-6, so 210e9 in SI becomes 210000. Quantities not set here keep 0, which
// ratio takes as having no factor.
UnitRow factor_row(const SystemDef& s) {
    const double M = s.m, L = s.l, T = s.t, H = s.theta;
    UnitRow r{};
    const auto set = [&r](int q, double f) { r[static_cast<std::size_t>(q) - 1] = f; };
    set(1, M);
    set(2, L);
    set(3, T);
    set(4, M / (L * L * L));
    set(5, M / (T * T * L));
    set(6, M * L * L / (T * T));
    set(7, L / T);
    set(8, H);
    set(9, L / (T * T));
    set(10, M * L / (T * T));
    set(11, M / (L * T));
    set(12, 1.0 / T);
    set(13, M / (T * T));
    set(14, M / (std::sqrt(L) * T * T));
    set(15, M / (L * L * T * T));
    set(16, L * L * L);
    set(17, 1.0 / H);
    set(18, L * L / (T * T * H));
    set(19, M * L / (T * T * T * H));
    set(20, M * L * L);
    set(21, 1.0 / (L * L * L));
    set(28, 1.0);
    set(30, M * L * L / (T * T));
    set(31, M * L * L / (T * T * H));
    set(36, kDegree);
    set(37, 1.0);
    set(38, M / (L * L * T * T));
    set(39, M / (T * T));
    set(40, 1.0 / T);
    set(41, kDegree / T);
    set(42, M * L / T);
    set(43, M / (L * T));
    set(44, M / T);
    set(45, M * L * L / (T * T));
    set(46, L * L);
    set(47, M * L * L / (T * T * T));
    set(48, L * T * T / M);
    return r;
}

bool blank(const std::string& s) {
    return text::len_trim(s) == 0;
}

// Systems come from command fields and conversion blocks; one that does not exist stops the
// run at the command being read. On a worker thread the stop is only recorded, so the caller
// gets an answer that changes nothing.
bool system_valid(std::int32_t s) {
    // 0 passes as the undefined system, so callers must deal with it before entry, where it would
    // index in front of the table.
    if (s >= 0 && s <= kUnitSystemCount) return true;
    msg_error(-1, -1, -1, -1, kInvalidUnitSystemMessage, 1);
    return false;
}

// Needs s in 1..8 and q in 1..100; nothing is checked here.
double entry(std::int32_t s, std::int32_t q) {
    return unit_factor_table[static_cast<std::size_t>(s) - 1][static_cast<std::size_t>(q) - 1];
}

// entry(to, q) / entry(from, q), or 1 for a quantity without a factor.
double ratio(std::int32_t q, std::int32_t from, std::int32_t to) {
    // Tags can hold any number, so the range is tested before the table is indexed.
    if (q < 1 || q > kQuantityCount) return 1.0;
    const double a = entry(from, q), b = entry(to, q);
    return (a == 0.0 || b == 0.0) ? 1.0 : b / a;
}

} // namespace

void unit_systems_init() {
    for (int s = 1; s <= kUnitSystemCount; ++s) {
        const SystemDef& def = kSystems[s - 1];
        const bool current = s == current_unit_system;
        if (current) {
            unit_name_mass = def.mass;
            unit_name_length = def.length;
            unit_name_time = def.time;
            // Must come before the kelvin default below, which fills any name still blank. A
            // temperature name set beforehand is kept in either case.
            if (s == 4 && blank(unit_name_temperature)) unit_name_temperature = "F";
        }
        unit_factor_table[static_cast<std::size_t>(s) - 1] = factor_row(def);
        if (current) {
            if (blank(unit_name_temperature)) unit_name_temperature = "K";
            echo_title("[ UNITS ]", 0, 9, 0);
            echo_blank();
            echo_string("  Mass                        ", unit_name_mass, 30, 15);
            echo_string("  Distance                    ", unit_name_length, 30, 15);
            echo_string("  Time                        ", unit_name_time, 30, 15);
            echo_string("  Temperature                 ", unit_name_temperature, 30, 15);
            echo_blank();
            current_unit_factors = unit_factor_table[static_cast<std::size_t>(s) - 1];
        } else if (s == 1) {
            // System 1 comes first in the loop, so its row serves as the default and a defined
            // current system replaces it later. With no system chosen, nothing is echoed.
            current_unit_factors = unit_factor_table[0];
        }
    }
}

void units_reset() {
    // Cleared before unit_systems_init is called, which then takes the SI row and leaves the names
    // empty.
    current_unit_system = 0;
    unit_name_mass.clear();
    unit_name_length.clear();
    unit_name_time.clear();
    unit_name_temperature.clear();
    temperature_unit_mode = 0;
    convert_from_system = 0;
    unit_systems_init();
}

double unit_convert(double value, std::int32_t quantity, std::int32_t from) {
    if (!system_valid(from)) return value;
    // With no system chosen the target is SI: a length of 250 from system 2 becomes 250 * (1 /
    // 1000) = 0.25.
    const std::int32_t c = (current_unit_system < 2 || current_unit_system > kUnitSystemCount)
                               ? 1
                               : current_unit_system;
    if (quantity == 0 || from == 0 || from == c) return value;
    const double r = ratio(quantity, from, c);
    // The ratio tells the direction, as only system 4 has another temperature scale: 1.8 towards
    // it, 1 / 1.8 back. 300 K gives 300 * 1.8 - 459.67 = 80.33, and 80.33 / 1.8 + 255.37 gives
    // about 300 again. Between two kelvin systems the ratio is exactly 1. A further temperature
    // scale would need its own offsets here.
    if (quantity == kTemperature) {
        // Kelvin and degrees Fahrenheit have different zeros.
        if (r > 1.0) return value * r - 459.67;
        if (r < 1.0) return value * r + 255.37;
        return value;
    }
    return value * r;
}

// For temperature this is the scale alone, which fits differences: 20 K from system 1 to 4 is 20 *
// 1.8 = 36 degrees.
double unit_factor(std::int32_t quantity, std::int32_t a, std::int32_t b) {
    if (!system_valid(a) || !system_valid(b)) return 1.0;
    if (a == 0 || b == 0 || quantity == 0) return 1.0;
    return ratio(quantity, a, b);
}

std::string quantity_name(std::int32_t quantity) {
    switch (quantity) {
    case 1:
        return "mass";
    case 2:
        return "length";
    case 3:
        return "time";
    case 4:
        return "density";
    case 5:
        return "stress";
    case 6:
        return "energy";
    case 7:
        return "velocity";
    case 8:
        return "temperature";
    case 9:
        return "acceleration";
    case 10:
        return "force";
    case 11:
        return "viscosity";
    case 12:
        return "rate";
    case 13:
        return "energy per area"; // the name of what its factor converts
    case 16:
        return "volume";
    case 18:
        return "heat capacity";
    case 19:
        return "thermal conductivity";
    case 28:
        return "-";
    case 30:
        return "moment";
    case 36:
        return "angle (deg)";
    case 37:
        return "angle (rad)";
    case 38:
        return "contact stiffness";
    case 39:
        return "spring stiffness";
    case 40:
        return "spin (rad/unit time)";
    case 41:
        return "spin (deg/unit time)";
    case 42:
        return "impulse/momentum";
    case 45:
        return "torsional stiffness";
    case 46:
        return "area";
    case 47:
        return "power";
    // Also reached by quantities that do have a factor, such as 14, 17 or 48, so this text does
    // not mean that a value stays unconverted.
    default:
        return "unknown";
    }
}

void unit_system_id(std::string_view line, std::int32_t& system) {
    system = 0;
    // substr throws when it starts past the end, so a short line gives an empty field, which
    // matches no name.
    const std::string_view field = line.size() > 14 ? line.substr(14) : std::string_view();
    for (int s = 1; s <= kUnitSystemCount && system == 0; ++s) {
        const SystemDef& def = kSystems[s - 1];
        // The match is case-sensitive and must start exactly at the field's first column; what
        // follows the name is not looked at.
        if (field.starts_with(def.name) || (def.second_name && field.starts_with(def.second_name)))
            system = s;
    }
    // Also written when no name matched, so an unknown name resets the source system to 0 and
    // unit_convert then leaves values alone.
    convert_from_system = system;
}

std::string unit_system_text() {
    const std::int32_t s = current_unit_system;
    const bool defined = s >= 1 && s <= kUnitSystemCount;
    // The longest short text, mm/mg/ms/K, fills the 10 columns exactly; an undefined system gives
    // blanks.
    return text::field(defined ? kSystems[s - 1].short_text : "", 10);
}

} // namespace tervane
