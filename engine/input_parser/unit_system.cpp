/*
 * Reads the single line that names a unit system and turns it into unit codes, from which length
 * factors are derived. UnitSystem::parse checks both names against a default definition and only
 * then builds the new one, so a refused line leaves the stored definition as it was. Lookups
 * upper-case their text first, since the table keys are in capitals.
 */
#include "input_parser/unit_system.hpp"

#include "input_parser/fields.hpp"
#include "input_parser/text_helpers.hpp"

#include <array>

namespace tervane::input_parser {

namespace {

// Metres per unit of each length code; built once, read-only afterwards.
const std::array<double, 5>& length_metres() {
    // Entry 0 only fills the place of the unused code 0, so that codes 1 to 4 index directly.
    static const std::array<double, 5> table{0.0, 1.0, 0.001, 0.01, 0.0254};
    return table;
}

// The codes stand in the order length, mass, time, temperature. A spelling with slashes must carry
// the same codes as its short form.
const std::unordered_map<std::string, UnitCodes>& named_systems() {
    static const std::unordered_map<std::string, UnitCodes> table{
        {"SI", {1, 1, 1, 1}},       {"MMTONS", {2, 4, 1, 1}},  {"MM/TON/S", {2, 4, 1, 1}},
        {"CMGUS", {3, 2, 3, 1}},    {"CM/G/US", {3, 2, 3, 1}}, {"MMKGMS", {2, 1, 2, 1}},
        {"MM/KG/MS", {2, 1, 2, 1}}, {"CMGS", {3, 2, 1, 1}},    {"CM/G/S", {3, 2, 1, 1}},
        {"MMGMS", {2, 2, 2, 1}},    {"MMMGMS", {2, 3, 2, 1}},  {"IPS", {4, 5, 1, 3}},
    };
    return table;
}

} // namespace

UnitSystemDefinition::UnitSystemDefinition()
    : temperatureLetters{"K", "F", "C"}, namedSystems(named_systems()) {}

UnitSystemDefinition::UnitSystemDefinition(const std::string& systemName,
                                           const std::string& temperature)
    : UnitSystemDefinition() {
    const std::string upper = toUpper(systemName);
    const auto it = namedSystems.find(upper);
    if (it == namedSystems.end()) return;
    codes = it->second;
    std::string t;
    // A given letter overrides the system's own temperature code: "ips" with "c" gives {4, 5, 1,
    // 2}, and "ips" alone keeps 3. Without a letter, temperatureName becomes empty, not "Kelvin".
    if (!temperature.empty()) {
        t = toUpper(temperature);
        if (t == "K") codes.temperatureUnit = 1;
        if (t == "C") codes.temperatureUnit = 2;
        if (t == "F") codes.temperatureUnit = 3;
    }
    name = upper;
    temperatureName = t;
}

bool UnitSystemDefinition::hasSystem(const std::string& text) const {
    return namedSystems.count(toUpper(text)) != 0;
}

bool UnitSystemDefinition::hasTemperature(const std::string& text) const {
    return temperatureLetters.count(toUpper(text)) != 0;
}

double UnitSystemDefinition::lengthFactor(std::int32_t lengthCode) const {
    const auto& metres = length_metres();
    auto at = [&](std::int32_t code) {
        // Every code comes from the table of named systems; anything else counts as metres.
        return code >= 1 && code <= 4 ? metres[static_cast<std::size_t>(code)] : 1.0;
    };
    // With MMTONS selected, code 4 gives 0.0254 / 0.001 = 25.4, the millimetres in an inch. The
    // range check in at also keeps the 0.0 entry from becoming the divisor.
    return at(lengthCode) / at(codes.lengthUnit);
}

UnitSystem::~UnitSystem() = default;

ParseResult UnitSystem::parse() {
    resetErrorPosition();
    if (bodyLines_.size() > 1) {
        setErrorLine(2);
        clearLines();
        return {kError, "Too many unit systems defined"};
    }
    const std::vector<std::string> fields = splitFields(trimWhitespace(bodyLines_.front()));
    // A line without fields selects SI; fields after the second are ignored.
    const std::string systemName = fields.empty() ? std::string("SI") : fields[0];
    const std::string temperature = fields.size() < 2 ? std::string() : fields[1];
    if (!definition_.hasSystem(systemName)) {
        setErrorLine(1);
        setErrorColumn(1);
        clearLines();
        return {kError, "Unknown unit system: " + systemName};
    }
    if (!temperature.empty() && !definition_.hasTemperature(temperature)) {
        setErrorLine(1);
        // The error column counts fields, not characters: 1 is the system name and 2 the
        // temperature.
        setErrorColumn(2);
        clearLines();
        return {kError, "Unknown temperature unit: " + temperature};
    }
    definition_ = UnitSystemDefinition(systemName, temperature);
    clearLines();
    return parse_ok();
}

} // namespace tervane::input_parser
