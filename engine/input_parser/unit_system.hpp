#pragma once
// The unit system of the model as the newer parser knows it: a name out of twelve, the four
// unit codes of that system and the temperature text given with it. The parser itself uses only
// the length code, to scale lengths written inside convert blocks.

#include "input_parser/command.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tervane::input_parser {

struct UnitCodes {
    std::int32_t lengthUnit = 1;      // 1 m, 2 mm, 3 cm, 4 in
    std::int32_t massUnit = 1;        // 1 kg, 2 g, 3 mg, 4 tonne, 5 slinch
    std::int32_t timeUnit = 1;        // 1 s, 2 ms, 3 microsecond
    std::int32_t temperatureUnit = 1; // 1 Kelvin, 2 Celsius, 3 Fahrenheit
    bool operator==(const UnitCodes&) const = default;
};

class UnitSystemDefinition {
  public:
    UnitSystemDefinition();
    // Selected by name (any case); an unknown name leaves SI with "Kelvin".
    UnitSystemDefinition(const std::string& systemName, const std::string& temperature);

    bool hasSystem(const std::string& name) const;
    bool hasTemperature(const std::string& text) const;
    // Converts a length in the unit of the given code into this system's length unit.
    double lengthFactor(std::int32_t lengthCode) const;

    UnitCodes codes;
    std::string name = "SI";
    std::string temperatureName = "Kelvin";
    std::unordered_set<std::string> temperatureLetters;
    std::unordered_map<std::string, UnitCodes> namedSystems;
};

// UNIT_SYSTEM: one line naming the system and, optionally, a temperature unit.
class UnitSystem final : public Command {
  public:
    using Command::Command;
    ~UnitSystem() override;
    ParseResult parse() override;
    UnitSystemDefinition definition() const { return definition_; }

  private:
    UnitSystemDefinition definition_;
};

} // namespace tervane::input_parser
