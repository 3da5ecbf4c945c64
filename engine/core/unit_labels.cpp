/*
 * Turns quantity codes into unit texts for the current unit system and writes them into the header
 * lines of result files. Two tables hold the texts: unit_label searches kLabels for column codes,
 * and unit_text searches kTexts for plain quantities. Both read current_unit_system at the time of
 * the call, so the system and the temperature mode must be set before headers are written.
 * Temperatures bypass the tables' unit entries once a system is set, because the model may count
 * in Celsius or Fahrenheit. The column headers are built on unit_label, while echo_text_ stands
 * apart and only passes raw text to the echo file.
 */
#include "core/unit_labels.hpp"

#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/text.hpp"
#include "core/units.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tervane {

namespace {

constexpr std::size_t kLabelWidth = 80;
// The longest texts in kTexts, such as "slinch*in/(s^3*F)", take 17 characters; a new one has to
// fit in 20.
constexpr std::size_t kUnitTextWidth = 20;
// Exactly the longest case: 120 columns up to the unit label and 40 for the label itself.
constexpr std::size_t kHeaderLineWidth = 160;
// The label is cut here: "{Energy per unit area [mJ/mm^2]}" takes 32 characters, so a longer name
// or unit has little room left.
constexpr std::size_t kHeaderUnitWidth = 40;
constexpr std::size_t kSystemLineWidth = 80;
constexpr std::int32_t kEchoTextLimit = 1000;

using SystemTexts = std::array<const char*, kUnitSystemCount>; // SI .. MMMGMS

// A column code's name and its unit per system; nullptr where a system shows the name alone.
struct LabelRow {
    std::int32_t code;
    const char* name;
    // Indexed by system number - 1, so the order of the texts must follow the numbering of the
    // systems.
    SystemTexts unit;
    bool fixed = false; // the one unit shows even without a unit system
};

// Texts that the system's base units give: for example a momentum in IPS is slinch*in/s, a
// pound-force second, and a heat flux in CMGUS is g/us^3, 1.0e15 W/m^2.
const LabelRow kLabels[] = {
    {1, "Mass", {"kg", "tonne", "g", "slinch", "kg", "g", "g", "mg"}},
    {2, "Displacement", {"m", "mm", "cm", "in", "mm", "cm", "mm", "mm"}},
    {3, "Time", {"s", "s", "us", "s", "ms", "s", "ms", "ms"}},
    {4,
     "Density",
     {"kg/m^3", "tonne/mm^3", "g/cm^3", "slinch/in^3", "kg/mm^3", "g/cm^3", "g/mm^3", "mg/mm^3"}},
    {5, "Stress", {"Pa", "MPa", "Mbar", "psi", "GPa", "dPa", "MPa", "kPa"}},
    {6, "Energy", {"J", "mJ", "g*cm^2/us^2", "in*lbf", "J", "g*cm^2/s^2", "mJ", "uJ"}},
    {7, "Velocity", {"m/s", "mm/s", "cm/us", "in/s", "mm/ms", "cm/s", "mm/ms", "mm/ms"}},
    {8, "Temperature", {"K", "K", "K", "F", "K", "K", "K", "K"}},
    {9,
     "Acceleration",
     {"m/s^2", "mm/s^2", "cm/us^2", "in/s^2", "mm/ms^2", "cm/s^2", "mm/ms^2", "mm/ms^2"}},
    {10, "Force", {"N", "N", "g*cm/us^2", "lbf", "kN", "g*cm/s^2", "N", "mN"}},
    {12, "Strain rate", {"1/s", "1/s", "1/us", "1/s", "1/ms", "1/s", "1/ms", "1/ms"}},
    {13, "Rotation", {"rad", "rad", "rad", "rad", "rad", "rad", "rad", "rad"}, true},
    {14, "Spin", {"rad/s", "rad/s", "rad/us", "rad/s", "rad/ms", "rad/s", "rad/ms", "rad/ms"}},
    {15, "Moment", {"Nm", "Nmm", "g*cm^2/us^2", "in*lbf", "Nm", "g*cm^2/s^2", "Nmm", "uNm"}},
    {16, "Momentum", {"Ns", "Ns", "g*cm/us", "lbf*s", "Ns", "g*cm/s", "mNs", "uNs"}},
    {17,
     "Impulse intensity",
     {"Pa*s", "MPa*s", "g/(cm*us)", "psi*s", "MPa*s", "dPa*s", "kPa*s", "Pa*s"}},
    {18, "Volume", {"m^3", "mm^3", "cm^3", "in^3", "mm^3", "cm^3", "mm^3", "mm^3"}},
    {19, "Area", {"m^2", "mm^2", "cm^2", "in^2", "mm^2", "cm^2", "mm^2", "mm^2"}},
    {20, "Time step size", {"s", "s", "us", "s", "ms", "s", "ms", "ms"}},
    {21, "Coordinate", {"m", "mm", "cm", "in", "mm", "cm", "mm", "mm"}},
    {22, "Distance", {"m", "mm", "cm", "in", "mm", "cm", "mm", "mm"}},
    {23, "Penetration", {"m", "mm", "cm", "in", "mm", "cm", "mm", "mm"}},
    {24, "Damage", {"-", "-", "-", "-", "-", "-", "-", "-"}, true},
    {25, "Effective plastic strain", {"-", "-", "-", "-", "-", "-", "-", "-"}, true},
    {26, "Impulse", {"Ns", "Ns", "g*cm/us", "lbf*s", "Ns", "g*cm/s", "mNs", "uNs"}},
    {27, "Pressure", {"Pa", "MPa", "Mbar", "psi", "GPa", "dPa", "MPa", "kPa"}},
    {28, "Strain", {"-", "-", "-", "-", "-", "-", "-", "-"}, true},
    {29, "Flow", {"kg/s", "tonne/s", "g/us", "slinch/s", "kg/ms", "g/s", "g/ms", "mg/ms"}},
    {30, "Torque", {"Nm", "Nmm", "g*cm^2/us^2", "in*lbf", "Nm", "g*cm^2/s^2", "Nmm", "uNm"}},
    {31,
     "Energy per unit area",
     {"J/m^2", "mJ/mm^2", nullptr, nullptr, "J/mm^2", "mJ/m^2", "mJ/mm^2", "uJ/mm^2"}},
    {32,
     "Heat flux",
     {"W/m^2", "mW/mm^2", "PW/m^2", nullptr, "GW/m^2", "mW/m^2", "MW/m^2", "kW/m^2"}},
    {33, "Thickness", {"m", "mm", "cm", "in", "mm", "cm", "mm", "mm"}},
    {34,
     "Power density",
     {"W/m^3", "mW/mm^3", "g/(cm*us^3)", nullptr, "TW/m^3", "dW/m^3", "GW/m^3", "MW/m^3"}},
    {35, "Length", {"m", "mm", "cm", "in", "mm", "cm", "mm", "mm"}},
    {36, "Angle", {"deg", "deg", "deg", "deg", "deg", "deg", "deg", "deg"}, true},
    {37, "Angle", {"rad", "rad", "rad", "rad", "rad", "rad", "rad", "rad"}, true},
    {48, "Curvature", {"1/m", "1/mm", "1/cm", "1/in", "1/mm", "1/cm", "1/mm", "1/mm"}},
    {100, "Time", {"s", "s", "s", "s", "s", "s", "s", "s"}, true},
};

// A UnitQuantity's unit per system, and its text while no system is set.
struct TextRow {
    // Not interchangeable with a column code: 13 is an energy per area here but a rotation in
    // kLabels, and 16 is a volume here but a momentum there.
    std::int32_t quantity;
    SystemTexts unit;
    const char* undefined;
};

// In the rows for temperature and for 17 (per temperature) only the undefined text is used;
// unit_text takes their unit from temperature_text as soon as a system is set.
const TextRow kTexts[] = {
    {1, {"kg", "tonne", "g", "slinch", "kg", "g", "g", "mg"}, "-unknown-"},
    {2, {"m", "mm", "cm", "in", "mm", "cm", "mm", "mm"}, "-unknown-"},
    {3, {"s", "s", "us", "s", "ms", "s", "ms", "ms"}, "-"},
    {4,
     {"kg/m^3", "tonne/mm^3", "g/cm^3", "slinch/in^3", "kg/mm^3", "g/cm^3", "g/mm^3", "mg/mm^3"},
     "-"},
    {5, {"Pa", "MPa", "Mbar", "psi", "GPa", "dPa", "MPa", "kPa"}, "-unknown-"},
    {6, {"J", "mJ", "g*cm^2/us^2", "in*lbf", "J", "g*cm^2/s^2", "mJ", "uJ"}, "-unknown-"},
    {7, {"m/s", "mm/s", "cm/us", "in/s", "mm/ms", "cm/s", "mm/ms", "mm/ms"}, "-unknown-"},
    {8, {"K", "K", "K", "F", "K", "K", "K", "K"}, "-unknown-"},
    {9,
     {"m/s^2", "mm/s^2", "cm/us^2", "in/s^2", "mm/ms^2", "cm/s^2", "mm/ms^2", "mm/ms^2"},
     "-unknown-"},
    {10, {"N", "N", "g*cm/us^2", "lbf", "kN", "g*cm/s^2", "N", "mN"}, "-unknown-"},
    {11, {"Pa*s", "MPa*s", "Mbar*us", "psi*s", "GPa*ms", "dPa*s", "MPa*ms", "kPa*ms"}, "-unknown-"},
    {12, {"1/s", "1/s", "1/us", "1/s", "1/ms", "1/s", "1/ms", "1/ms"}, "-unknown-"},
    {13,
     {"J/m^2", "mJ/mm^2", "g/us^2", "lbf/in", "J/mm^2", "g/s^2", "mJ/mm^2", "uJ/mm^2"},
     "-unknown-"},
    {14,
     {"Pa*m^(1/2)", "MPa*mm^(1/2)", "Mbar*cm^(1/2)", "psi*in^(1/2)", "GPa*mm^(1/2)", "dPa*cm^(1/2)",
      "MPa*mm^(1/2)", "kPa*mm^(1/2)"},
     "-unknown-"},
    {15,
     {"Pa/m", "MPa/mm", "Mbar/cm", "psi/in", "GPa/mm", "dPa/cm", "MPa/mm", "kPa/mm"},
     "-unknown-"},
    {16, {"m^3", "mm^3", "cm^3", "in^3", "mm^3", "cm^3", "mm^3", "mm^3"}, "-unknown-"},
    {17, {"1/K", "1/K", "1/K", "1/F", "1/K", "1/K", "1/K", "1/K"}, "-unknown-"},
    {18,
     {"J/(kg*K)", "mJ/(tonne*K)", "cm^2/(us^2*K)", "in*lbf/(slinch*F)", "J/(kg*K)", "cm^2/(s^2*K)",
      "J/(kg*K)", "J/(kg*K)"},
     "-unknown-"},
    {19,
     {"W/(m*K)", "mW/(mm*K)", "g*cm/(us^3*K)", "slinch*in/(s^3*F)", "kg*mm/(ms^3*K)",
      "g*cm/(s^3*K)", "g*mm/(ms^3*K)", "mg*mm/(ms^3*K)"},
     "-unknown-"},
    {26, {"N*s", "N*s", "g*cm/us", "lbf*s", "N*s", "g*cm/s", "mN*s", "uN*s"}, "-unknown-"},
    {29, {"kg/s", "tonne/s", "g/us", "slinch/s", "kg/ms", "g/s", "g/ms", "mg/ms"}, "-unknown-"},
    {30,
     {"N*m", "N*mm", "g*cm^2/us^2", "in*lbf", "N*m", "g*cm^2/s^2", "N*mm", "uN*m"},
     "-unknown-"},
    {36, {"deg", "deg", "deg", "deg", "deg", "deg", "deg", "deg"}, "deg"},
    {37, {"rad", "rad", "rad", "rad", "rad", "rad", "rad", "rad"}, "rad"},
    {38,
     {"Pa/m", "MPa/mm", "Mbar/cm", "psi/in", "GPa/mm", "dPa/cm", "MPa/mm", "kPa/mm"},
     "-unknown-"},
    {39, {"N/m", "N/mm", "g/us^2", "lbf/in", "kN/mm", "g/s^2", "N/mm", "N/m"}, "-unknown-"},
    {40, {"rad/s", "rad/s", "rad/us", "rad/s", "rad/ms", "rad/s", "rad/ms", "rad/ms"}, "-unknown-"},
    {41, {"deg/s", "deg/s", "deg/us", "deg/s", "deg/ms", "deg/s", "deg/ms", "deg/ms"}, "-unknown-"},
    {42, {"N*s", "N*s", "g*cm/us", "lbf*s", "Ns", "g*cm/s", "mN*s", "uN*s"}, "-unknown-"},
    {43, {"Pa*s", "MPa*s", "g/(cm*us)", "psi*s", "MPa*s", "dPa*s", "kPa*s", "Pa*s"}, "-unknown-"},
    {44, {"kg/s", "tonne/s", "g/us", "slinch/s", "kg/ms", "g/s", "g/ms", "g/s"}, "-unknown-"},
    {45,
     {"N*m/rad", "N*mm/rad", "g*cm^2/(us^2*rad)", "in*lbf/rad", "N*m/rad", "g*cm^2/(s^2*rad)",
      "N*mm/rad", "uN*m/rad"},
     "-unknown-"},
    {46, {"m^2", "mm^2", "cm^2", "in^2", "mm^2", "cm^2", "mm^2", "mm^2"}, "-unknown-"},
    {47, {"W", "mW", "g*cm^2/us^3", "in*lbf/s", "kW", "g*cm^2/s^3", "W", "mW"}, "-unknown-"},
    // Per stress (a compliance): the inverse of the stress unit.
    {48, {"1/Pa", "1/MPa", "1/Mbar", "1/psi", "1/GPa", "1/dPa", "1/MPa", "1/kPa"}, "-unknown-"},
};

// Guards every index s - 1 into the unit arrays. Numbers above the count are not defined systems
// either, yet unit_label and unit_text still give a temperature unit for them.
bool system_defined(std::int32_t s) {
    return s >= 1 && s <= kUnitSystemCount;
}

// The temperature unit the model names: kelvin unless set-up found degrees Celsius or
// Fahrenheit. IPS always counts in degrees Fahrenheit.
const char* temperature_text(std::int32_t system) {
    // Tested before the mode, so a model in system 4 shows F even when the mode says Celsius.
    if (system == 4) return "F";
    switch (temperature_unit_mode) {
    case 1:
        return "C";
    case 2:
        return "F";
    default:
        return "K";
    }
}

// Puts the label, one blank and the unit label into a blank line of fixed width. search is both
// the number of characters looked through for the '*' and the column of the blank when there is
// none, so headers without a '*' all have their unit in the same column.
void write_header(int unit, std::string_view label, std::int32_t code, std::size_t search) {
    const std::size_t star = label.substr(0, search).find('*');
    // For "Pressure*" the star is at index 8 and n is 9: 8 characters are copied, index 8 stays
    // blank and the unit starts at index 9, giving "Pressure {Pressure [MPa]}" for code 27 in
    // system 2.
    const std::size_t n = star == std::string_view::npos ? search : star + 1; // '*' at column n
    std::string line(kHeaderLineWidth, ' ');
    // Copies at most the label's own length; a shorter label leaves the blanks before the unit as
    // they are.
    label.substr(0, n - 1).copy(line.data(), n - 1);
    unit_label(code).copy(line.data() + n, kHeaderUnitWidth);
    line.resize(text::len_trim(line));
    // An empty line would read as a data line of the result file.
    if (!line.empty()) io::unit_write(unit, line);
}

} // namespace

std::string unit_label(std::int32_t code) {
    const auto row = std::find_if(std::begin(kLabels), std::end(kLabels),
                                  [code](const LabelRow& r) { return r.code == code; });
    // Code 0 has no row either, so such a column gets blanks, which write_header trims away again.
    if (row == std::end(kLabels)) return std::string(kLabelWidth, ' ');
    const std::int32_t s = current_unit_system;
    const char* unit = nullptr;
    if (system_defined(s)) {
        // Row 32 holds a null for system 4, so the label there is "{Heat flux}" without brackets.
        unit = code == kTemperature ? temperature_text(s) : row->unit[s - 1];
    } else if (row->fixed) {
        // The rows marked fixed carry the same text for every system, so the first entry stands
        // for all of them.
        unit = row->unit[0];
    } else if (code == kTemperature && s > kUnitSystemCount) {
        // A system number above the table still has a known temperature unit, while other
        // quantities show their name alone.
        unit = temperature_text(s);
    }
    std::string label = "{" + std::string(row->name);
    if (unit != nullptr) label += " [" + std::string(unit) + "]";
    label += "}";
    return text::field(label, kLabelWidth);
}

std::string unit_text(std::int32_t quantity) {
    const auto row = std::find_if(std::begin(kTexts), std::end(kTexts),
                                  [quantity](const TextRow& r) { return r.quantity == quantity; });
    if (row == std::end(kTexts)) return text::field("-", kUnitTextWidth);
    const std::int32_t s = current_unit_system;
    // 17 is a quantity per temperature and has to follow the same choice of degree as the
    // temperature itself.
    const bool temperature = quantity == kTemperature || quantity == 17;
    std::string unit;
    if (temperature && (system_defined(s) || s > kUnitSystemCount)) {
        // With mode 1 in system 1, quantity 17 gives "1/C" although its table row says "1/K".
        unit = (quantity == 17 ? "1/" : "") + std::string(temperature_text(s));
    } else if (system_defined(s)) {
        unit = row->unit[s - 1];
    } else {
        // Reached with no system set, and also for numbers above the count when the quantity is
        // not a temperature: a stress gives "-unknown-", an angle in radians still "rad".
        unit = row->undefined;
    }
    return text::field(unit, kUnitTextWidth);
}

void write_column_header(int unit, std::string_view label, std::int32_t code) {
    write_header(unit, label, code, 120);
}

void write_column_header_short(int unit, std::string_view label, std::int32_t code) {
    // The unit starts at column 61 at the latest, so these lines stay within 100 characters.
    write_header(unit, label, code, 60);
}

void write_unit_system_line(int unit) {
    std::string line = "# UNIT SYSTEM: ";
    if (system_defined(current_unit_system)) {
        for (const std::string* name :
             {&unit_name_length, &unit_name_mass, &unit_name_time, &unit_name_temperature}) {
            // Compares addresses, not texts: only the first name goes without a slash, even if two
            // names were equal.
            if (name != &unit_name_length) line += '/';
            line += text::trim(*name);
        }
        // The leading text takes 15 characters, which leaves 65 for the four names and their
        // slashes; the rest is cut, and the next step removes blanks that the cut may leave at the
        // end.
        line.resize(std::min(line.size(), kSystemLineWidth));
        line.resize(text::len_trim(line));
    } else {
        line += "undefined";
    }
    io::unit_write(unit, line);
    io::unit_write(unit, "#");
}

void echo_text_(const char* text, std::int32_t length) {
    // The text is measured by length alone and needs no terminating zero, but it must hold at
    // least that many characters, up to the limit.
    if (echo_enabled == 0 || echo_muted == 1 || length <= 0 || text == nullptr) return;
    std::FILE* f = io::unit_file(kEchoUnit);
    if (f == nullptr) return;
    // Of 1200 characters the last 200 are dropped, a closing line feed among them.
    std::fwrite(text, 1, static_cast<std::size_t>(std::min(length, kEchoTextLimit)), f);
    // Hands the text on from the stream's buffer at once, so it does not wait for later echo
    // output.
    std::fflush(f);
}

} // namespace tervane
