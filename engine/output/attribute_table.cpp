/*
 * Turns numeric attribute indices into display texts in two table steps. The constructor copies
 * the fixed texts into the strings the object owns, and a lookup then translates an index through
 * the index table into an entry position and returns the string held there. Indices and entry
 * positions are two separate numberings: index 0 leads to position 15, "Stress XX". Both fixed
 * tables are sized by constants from the header, so a new text or index means changing the table
 * and its constant together.
 */
#include "output/attribute_table.hpp"

#include <string_view>

namespace trv_output {

namespace {

// Display texts by entry position.
const std::array<std::string_view, kAttributeEntryCount> kEntryTexts = {{
    "Unknown",                            // 0
    "Contact penetration",                // 1
    "",                                   // 2
    "",                                   // 3
    "Friction energy",                    // 4
    "Thickness reduction",                // 5
    "Thickness",                          // 6
    "Blast impulse intensity",            // 7
    "SPH impulse intensity",              // 8
    "Blast and SPH impulse intensity",    // 9
    "",                                   // 10
    "Added mass (%)",                     // 11
    "Structure",                          // 12
    "Effective strain rate",              // 13
    "Stress",                             // 14
    "Stress XX",                          // 15
    "Stress YY",                          // 16
    "Stress ZZ",                          // 17
    "Stress XY",                          // 18
    "Stress YZ",                          // 19
    "Stress ZX",                          // 20
    "Back Stress",                        // 21
    "Backstress XX",                      // 22
    "Backstress YY",                      // 23
    "Backstress ZZ",                      // 24
    "Backstress XY",                      // 25
    "Backstress YZ",                      // 26
    "Backstress ZX",                      // 27
    "Strain",                             // 28
    "Strain XX",                          // 29
    "Strain YY",                          // 30
    "Strain ZZ",                          // 31
    "Strain XY",                          // 32
    "Strain YZ",                          // 33
    "Strain ZX",                          // 34
    "Coordinate",                         // 35
    "Coordinate X",                       // 36
    "Coordinate Y",                       // 37
    "Coordinate Z",                       // 38
    "Coordinate Magnitude",               // 39
    "",                                   // 40
    "Displacement X",                     // 41
    "Displacement Y",                     // 42
    "Displacement Z",                     // 43
    "Displacement Magnitude",             // 44
    "Velocity",                           // 45
    "Velocity X",                         // 46
    "Velocity Y",                         // 47
    "Velocity Z",                         // 48
    "Velocity Magnitude",                 // 49
    "Acceleration",                       // 50
    "Acceleration X",                     // 51
    "Acceleration Y",                     // 52
    "Acceleration Z",                     // 53
    "Acceleration Magnitude",             // 54
    "Contact force",                      // 55
    "Contact force X",                    // 56
    "Contact force Y",                    // 57
    "Contact force Z",                    // 58
    "Contact force Magnitude",            // 59
    "Damage",                             // 60
    "Density",                            // 61
    "Effective plastic strain",           // 62
    "SPH mass",                           // 63
    "SPH pressure",                       // 64
    "SPH density",                        // 65
    "SPH free surface",                   // 66
    "SPH smoothing length",               // 67
    "SPH effective plastic strain",       // 68
    "SPH effective stress",               // 69
    "SPH Stress XX",                      // 70
    "SPH Stress YY",                      // 71
    "SPH Stress ZZ",                      // 72
    "SPH Stress XY",                      // 73
    "SPH Stress YZ",                      // 74
    "SPH Stress ZX",                      // 75
    "SPH state",                          // 76
    "Volumetric strain",                  // 77
    "Temperature",                        // 78
    "Bulking pressure",                   // 79
    "Creep strain",                       // 80
    "Pressure",                           // 81
    "Effective stress (signed)",          // 82
    "Effective stress",                   // 83
    "First principal stress",             // 84
    "Second principal stress",            // 85
    "Third principal stress",             // 86
    "First deviatoric principal stress",  // 87
    "Second deviatoric principal stress", // 88
    "Third deviatoric principal stress",  // 89
    "Max shear stress",                   // 90
    "Stress triaxiality ratio",           // 91
    "Normalized lode angle",              // 92
    "Lode angle",                         // 93
    "Generic scalar",                     // 94
    "Generic node scalar",                // 95
    "Generic vector X",                   // 96
    "Generic vector Y",                   // 97
    "Generic vector Z",                   // 98
    "Generic vector magnitude",           // 99
    "Burn fraction",                      // 100
    "Component thickness",                // 101
    "Geometric inelastic strain",         // 102
    "Effective geometric strain",         // 103
    "Erosion flow velocity",              // 104
    "First principal strain",             // 105
    "Second principal strain",            // 106
    "Third principal strain",             // 107
}};

// Entry position selected by each attribute index; 0 ("Unknown") where the index selects none.
constexpr std::array<std::int16_t, kAttributeIndexCount> kIndexEntries = {{
    15, 16, 17, 18, 19, 20, 29, 30, 31, 32, 33, 34, 22, 23, 24, 25,  26, 27, 36, 37, 38, 41, 42,
    43, 44, 46, 47, 48, 49, 51, 52, 53, 54, 0,  0,  0,  0,  0,  0,   0,  0,  81, 83, 84, 85, 86,
    87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 0,  77, 103, 0,  56, 57, 58, 59,
}};

} // namespace

// Fills the object's strings once, so that later lookups can hand out std::string values and
// references without building them from the fixed texts each time. Positions with an empty text
// become empty strings and keep their place, because the position itself is the key that the enum
// and the index table use.
OutputAttributeTable::OutputAttributeTable() {
    // The loop bound comes from the member array, and the text table is declared with the same
    // constant, so i stays inside both. If that constant grew without new texts, the added
    // positions would hold empty strings; if it shrank, the text list would no longer compile.
    for (std::size_t i = 0; i < entries_.size(); ++i)
        entries_[i] = std::string(kEntryTexts[i]);
}

// Returns a copy, so the caller's string does not depend on the table's lifetime. The method does
// not fail: an index outside the range and an index that selects nothing both give the text at
// position 0.
std::string OutputAttributeTable::attributeName(std::int32_t index) const {
    // The range test comes before the conversion to an unsigned subscript, since a negative index
    // would otherwise become a huge one. Index 66 is the last one looked up; -1 and 67 both give
    // "Unknown".
    if (index < 0 || index >= kAttributeIndexCount) return entries_[0];
    // The inner lookup gives the entry position and the outer one the text. Index 21 gives 41,
    // "Displacement X"; index 60 gives 77, "Volumetric strain"; index 33 gives 0 and so "Unknown".
    // Each position stored in the index table must stay below the entry count, as the outer
    // subscript is not checked.
    return entries_[static_cast<std::size_t>(kIndexEntries[static_cast<std::size_t>(index)])];
}

} // namespace trv_output
