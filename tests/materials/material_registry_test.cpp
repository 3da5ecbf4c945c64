// The material registry against the rows the engine had per type before the models became
// descriptors: every table generated from it (type table, dispatch, initialisation, command
// names, sub-type words, unit tags, echo blocks, curve references, history channels, parameter
// steps) keeps every type's row, and each built model's named history positions are the ones
// the type table gives other features.

#include "materials/material_registry.hpp"

#include "core/material_type_facts.hpp"
#include "core/message_catalogue.hpp"
#include "core/unit_tags.hpp"
#include "input/keyword_table.hpp"
#include "materials/mat_elastic.hpp"
#include "materials/mat_explosive_hvrb.hpp"
#include "materials/mat_jc.hpp"
#include "materials/stress_update.hpp"
#include "model/material_type_table.hpp"
#include "output/history_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tervane;
using W = StiffnessSource;

// The expected dispatch settings of one type. A type without such a row is compared with an
// all-default one, so leaving a row out is itself a statement about the type.
struct DispatchRow {
    std::int32_t type;
    Failure failure;
    // Both are bit masks over the words G, K, Q and D. In the rows below, nonzero is either 0 or
    // equal to words.
    unsigned words, nonzero;
    bool q_from_word3, d_one, eos;
};

// The expected initialisation of one type. Here a missing row means that the descriptor may have
// no initialisation at all.
struct InitRow {
    std::int32_t type;
    bool routine, required;
    // The position in these arrays is the word and the entry is where its value comes from, before
    // and after the initialisation has run. kKeep marks a word that is not set at that point.
    std::array<W, 2> before;
    std::array<W, 3> after;
    std::int32_t zeroed;
    bool once_per_element;
};

// The text side of one type. An empty command means that the keyword table must have no name for
// it, even if the type has a sub-type word, as type 49 has.
struct NameRow {
    std::int32_t type;
    std::string_view command, words, field_tags, history_tags, type_name;
    // Only the numbers of echo lines and curve references are recorded, so a changed line text is
    // not noticed by this table.
    std::size_t lines, references;
};

constexpr Failure kNone = Failure::None, kCount = Failure::Count, kFlag = Failure::Flag;
// Masks for the combinations that recur in the dispatch rows. kAll is used for the user types 10
// to 19, which may supply each of the four words.
constexpr unsigned kGK = kWordG | kWordK, kKD = kWordK | kWordD;
constexpr unsigned kAll = kWordG | kWordK | kWordQ | kWordD;
// Named arrays for the sources that recur in the initialisation rows; rarer combinations are
// written out in the row itself.
constexpr std::array<W, 2> kBeforeGK{W::kG, W::kK};
constexpr std::array<W, 2> kBeforeNone{W::kKeep, W::kKeep};
constexpr std::array<W, 3> kAfterNone{W::kKeep, W::kKeep, W::kKeep};
constexpr std::array<W, 3> kAfterGKO{W::kG, W::kK, W::kO1};
constexpr std::array<W, 3> kAfterGK0{W::kG, W::kK, W::kZero};
constexpr std::array<W, 3> kAfterO12{W::kO1, W::kO2, W::kKeep};
constexpr std::array<W, 3> kAfterO123{W::kO1, W::kO2, W::kO3};
// Unqualified copies of the enumerators, so that a row can write std::array{kKeep, kO1, kO2} and
// have the element type and size deduced.
constexpr W kKeep = W::kKeep, kZero = W::kZero, kG = W::kG, kK = W::kK, kO1 = W::kO1, kO2 = W::kO2;

// clang-format off
// type, history count, damage, effective plastic strain, temperature
constexpr std::int32_t kMainRows[][5] = {
    {1, 10, 8, 0, 7}, {2, 8, 4, 1, 3}, {3, 31, 3, 1, 2}, {4, 1, 0, 0, 1}, {5, 8, 0, 0, 0},
    {6, 27, 15, 1, 17}, {7, 5, 5, 0, 0}, {8, 3, 0, 0, 1}, {9, 20, 20, 0, 0}, {20, 6, 4, 1, 0},
    {21, 8, 2, 1, 0}, {22, 10, 9, 0, 0}, {23, 60, 0, 0, 0}, {24, 16, 5, 1, 4}, {25, 12, 0, 0, 0},
    {26, 11, 1, 0, 0}, {27, 5, 5, 1, 0}, {28, 69, 0, 0, 62}, {29, 22, 18, 17, 19},
    {30, 12, 0, 0, 0}, {31, 6, 6, 1, 0}, {32, 20, 2, 1, 4}, {33, 30, 3, 1, 0}, {34, 19, 8, 10, 0},
    {35, 3, 2, 1, 3}, {36, 39, 0, 0, 0}, {37, 39, 0, 0, 0}, {38, 0, 0, 0, 0}, {39, 7, 6, 0, 1},
    {40, 12, 2, 5, 0}, {41, 6, 4, 1, 3}, {42, 2, 0, 0, 0}, {43, 17, 12, 0, 0}, {44, 38, 3, 0, 0},
    {45, 18, 10, 0, 0}, {46, 15, 0, 1, 0}, {47, 15, 1, 0, 0}, {48, 28, 0, 21, 5},
    {49, 10, 0, 0, 0}, {50, 25, 5, 1, 2}, {51, 19, 8, 10, 0}, {52, 20, 3, 1, 2}, {53, 13, 6, 1, 0},
    {54, 10, 4, 1, 3}, {55, 14, 6, 1, 0}, {56, 19, 4, 1, 3}, {57, 8, 4, 1, 3}, {58, 0, 0, 0, 0},
    {59, 6, 5, 1, 0}, {60, 21, 8, 10, 0}, {61, 23, 8, 10, 0}, {62, 66, 1, 0, 2}, {63, 15, 2, 5, 0},
    {64, 30, 11, 9, 10}, {65, 20, 11, 0, 0}, {66, 20, 0, 2, 1}, {67, 10, 0, 0, 0},
    {68, 20, 10, 1, 0}, {69, 24, 8, 10, 0}, {70, 6, 0, 0, 1}, {71, 17, 1, 0, 17}, {72, 18, 4, 0, 0},
    {73, 6, 3, 1, 0},
};
// type, crack damage where it is not the damage index
constexpr std::int32_t kCrackRows[][2] = {
    {1, 9}, {9, 7}, {21, 4}, {23, 10}, {31, 5}, {34, 3}, {36, 10}, {37, 10}, {41, 6}, {51, 3},
    {53, 5}, {54, 6}, {55, 5}, {60, 3}, {61, 3}, {64, 15}, {69, 3},
};
// type, damage override, damage property 1 and 2, material direction, plastic strain rate,
// flow stress, initial damage, extra
constexpr std::int32_t kFurtherRows[][9] = {
    {1, 8, 8, 9, 0, 0, 0, 0, 0}, {2, 0, 4, 5, 0, 2, 7, 6, 0}, {3, 0, 3, 4, 16, 7, 8, 25, 0},
    {6, 0, 15, 16, 19, 0, 0, 0, 0}, {9, 0, 0, 0, 11, 0, 0, 0, 0}, {24, 0, 5, 6, 0, 16, 13, 0, 0},
    {26, 0, 0, 0, 2, 0, 0, 0, 0}, {27, 0, 0, 0, 0, 0, 4, 0, 0}, {29, 0, 0, 0, 0, 2, 22, 4, 0},
    {30, 0, 0, 0, 1, 0, 0, 0, 0}, {31, 3, 0, 0, 0, 0, 0, 0, 0}, {32, 0, 0, 0, 0, 0, 0, 7, 0},
    {33, 0, 3, 4, 5, 0, 20, 2, 0}, {34, 6, 0, 0, 0, 7, 19, 0, 0}, {36, 0, 0, 0, 1, 0, 0, 0, 0},
    {37, 0, 0, 0, 1, 0, 0, 0, 0}, {39, 0, 6, 7, 0, 0, 0, 0, 0}, {41, 0, 4, 5, 0, 0, 2, 0, 0},
    {43, 0, 0, 0, 1, 0, 0, 0, 0}, {44, 0, 0, 0, 17, 0, 0, 0, 0}, {48, 0, 0, 0, 0, 0, 20, 0, 0},
    {49, 0, 0, 0, 0, 0, 4, 0, 0}, {50, 3, 3, 4, 0, 0, 6, 0, 0}, {51, 6, 0, 0, 0, 7, 19, 0, 0},
    {53, 3, 0, 0, 0, 0, 0, 0, 13}, {54, 0, 4, 5, 0, 0, 0, 0, 0}, {55, 3, 0, 0, 0, 0, 0, 0, 0},
    {56, 0, 4, 5, 0, 0, 6, 0, 0}, {57, 0, 4, 5, 0, 0, 7, 0, 0}, {60, 0, 0, 0, 0, 0, 19, 0, 0},
    {61, 0, 0, 0, 0, 7, 13, 0, 0}, {64, 14, 11, 12, 0, 0, 0, 0, 0}, {69, 0, 0, 0, 0, 7, 13, 0, 0},
};
// type, failure, words, words only when not 0, q from word 3, d starts at 1, equation of state
constexpr DispatchRow kDispatchRows[] = {
    {1, kCount, kWordG | kWordK | kWordD, 0, false, false, false},
    {2, kCount, 0, 0, false, false, true}, {3, kCount, 0, 0, false, false, true},
    {6, kCount, 0, 0, false, false, false}, {7, kNone, 0, 0, false, false, false},
    {8, kNone, 0, 0, true, false, true}, {9, kFlag, kWordD, 0, false, false, false},
    {10, kCount, kAll, kAll, false, false, true}, {11, kCount, kAll, kAll, false, false, true},
    {12, kCount, kAll, kAll, false, false, true}, {13, kCount, kAll, kAll, false, false, true},
    {14, kCount, kAll, kAll, false, false, true}, {15, kCount, kAll, kAll, false, false, true},
    {16, kCount, kAll, kAll, false, false, true}, {17, kCount, kAll, kAll, false, false, true},
    {18, kCount, kAll, kAll, false, false, true}, {19, kCount, kAll, kAll, false, false, true},
    {20, kFlag, kWordK, 0, false, false, false}, {21, kFlag, kWordK, 0, false, false, false},
    {22, kCount, 0, 0, false, false, false}, {24, kNone, kGK, 0, false, false, false},
    {25, kCount, 0, 0, false, false, false}, {26, kCount, 0, 0, false, false, false},
    {27, kNone, 0, 0, false, false, false}, {28, kNone, kWordD, 0, false, true, false},
    {29, kCount, 0, 0, false, false, false}, {30, kNone, kGK, kGK, false, false, false},
    {31, kNone, kWordK, kWordK, false, false, false},
    {32, kCount, kWordG | kWordQ | kWordD, 0, false, false, false},
    {33, kFlag, 0, 0, false, false, false}, {34, kNone, kKD, 0, false, false, false},
    {35, kCount, kGK, 0, false, false, false}, {39, kCount, 0, 0, false, false, false},
    {40, kCount, kWordD, 0, false, false, false}, {41, kCount, 0, 0, false, false, true},
    {42, kNone, 0, 0, false, false, false}, {43, kNone, 0, 0, false, false, false},
    {44, kCount, 0, 0, false, false, false}, {45, kNone, kWordD, 0, false, false, false},
    {46, kNone, kWordK, 0, false, false, false}, {47, kNone, kWordD, 0, false, true, false},
    {48, kNone, kGK, 0, false, false, false}, {49, kNone, kGK, 0, false, false, false},
    {50, kCount, kWordQ | kWordD, 0, false, false, true}, {51, kNone, kKD, 0, false, false, false},
    {52, kCount, 0, 0, false, false, false}, {53, kNone, kKD, 0, false, false, false},
    {54, kCount, 0, 0, false, false, true}, {55, kNone, kKD, 0, false, false, false},
    {56, kCount, 0, 0, false, false, false}, {57, kCount, kWordG, 0, true, false, true},
    {59, kNone, kWordK, 0, false, false, false}, {60, kNone, kKD, 0, false, false, false},
    {61, kFlag, kKD, 0, false, false, false}, {62, kCount, kWordG | kWordD, 0, true, true, true},
    {63, kCount, 0, 0, true, false, true}, {64, kCount, kWordK, 0, false, false, false},
    {65, kCount, 0, 0, false, false, false}, {66, kCount, 0, 0, false, false, false},
    {67, kCount, kWordD, 0, false, false, false}, {68, kCount, kWordK, 0, false, false, true},
    {69, kNone, kKD, 0, false, false, false}, {70, kCount, 0, 0, false, false, false},
    {71, kCount, kWordK, 0, false, false, false}, {72, kNone, kWordK, 0, false, false, false},
    {73, kNone, kWordK, 0, false, false, false},
};
// type, has a routine, required, words before, words after, outputs zeroed, once per element
constexpr InitRow kInitRows[] = {
    {1, true, true, kBeforeNone, kAfterGKO, 0, false},
    {2, true, true, kBeforeGK, kAfterNone, 0, false},
    {3, false, true, kBeforeGK, kAfterNone, 0, false},
    {5, false, false, kBeforeGK, kAfterNone, 0, false},
    {6, false, true, kBeforeGK, kAfterNone, 0, false},
    {7, false, true, kBeforeGK, kAfterNone, 0, false},
    {8, false, true, kBeforeGK, kAfterNone, 0, false},
    {9, false, true, kBeforeGK, std::array{kKeep, kO1, kO2}, 0, false},
    // User materials 1 to 8: the library's initialisation, through the host.
    {10, true, true, kBeforeNone, kAfterNone, 0, false},
    {11, true, true, kBeforeNone, kAfterNone, 0, false},
    {12, true, true, kBeforeNone, kAfterNone, 0, false},
    {13, true, true, kBeforeNone, kAfterNone, 0, false},
    {14, true, true, kBeforeNone, kAfterNone, 0, false},
    {15, true, true, kBeforeNone, kAfterNone, 0, false},
    {16, true, true, kBeforeNone, kAfterNone, 0, false},
    {17, true, true, kBeforeNone, kAfterNone, 0, false},
    {20, false, true, kBeforeGK, kAfterNone, 0, false},
    {21, false, true, kBeforeGK, kAfterNone, 0, false},
    {22, false, true, kBeforeGK, kAfterNone, 0, false},
    {24, false, true, kBeforeGK, kAfterNone, 0, false},
    {25, false, true, kBeforeNone, kAfterNone, 0, false},
    {26, false, true, kBeforeGK, std::array{kKeep, kKeep, kO1}, 0, false},
    {27, false, true, kBeforeNone, kAfterO12, 0, false},
    {28, false, true, kBeforeNone, kAfterGKO, 0, false},
    {29, true, true, std::array{kZero, kZero}, kAfterNone, 0, false},
    {30, false, true, kBeforeGK, kAfterNone, 0, false},
    {31, false, true, kBeforeGK, kAfterNone, 0, false},
    {32, false, true, kBeforeGK, kAfterNone, 0, false},
    {33, false, true, kBeforeGK, kAfterNone, 0, false},
    {34, false, true, kBeforeNone, kAfterGKO, 0, false},
    {35, false, true, kBeforeNone, kAfterO12, 0, true},
    {40, false, true, kBeforeNone, kAfterO123, 2, false},
    {41, false, true, kBeforeNone, kAfterO12, 2, false},
    {42, false, true, kBeforeGK, kAfterNone, 0, false},
    {43, false, true, kBeforeNone, kAfterO12, 2, false},
    {44, false, true, kBeforeNone, kAfterO123, 2, false},
    {45, false, true, kBeforeNone, kAfterO123, 3, false},
    {46, false, true, kBeforeNone, kAfterO12, 2, false},
    {47, false, true, kBeforeNone, kAfterO123, 2, false},
    {48, false, true, kBeforeNone, kAfterO12, 2, false},
    {49, false, true, kBeforeNone, kAfterO12, 2, false},
    {50, false, true, std::array{W::kGPlus22, kK}, kAfterNone, 0, false},
    {51, false, true, kBeforeNone, kAfterGKO, 0, false},
    {52, false, true, kBeforeNone, kAfterGK0, 0, false},
    {53, false, true, kBeforeNone, kAfterGKO, 0, false},
    {54, false, true, kBeforeNone, kAfterO12, 2, false},
    {55, false, true, kBeforeNone, kAfterGKO, 0, false},
    {56, false, true, kBeforeNone, kAfterO12, 2, false},
    {57, false, true, kBeforeGK, kAfterNone, 0, false},
    {59, false, true, kBeforeGK, kAfterNone, 0, false},
    {60, false, true, kBeforeNone, kAfterGKO, 0, false},
    {61, false, true, kBeforeNone, kAfterGKO, 0, false},
    {62, false, true, kBeforeNone, kAfterGKO, 0, false},
    {63, false, true, kBeforeNone, kAfterO12, 2, false},
    {64, false, true, kBeforeNone, kAfterO12, 2, false},
    {65, false, true, kBeforeNone, kAfterO12, 2, false},
    {66, false, true, kBeforeNone, kAfterGK0, 0, false},
    {67, false, true, kBeforeNone, kAfterO123, 2, false},
    {68, false, true, kBeforeGK, std::array{kKeep, kKeep, kO1}, 1, false},
    {69, false, true, kBeforeNone, kAfterGKO, 0, false},
    {70, false, true, kBeforeNone, kAfterGK0, 0, false},
    {71, false, true, kBeforeNone, kAfterGK0, 0, false},
    {72, false, true, kBeforeNone, kAfterGK0, 0, false},
    {73, false, true, kBeforeNone, std::array{kG, kK, kKeep}, 0, false},
};
// type, command name, sub-type words, field unit tags, history unit tags, "  Type" text,
// echo lines, curve references
constexpr NameRow kNameRows[] = {
    {1, "MAT_ELASTIC", "ELASTIC", "2:4 3:5 11:11 12:3", "1-6:12 7:8", "elastic", 9, 0},
    {2, "MAT_JC", "JC", "2:4 3:5 9:5 10:5 14:8 15:8 16:12 17:18", "2:12 3:8 6:5 7:5", "Johnson-Cook", 16, 0},
    {3, "MAT_METAL", "METAL", "2:4 3:5 13:12 15:8 16:8 20:5", "2:8 5-12:5 14:5 15:5 17:12", "metal", 18, 1},
    {4, "MAT_RIGID", "RIGID", "2:4", "1:8", "rigid", 1, 0},
    {5, "", "", "", "8-14:5 17:8", "", 0, 0},
    {6, "MAT_FORMING", "FORMING", "", "", "forming", 13, 1},
    {7, "MAT_GRANULAR", "GRANULAR", "", "", "granular", 9, 4},
    {8, "MAT_FLUID", "FLUID", "", "", "fluid", 5, 0},
    {9, "MAT_ORTHOTROPIC", "ORTHOTROPIC", "2:4 3:5 4:5 5:5 9:11 10:3 11-14:5 16:5", "1-6:12", "orthotropic elastic", 19, 0},
    {10, "MAT_USER_1", "USER_1", "", "", "user defined 1", 3, 0},
    {11, "MAT_USER_2", "USER_2", "", "", "user defined 2", 3, 0},
    {12, "MAT_USER_3", "USER_3", "", "", "user defined 3", 3, 0},
    {13, "MAT_USER_4", "USER_4", "", "", "user defined 4", 3, 0},
    {14, "MAT_USER_5", "USER_5", "", "", "user defined 5", 3, 0},
    {15, "MAT_USER_PYTHON_1", "USER_6", "", "", "user defined 6", 3, 0},
    {16, "MAT_USER_PYTHON_2", "USER_7", "", "", "user defined 7", 3, 0},
    {17, "MAT_USER_PYTHON_3", "USER_8", "", "", "user defined 8", 3, 0},
    {18, "MAT_USER_PYTHON_4", "USER_PTX", "", "", "user defined 9", 3, 0},
    {19, "MAT_USER_PYTHON_5", "OBJECT_PTX", "", "", "user defined 10", 3, 0},
    {20, "MAT_JH_CERAMIC", "JH_CERAMIC", "2:4 3:5 14:12 15:5 17:5 18:5 22-24:5", "2:5 3:5", "Johnson-Holmquist ceramic", 22, 0},
    {21, "MAT_HJC_CONCRETE", "HJC_CONCRETE JHC_CONCRETE", "2:4 3:5 13:5 14:5 15:12 18:5 20:5 24-26:5", "", "Holmquist-Johnson-Cook concrete", 23, 1},
    {22, "MAT_FOAM", "FOAM", "2:4 3:5 10:5", "1-6:5", "foam", 6, 1},
    {23, "MAT_COMPOSITE_DAMAGE", "COMPOSITE_DAMAGE", "", "", "composite damage", 46, 0},
    {24, "MAT_CREEP", "CREEP", "2:4 3:5 9:5 10:5 13-15:5", "3:5 4:8", "creep", 19, 9},
    {25, "MAT_ORTHOTROPIC_2", "ORTHOTROPIC_2", "", "", "orthotropic for fiber composites", 17, 0},
    {26, "MAT_MULTILAYER_ORTHOTROPIC", "MULTILAYER_ORTHOTROPIC", "2:4 3:5 4:5 5:5 9-11:5 25:11", "", "multi-layer orthotropic", 20, 0},
    {27, "MAT_GRANULAR_CAP", "GRANULAR_CAP", "2:4 3:5 13:5", "", "granular with cap", 12, 4},
    {28, "MAT_MOONEY_RIVLIN", "MOONEY_RIVLIN", "2:4 3:5 9:5 10:5 11:11 12:3 13:11 14:3 15:11 16:3 17:11 18:3", "", "Mooney-Rivlin", 12, 0},
    {29, "MAT_JC_FIELD", "JC_FIELD", "2:4 3:5 9:5 10:5 14:8 15:8 16:12 17:18 19:5", "", "Johnson-Cook (field version)", 33, 0},
    {30, "MAT_TISSUE_DISPERSED", "TISSUE_DISPERSED", "", "", "tissue dispersed", 13, 0},
    {31, "MAT_CERAMIC", "CERAMIC", "2:4 3:5 9:5 11:5 14:14 15:3 17-19:5", "", "ceramic", 17, 0},
    {32, "MAT_VISCO_PLASTIC", "VISCO_PLASTIC", "2:4 3:5 9:5 10:5 12:5 15:12 19:8 20:8", "", "visco-plastic", 15, 1},
    {33, "MAT_FORMING_R", "FORMING_R", "2:4 3:5", "2:5 14-19:5", "forming with R-values", 16, 5},
    {34, "MAT_CONCRETE_2017", "CONCRETE_2017", "2:4 3:5 9-12:5 15-17:5 18:12 19:5 20:12 21:11 22:3 24:5", "7:12 11:5 12:2", "concrete legacy", 21, 0},
    {35, "MAT_CABLE", "CABLE", "2:4 3:5 9:5 10:5", "", "cable", 5, 0},
    {36, "MAT_COMPOSITE", "COMPOSITE", "", "", "composite", 33, 0},
    {37, "MAT_COMPOSITE_WOVEN", "COMPOSITE_WOVEN", "", "", "woven composite", 33, 0},
    {38, "MAT_REBAR", "REBAR RHUBARB", "2:4 3:5 11:12 12:5 13:5", "", "rebar", 9, 2},
    {39, "MAT_POWDER_BURN", "POWDER_BURN", "", "", "powder burn", 23, 3},
    {40, "MAT_BERGSTROM_BOYCE", "BERGSTROM_BOYCE", "2:4 3:5 9:5 14:12 17-19:5 21:3 23:5 25:5 28:5", "", "Bergstrom-Boyce (legacy)", 23, 0},
    {41, "MAT_ZA", "ZA", "2:4 3:5 9:5 10:14 11:2 12:5 14:5 15:5 21:12", "", "Zerilli-Armstrong", 17, 2},
    {42, "MAT_HOEK_BROWN", "HOEK_BROWN", "2:4 3:5 9:5", "", "Hoek-Brown", 9, 0},
    {43, "MAT_HYBRIX", "HYBRIX", "", "", "Hybrix", 11, 0},
    {44, "MAT_FABRIC", "FABRIC", "2:4 3:5 9:5 14:5 15:5 25:11 28:12 29:5", "", "fabric", 23, 0},
    {45, "MAT_VISCOUS_FOAM", "VISCOUS_FOAM", "2:4 3:5 12:3 13:5 16:5 17:5", "", "viscous foam", 9, 2},
    {46, "MAT_LEE_TARVER", "LEE_TARVER", "2:4 3:5 9:5 10:5 12:5 13:5 17:5 18:5 22:5 23:5 31:12 38:12 39:12 40:2", "", "Lee-Tarver", 33, 0},
    {47, "MAT_GLASS", "GLASS", "", "", "glass", 9, 0},
    {48, "MAT_TRIP", "TRIP", "", "", "TRIP", 29, 3},
    {49, "", "MCC", "", "", "modified Cam clay", 8, 0},
    {50, "MAT_HSS", "HSS", "2:4 3:5 9:5 10:5 12:11 13:3 17:12 21:8", "", "HSS", 26, 6},
    {51, "MAT_CONCRETE_2018", "CONCRETE_2018", "2:4 3:5 9-12:5 15-17:5 21:11 22:3 25:14 26:12", "", "concrete 2018", 24, 0},
    {52, "", "ULVMARK", "", "", "Ulvmark", 35, 3},
    {53, "MAT_MM_CERAMIC", "MMC MM_CERAMIC", "2:4 3:5 9-12:5 17:5 21:12 23:11 24:3", "", "MM ceramic", 21, 0},
    {54, "MAT_HOT_FORMING", "HOT_FORMING_LEGACY", "2:4 3:5 9:5 10:14 11:2 12:5 14:5 15:5 21:12", "", "hot forming (legacy)", 26, 2},
    {55, "MAT_MM_VEL_CERAMIC", "MMC_VEL MM_VEL_CERAMIC", "", "", "MM-Vel ceramic", 30, 1},
    {56, "", "HOT_FORMING", "", "", "hot forming", 39, 2},
    {57, "MAT_SG", "STEINBERG_GUINAN SG", "2:4 3:5 4:5 8:5 9:5 14:5 16:8 17:8", "", "Steinberg-Guinan", 19, 0},
    {58, "", "RHT", "", "", "", 0, 0},
    {59, "", "MHJC", "", "", "MHJC concrete", 19, 0},
    {60, "MAT_CONCRETE", "CONCRETE_2021", "2:4 3:5 9-12:5 15:5 16:5 21:5 23:5 24:5 29:13 30:13", "", "concrete", 30, 0},
    {61, "MAT_MM_CONCRETE", "MM_CONCRETE", "2:4 3:5 9:5 10:5 12:5 13:5 30-32:5 34:13 35:2", "", "MM concrete", 36, 3},
    {62, "MAT_YEOH", "YEOH", "2:4 3:5 9-11:5 13:5 15:5 17:11 18:3 19:11 20:3 21:11 22:3 23:11 24:3", "", "Yeoh", 29, 0},
    {63, "MAT_BB", "BERGSTROM_BOYCE_CLASSIC BB", "2:4 3:5 9:5 12:5 17:5 18:5 22:5 25:5", "", "Bergstrom-Boyce", 18, 1},
    {64, "MAT_ZENNO", "FUNCTION_HYPO ZENNO", "", "", "Zenno", 36, 18},
    {65, "MAT_FUNCTION_HYPER", "FUNCTION_HYPER", "", "", "function hyper", 2, 1},
    {66, "MAT_BATTERY", "BATTERY", "", "", "battery", 10, 1},
    {67, "MAT_FABRIC_ISOTROPIC", "FABRIC_ISOTROPIC", "", "", "fabric isotropic", 8, 0},
    {68, "MAT_EXPLOSIVE_INITIATION", "EXPLOSIVE_INITIATION", "2:4 3:5 9:5 11:5 12:5 15:5 18:5 19:3 22:5 23:3 25:2", "", "explosive initiation", 25, 0},
    {69, "MAT_CONCRETE_INTERNAL", "CONCRETE_INTERNAL", "2:4 3:5 9:5 10:5 12:5 13:5 30-32:5 34:13 35:2", "", "concrete internal", 34, 3},
    {70, "MAT_POWDER_BURN_POROUS", "POWDER_BURN_POROUS", "", "", "powder burn porous", 17, 2},
    {71, "MAT_EXPLOSIVE_JWL", "EXPLOSIVE_JWL", "2:4 3:5 9:5 10:5 17:5 18:5 22:5 23:7 24:3", "", "explosive JWL", 21, 0},
    {72, "MAT_EXPLOSIVE_HVRB", "EXPLOSIVE_HVRB", "", "", "explosive HVRB", 23, 0},
    {73, "MAT_CERAMIC_ICOCE", "CERAMIC_ICOCE", "2:4 3:5 9-14:5 16:3 18:12 21:16", "", "ceramic ICOCE", 16, 0},
};
// type, channel, index (from 0)
constexpr std::int32_t kChannelRows[][3] = {
    {1, 3, 6}, {1, 4, 7}, {1, 28, 8}, {2, 1, 0}, {2, 3, 2}, {2, 4, 3}, {2, 10, 6}, {2, 28, 4},
    {2, 68, 3}, {3, 1, 0}, {3, 3, 1}, {3, 4, 2}, {3, 8, 14}, {3, 10, 7}, {3, 28, 3}, {3, 63, 27},
    {3, 66, 28}, {3, 68, 2}, {3, 76, 26}, {3, 89, 30}, {4, 3, 0}, {6, 1, 0}, {6, 3, 16},
    {6, 4, 14}, {6, 7, 7}, {7, 1, 0}, {7, 4, 4}, {7, 32, 1}, {9, 33, 6}, {9, 34, 7}, {9, 35, 8},
    {9, 36, 9}, {20, 1, 0}, {20, 4, 3}, {20, 5, 1}, {20, 32, 4}, {21, 1, 0}, {21, 4, 1},
    {21, 28, 3}, {21, 30, 7}, {21, 32, 4}, {21, 84, 5}, {21, 85, 6}, {22, 1, 7}, {22, 4, 8},
    {22, 28, 9}, {22, 68, 8}, {24, 1, 0}, {24, 3, 3}, {24, 4, 4}, {24, 6, 1}, {24, 10, 12},
    {24, 28, 5}, {24, 68, 4}, {26, 4, 0}, {27, 1, 0}, {27, 4, 4}, {27, 10, 3}, {27, 32, 1},
    {28, 3, 61}, {28, 54, 60}, {29, 1, 16}, {29, 3, 18}, {29, 4, 17}, {29, 10, 21}, {29, 11, 0},
    {29, 12, 1}, {29, 13, 2}, {29, 14, 3}, {29, 15, 4}, {29, 16, 5}, {29, 17, 6}, {29, 18, 7},
    {29, 19, 8}, {29, 20, 9}, {29, 21, 10}, {29, 22, 11}, {29, 23, 12}, {29, 24, 13}, {29, 25, 14},
    {29, 26, 15}, {29, 27, 20}, {31, 1, 0}, {31, 4, 5}, {31, 28, 4}, {31, 30, 3}, {31, 31, 2},
    {32, 1, 0}, {32, 3, 3}, {32, 4, 1}, {32, 28, 2}, {32, 68, 1}, {33, 1, 0}, {33, 4, 2},
    {33, 7, 13}, {33, 10, 19}, {33, 28, 3}, {33, 63, 20}, {33, 68, 2}, {34, 1, 9}, {34, 4, 7},
    {34, 10, 18}, {34, 28, 2}, {34, 30, 3}, {34, 31, 5}, {34, 32, 4}, {34, 38, 6}, {35, 1, 0},
    {35, 3, 2}, {35, 4, 1}, {39, 1, 4}, {39, 3, 0}, {39, 4, 5}, {39, 28, 6}, {39, 47, 2},
    {39, 68, 5}, {39, 70, 1}, {39, 72, 3}, {40, 1, 4}, {40, 39, 1}, {40, 40, 0}, {41, 1, 0},
    {41, 3, 2}, {41, 4, 3}, {41, 10, 1}, {41, 28, 4}, {41, 68, 3}, {42, 1, 0}, {42, 32, 1},
    {43, 4, 11}, {43, 40, 12}, {43, 41, 11}, {44, 1, 0}, {44, 42, 12}, {44, 43, 13}, {44, 44, 14},
    {44, 45, 15}, {44, 64, 2}, {44, 99, 34}, {44, 100, 35}, {44, 101, 36}, {44, 102, 37},
    {45, 4, 9}, {45, 32, 8}, {45, 63, 17}, {46, 1, 0}, {46, 32, 14}, {46, 46, 1}, {47, 4, 0},
    {47, 48, 7}, {47, 49, 12}, {48, 1, 20}, {48, 3, 4}, {48, 10, 19}, {48, 50, 7}, {48, 67, 23},
    {48, 69, 27}, {49, 1, 0}, {49, 2, 2}, {49, 10, 3}, {49, 51, 6}, {50, 1, 0}, {50, 3, 1},
    {50, 4, 4}, {50, 10, 5}, {50, 28, 3}, {50, 52, 6}, {50, 53, 7}, {50, 68, 2}, {50, 76, 22},
    {50, 89, 23}, {51, 1, 9}, {51, 4, 7}, {51, 10, 18}, {51, 28, 2}, {51, 30, 3}, {51, 31, 5},
    {51, 32, 4}, {51, 38, 6}, {52, 1, 0}, {52, 3, 1}, {52, 4, 2}, {52, 55, 4}, {52, 56, 5},
    {52, 57, 7}, {52, 58, 8}, {52, 59, 9}, {52, 60, 10}, {52, 62, 12}, {53, 1, 0}, {53, 4, 5},
    {53, 28, 4}, {53, 30, 3}, {53, 65, 1}, {54, 1, 0}, {54, 3, 2}, {54, 38, 6}, {54, 71, 7},
    {55, 1, 0}, {55, 4, 5}, {55, 28, 4}, {55, 30, 3}, {55, 31, 2}, {55, 65, 1}, {56, 1, 0},
    {56, 3, 2}, {56, 10, 5}, {56, 38, 6}, {56, 59, 12}, {56, 60, 13}, {56, 61, 14}, {56, 62, 11},
    {56, 73, 1}, {56, 74, 7}, {56, 75, 10}, {56, 77, 9}, {56, 78, 15}, {60, 1, 9}, {60, 4, 7},
    {60, 10, 18}, {60, 28, 2}, {60, 30, 3}, {60, 31, 5}, {60, 32, 4}, {60, 38, 6}, {61, 1, 9},
    {61, 4, 7}, {61, 10, 12}, {61, 28, 2}, {61, 30, 3}, {61, 32, 4}, {61, 38, 6}, {61, 88, 15},
    {62, 3, 1}, {62, 4, 0}, {62, 40, 3}, {62, 54, 4}, {63, 1, 4}, {63, 4, 1}, {63, 93, 2},
    {63, 94, 13}, {63, 95, 14}, {63, 96, 0}, {64, 1, 8}, {64, 3, 9}, {64, 4, 13}, {64, 28, 14},
    {64, 65, 15}, {64, 79, 0}, {64, 80, 1}, {64, 81, 2}, {64, 82, 3}, {64, 83, 4}, {64, 84, 5},
    {64, 85, 6}, {64, 86, 7}, {64, 87, 11}, {66, 1, 1}, {66, 3, 0}, {68, 1, 0}, {68, 46, 9},
    {68, 89, 2}, {68, 90, 6}, {69, 1, 9}, {69, 4, 7}, {69, 10, 12}, {69, 28, 2}, {69, 30, 3},
    {69, 32, 4}, {69, 38, 6}, {69, 88, 15}, {70, 1, 2}, {70, 3, 0}, {70, 4, 3}, {70, 28, 4},
    {70, 68, 3}, {70, 91, 1}, {71, 0, 2}, {71, 1, 0}, {71, 3, 16}, {71, 46, 3}, {71, 92, 4},
    {72, 1, 0}, {72, 46, 3}, {73, 1, 0}, {73, 4, 2}, {73, 97, 4}, {73, 98, 5},
};
// clang-format on

constexpr std::int32_t kTypes = 100;

// Gives the tests a reference they can read without a null check. A type that the registry does
// not know looks like a descriptor with default values, which lets the loops run up to type 100. A
// test that is about a type being absent has to call material_descriptor() itself.
const MaterialDescriptor& descriptor(std::int32_t t) {
    // Static, because the function returns a reference to it that must outlive the call.
    static constexpr MaterialDescriptor kNoRow{};
    const MaterialDescriptor* d = material_descriptor(t);
    return d != nullptr ? *d : kNoRow;
}

// Finds the row of a type by a linear search and returns a pointer into the table. The array size
// is deduced, so a table can grow without a change here. It needs rows with a type member; the
// plain integer tables have none and are searched in the tests.
template <class Row, std::size_t N> const Row* row_of(const Row (&rows)[N], std::int32_t t) {
    for (const Row& r : rows)
        if (r.type == t) return &r;
    // A null result is an answer, not an error: the dispatch check replaces it by a default row,
    // and the initialisation check takes it as no initialisation.
    return nullptr;
}

// The tags of one row string written as the unit-tag tables hold them.
void expand_tags(std::vector<std::int32_t>& table, std::int32_t row, std::int32_t width,
                 std::string_view tags) {
    // Each round takes one entry off the front, either field:tag or first-last:tag. For 1-6:12 7:8
    // the first round sets the fields 1 to 6 to 12 and the second sets field 7 to 8. An empty
    // string leaves the table as it is.
    while (!tags.empty()) {
        while (!tags.empty() && tags.front() == ' ')
            tags.remove_prefix(1);
        // Ends the loop if only blanks were left, before an attempt to read a number from nothing.
        if (tags.empty()) break;
        std::int32_t first = 0, last = 0, tag = 0;
        // from_chars() returns a pointer to the first character it did not use, here the hyphen or
        // the colon. The entries must be well formed: that character is read without a check for
        // the end of the string.
        auto r = std::from_chars(tags.data(), tags.data() + tags.size(), first);
        last = first;
        // For a single field there is no hyphen, and last keeps the value of first. After this
        // line r.ptr is at the colon in both cases.
        if (*r.ptr == '-') r = std::from_chars(r.ptr + 1, tags.data() + tags.size(), last);
        r = std::from_chars(r.ptr + 1, tags.data() + tags.size(), tag);
        // Drops what has been read, up to the end of the tag. What remains starts with a blank or
        // is empty.
        tags.remove_prefix(static_cast<std::size_t>(r.ptr - tags.data()));
        // The range includes both ends. Types and fields count from 1, so with a width of 200
        // field 2 of type 2 is entry (2 - 1) * 200 + 2 - 1 = 201.
        for (std::int32_t f = first; f <= last; ++f)
            table[static_cast<std::size_t>((row - 1) * width + f - 1)] = tag;
    }
}

// Rebuilds the columns expected for each type from the three integer tables and compares them with
// the generated table. Types without a row, including those from 74 to 100, have to show 0 in
// every column.
TEST(MaterialRegistry, TypeTableKeepsEveryRow) {
    // The table is global. Emptying it first makes sure that the entries checked come from the
    // call that follows and not from an earlier test.
    material_type_table_reset();
    material_type_tables();
    const MaterialTypeTable& table = material_type_table;
    for (std::int32_t t = 1; t <= kTypes; ++t) {
        // The zeros stand unless a row replaces them. For type 1 the row turns this into 10
        // histories, damage at 8, no plastic strain and temperature at 7.
        std::int32_t main[5] = {t, 0, 0, 0, 0};
        std::int32_t further[9] = {t};
        for (const auto& r : kMainRows)
            if (r[0] == t) std::copy(r, r + 5, main);
        for (const auto& r : kFurtherRows)
            if (r[0] == t) std::copy(r, r + 9, further);
        // Has to follow the search through the main rows, as the crack damage is the damage index
        // unless a row says otherwise: type 2 has 4 for both, type 1 has 8 and 9.
        std::int32_t crack = main[2];
        for (const auto& r : kCrackRows)
            if (r[0] == t) crack = r[1];
        // Reads the entry of one column for the current type, so that each check below names only
        // its column.
        const auto at = [t](const MaterialTypeTable::Column& c) {
            return material_type_entry(c, t);
        };
        EXPECT_EQ(at(table.history_count), main[1]) << t;
        EXPECT_EQ(at(table.damage), main[2]) << t;
        EXPECT_EQ(at(table.plastic_strain), main[3]) << t;
        EXPECT_EQ(at(table.temperature), main[4]) << t;
        EXPECT_EQ(at(table.crack_damage), crack) << t;
        // From here on the expected values come from the further rows, in the order of their
        // legend. For type 2 that is no override, increments at 4 and 5, no direction, rate at 2,
        // flow stress at 7 and initial damage at 6.
        EXPECT_EQ(at(table.damage_override), further[1]) << t;
        EXPECT_EQ(at(table.increment_1), further[2]) << t;
        EXPECT_EQ(at(table.increment_2), further[3]) << t;
        EXPECT_EQ(at(table.material_direction), further[4]) << t;
        EXPECT_EQ(at(table.plastic_strain_rate), further[5]) << t;
        EXPECT_EQ(at(table.flow_stress), further[6]) << t;
        EXPECT_EQ(at(table.initial_damage), further[7]) << t;
        EXPECT_EQ(at(table.extra), further[8]) << t;
    }
    // Empties the global table again, so that a later test does not find it filled.
    material_type_table_reset();
}

// Checks two halves of a descriptor with different rules for a missing row: the dispatch half must
// then have its defaults, the initialisation half must not exist.
TEST(MaterialRegistry, DispatchAndInitialisationKeepEveryRow) {
    for (std::int32_t t = 1; t <= kTypes; ++t) {
        const MaterialDescriptor& d = descriptor(t);
        // Applies to the types 4, 5, 23, 36 to 38 and 58, and to the numbers above 73. The seven
        // are also the types that the parameter test below lists as having no update by design.
        const DispatchRow none{t, kNone, 0, 0, false, false, false};
        const DispatchRow* dr = row_of(kDispatchRows, t);
        // Both branches are lvalues of the same type, so want refers to the table row or to the
        // local default without a copy.
        const DispatchRow& want = dr != nullptr ? *dr : none;
        EXPECT_EQ(d.dispatch.failure, want.failure) << t;
        // The masks are compared as a whole, so a word too many fails just as a missing one does.
        // Type 57, for example, takes only G and has its q from word 3.
        EXPECT_EQ(d.dispatch.words, want.words) << t;
        EXPECT_EQ(d.dispatch.nonzero, want.nonzero) << t;
        EXPECT_EQ(d.dispatch.q_from_word3, want.q_from_word3) << t;
        EXPECT_EQ(d.dispatch.d_one, want.d_one) << t;
        EXPECT_EQ(d.dispatch.eos, want.eos) << t;

        const InitRow* ir = row_of(kInitRows, t);
        // Checked in both directions: a type with a row must have an initialisation, and one
        // without a row, such as 4, 18, 19 or 39, must have none.
        EXPECT_EQ(d.init.any(), ir != nullptr) << t;
        // Without a row there is nothing to compare the remaining settings with.
        if (ir == nullptr) continue;
        EXPECT_EQ(d.init.required, ir->required) << t;
        // Compares source by source. Type 50 is the one row with the source kGPlus22 for its first
        // word.
        EXPECT_EQ(d.init.before, ir->before) << t;
        EXPECT_EQ(d.init.after, ir->after) << t;
        // The number of outputs to be zeroed. It is 0 in many rows, 1 for type 68, 3 for type 45
        // and 2 in the others.
        EXPECT_EQ(d.init.zeroed, ir->zeroed) << t;
        EXPECT_EQ(d.init.once_per_element, ir->once_per_element) << t;
    }
}

// Follows one row through the places where a type is known by text: the keyword table, the
// sub-type words, the echo name and the unit tags. The tags of all rows are collected first and
// compared at the end as whole tables.
TEST(MaterialRegistry, NamesWordsBlocksAndUnitTagsKeepEveryRow) {
    // Room for 100 types with 200 fields each and 100 types with 100 histories each. The vectors
    // start with zeros, so a tag that no row mentions shows up as a difference.
    std::vector<std::int32_t> mat(20000), his(10000), want_mat(20000), want_his(10000);
    std::vector<std::int32_t> none;
    // Only the material and history tables are of interest, in the second and the eighth place.
    // The same empty vector is passed for the other eight.
    unit_tag_defaults(none, mat, none, none, none, none, none, his, none, none);
    std::vector<std::int32_t> worded;
    for (const NameRow& r : kNameRows) {
        const MaterialDescriptor& d = descriptor(r.type);
        // The number of a material command is 1000 plus its type: 1002 is MAT_JC. For types
        // without a command of their own the expected name is empty.
        EXPECT_EQ(keyword_lookup(1000 + r.type).name, r.command) << r.type;
        EXPECT_EQ(d.facts.words, r.words) << r.type;
        // Collects the types that can be chosen by a word, in the order of the rows, which is
        // ascending. Type 5 is the only row without a word.
        if (!r.words.empty()) worded.push_back(r.type);
        // A second view on the same text, which the loop shortens; the row itself is const.
        std::string_view words = r.words;
        while (!words.empty()) {
            // find() returns npos for the last word, and the minimum turns that into the length of
            // the rest.
            const std::size_t end = std::min(words.find(' '), words.size());
            // Each of several words has to lead to the same type: MMC and MM_CERAMIC both give 53.
            EXPECT_EQ(material_type_find(words.substr(0, end)), r.type) << words.substr(0, end);
            // Skips the blank after the word. The minimum is needed for the last word, since
            // remove_prefix() must not be asked for more characters than there are.
            words.remove_prefix(std::min(end + 1, words.size()));
        }
        EXPECT_EQ(d.type_name, r.type_name) << r.type;
        EXPECT_EQ(d.block.size(), r.lines) << r.type;
        EXPECT_EQ(d.references.size(), r.references) << r.type;
        // The widths 200 and 100 have to match the sizes of the vectors above and the layout that
        // unit_tag_defaults() writes.
        expand_tags(want_mat, r.type, 200, r.field_tags);
        expand_tags(want_his, r.type, 100, r.history_tags);
    }
    // Comes after the loop, because only then do the expected tables hold the tags of every row.
    EXPECT_EQ(mat, want_mat);
    EXPECT_EQ(his, want_his);
    // Compares content and order: the list of sub-types has to be ascending, with only type 5 left
    // out.
    EXPECT_EQ(keyword_subtypes(kw::mat), worded);
    // Asks the registry directly, since descriptor() would hide a missing type behind the default
    // one.
    for (std::int32_t t = 74; t <= kTypes; ++t)
        EXPECT_EQ(material_descriptor(t), nullptr) << t;
    // 1074 is the first number after the last material type, so this catches a range of commands
    // that reaches one too far.
    EXPECT_TRUE(keyword_lookup(1074).name.empty());
}

// Goes through every pair of type and channel in a rectangle somewhat larger than the table, so
// that pairs without a row are checked for -1 as well.
TEST(MaterialRegistry, HistoryChannelsKeepEveryRow) {
    // Starts below the first type and ends two above the last, to cover numbers that are no
    // material at all.
    for (std::int32_t t = 0; t <= 75; ++t) {
        const bool listed = std::any_of(std::begin(kChannelRows), std::end(kChannelRows),
                                        [t](const auto& r) { return r[0] == t; });
        for (std::int32_t c = 0; c <= 102; ++c) {
            // A type with no rows at all still answers channel 1 with index 0, as type 5 does.
            // Once a type has a row, this fallback no longer applies: type 4 lists only channel 3
            // and so gives -1 for channel 1.
            std::int32_t want = !listed && c == 1 ? 0 : -1;
            for (const auto& r : kChannelRows)
                if (r[0] == t && r[1] == c) want = r[2];
            // The indices count from 0, whereas the type table counts its positions from 1. The
            // temperature of type 2 is index 2 on channel 3 here and position 3 there.
            EXPECT_EQ(trv_output::historyVariableIndex(c, t), want) << t << " channel " << c;
        }
    }
}

// The per-type choices of the parameter processing as the processing made them by type number.
TEST(MaterialRegistry, ParameterStepsAndUpdatesKeepEveryType) {
    // Both ends belong to the range, so in(t, 10, 19) covers all ten user types.
    const auto in = [](std::int32_t t, std::int32_t lo, std::int32_t hi) {
        return t >= lo && t <= hi;
    };
    const auto one_of = [](std::int32_t t, std::initializer_list<std::int32_t> types) {
        return std::find(types.begin(), types.end(), t) != types.end();
    };
    // Ends at 73, the last type, so each pass reads a real descriptor and not the default one.
    for (std::int32_t t = 1; t <= 73; ++t) {
        const ParameterSteps& p = descriptor(t).parameters;
        // True for the types that can name a damage property. The first file of tests uses it with
        // JC, type 2, whose slot 4 holds the property id.
        EXPECT_EQ(p.damage_slot,
                  one_of(t, {1, 2, 3, 6, 22, 24, 32, 33, 39, 41, 50, 54, 56, 57, 64, 65}) ||
                      in(t, 10, 19))
            << t;
        // The list overlaps with the one for damage but is not the same: the rigid type 4, for
        // instance, can have a thermal property and no damage property.
        EXPECT_EQ(p.thermal_slot, one_of(t, {1,  2,  3,  4,  6,  24, 28, 32, 35, 41,
                                             50, 52, 54, 56, 57, 62, 64, 65, 66, 71}) ||
                                      in(t, 10, 19))
            << t;
        // Of the user types only 10 to 14 can name an equation of state; for 15 to 19 the slot
        // below has to be 0.
        const bool eos6 = t <= 3 || in(t, 10, 14) || one_of(t, {28, 41, 50, 54, 57, 62, 63, 68});
        // The value is the slot that holds the id of the equation of state, and 0 means that the
        // type takes none. Type 8 is the exception with slot 5, as in the fluid deck of the
        // property tests.
        EXPECT_EQ(p.eos_slot, t == 8 ? 5 : eos6 ? 6 : 0) << t;
        EXPECT_EQ(p.notes, !(in(t, 10, 19) || one_of(t, {28, 29, 30, 39, 48, 62}))) << t;
        EXPECT_EQ(p.curve_ids_truncated, one_of(t, {3, 6, 21, 22, 38, 39, 70})) << t;
        // Three answers instead of two: the types 50 and 52 have their own value, and only four
        // others give a plain yes. Type 24 is the creep material whose modulus comes from a
        // function in the property tests.
        const ElasticFromFunctions e = one_of(t, {50, 52})           ? ElasticFromFunctions::stored
                                       : one_of(t, {24, 41, 54, 56}) ? ElasticFromFunctions::yes
                                                                     : ElasticFromFunctions::no;
        EXPECT_EQ(p.elastic_from_functions, e) << t;
        // The types 64 and 65 are left out of the plausibility check altogether; the settings that
        // follow are still compared for them.
        EXPECT_EQ(p.sanity.checked, !one_of(t, {64, 65})) << t;
        // Message numbers. Type 20 has its own, because its modulus is derived from the shear and
        // bulk moduli, and the message has to speak of those.
        EXPECT_EQ(p.sanity.youngs_message, t == 20 ? 235 : 37) << t;
        // Explains why a rigid material with a Poisson's ratio of 0.6 gets no note in the
        // plausibility tests: type 4 skips this step.
        EXPECT_EQ(p.sanity.poisson_and_notes, !one_of(t, {4, 29})) << t;
        // Foam, type 22, is excepted, so its low density draws no note.
        EXPECT_EQ(p.sanity.density_note, t != 22) << t;
        // The notes on yield stress and softening are limited to these three types.
        EXPECT_EQ(p.sanity.yield_notes, one_of(t, {2, 3, 6})) << t;
        // These types have no stress update on purpose. They must still count as available, or a
        // deck that uses them would look as if its material were unsupported.
        const bool by_design = one_of(t, {4, 5, 23, 36, 37, 38, 58});
        EXPECT_EQ(descriptor(t).no_update_by_design, by_design) << t;
        // Available means that the descriptor has an update function or that the type is in the
        // list above. A type with neither has to be reported as not available.
        EXPECT_EQ(material_update_available(t), descriptor(t).update != nullptr || by_design) << t;
    }
}

// Ties the constants that the material models use for their own histories to the positions the
// type table gives to other features. If a model moved a history without its table entry, the two
// would read different values.
TEST(MaterialRegistry, NamedHistoryPositionsOfTheModelsAreTheTypeTables) {
    // Emptied and filled here as well, so the test does not depend on the order in which the tests
    // run.
    material_type_table_reset();
    material_type_tables();
    const MaterialTypeTable& table = material_type_table;
    struct Case {
        std::int32_t type;
        // A pointer to the column lets one loop check entries of different columns. It points into
        // the global table and reads the values only when the loop runs.
        const MaterialTypeTable::Column* column;
        std::int32_t position;
    };
    // The constant kDamage2 goes with a different column in each model: for type 1 it is the crack
    // damage at position 9, for type 2 the second increment at position 5.
    const Case cases[] = {
        {1, &table.history_count, elastic_history::kCount},
        {1, &table.damage, elastic_history::kDamage},
        {1, &table.crack_damage, elastic_history::kDamage2},
        {1, &table.temperature, elastic_history::kTemperature},
        {2, &table.history_count, jc_history::kCount},
        {2, &table.plastic_strain, jc_history::kPlasticStrain},
        {2, &table.damage, jc_history::kDamage},
        {2, &table.increment_2, jc_history::kDamage2},
        {2, &table.temperature, jc_history::kTemperature},
        {2, &table.plastic_strain_rate, jc_history::kRate},
        {2, &table.flow_stress, jc_history::kStaticYield},
        {2, &table.initial_damage, jc_history::kA},
        {29, &table.history_count, jc_field_history::kCount},
        {29, &table.plastic_strain, jc_field_history::kPlasticStrain},
        {29, &table.damage, jc_field_history::kDamage},
        {29, &table.temperature, jc_field_history::kTemperature},
        {29, &table.flow_stress, jc_field_history::kStaticYield},
        {72, &table.history_count, hvrb_history::kCount},
        {72, &table.damage, hvrb_history::kDamage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(material_type_entry(*c.column, c.type), c.position) << c.type;
    material_type_table_reset();
}

TEST(MaterialRegistry, EveryTypeHasOneDescriptorHoldingOnlyItsOwnRows) {
    std::vector<std::int32_t> models;
    for (const MaterialDescriptor* m : material_models()) {
        EXPECT_EQ(material_descriptor(m->facts.type), m) << "a model takes its stand-in's place";
        EXPECT_NE(m->update, nullptr) << m->facts.type;
        models.push_back(m->facts.type);
    }
    // adjacent_find() sees only neighbours that are equal, so the types have to be sorted before
    // it can prove that none occurs twice.
    std::sort(models.begin(), models.end());
    EXPECT_EQ(std::adjacent_find(models.begin(), models.end()), models.end()) << "a model twice";
    std::int32_t previous = 0;
    for (const MaterialDescriptor& s : material_standins()) {
        // Strictly greater, which covers the order and the absence of duplicates in one check.
        EXPECT_GT(s.facts.type, previous) << "stand-ins stand in ascending types, once each";
        previous = s.facts.type;
        EXPECT_EQ(s.update, nullptr) << s.facts.type;
        EXPECT_EQ(s.init.routine, nullptr) << s.facts.type;
    }
    for (std::int32_t t = 1; t <= 73; ++t) {
        const MaterialDescriptor* d = material_descriptor(t);
        // An ASSERT, since the descriptor is dereferenced in every check after it.
        ASSERT_NE(d, nullptr) << t;
        EXPECT_EQ(d->facts.type, t);
        // The rows carry their type number themselves, so a row copied into the wrong descriptor
        // is found here and in the two loops that follow.
        for (const SlotLine& l : d->block)
            EXPECT_EQ(l.type, t);
        for (const CurveReference& r : d->references)
            EXPECT_EQ(r.type, t);
        // Positions count from 1 and may not exceed the number of histories of the type. The
        // maximum with 1 still allows position 1 for a type that declares no history.
        for (const HistoryChannel& c : d->channels) {
            EXPECT_EQ(c.type, t);
            EXPECT_GE(c.position, 1) << t;
            EXPECT_LE(c.position, std::max(d->facts.history.count, 1)) << t << " " << c.channel;
        }
    }
}

// The keyword and type lookups know the materials only through an installed function. Without it
// they have to answer with an empty name and type 0 instead of failing.
TEST(MaterialRegistry, LowerTablesKnowNoMaterialUntilTheLookupIsInstalled) {
    // Takes the lookup away for the whole process, not just for this test, so it must be installed
    // again before the test ends.
    material_type_facts_install(nullptr);
    EXPECT_TRUE(keyword_lookup(1002).name.empty());
    EXPECT_EQ(material_type_find("JC"), 0);
    // This line has to be reached even if a check before it fails. The checks are therefore EXPECT
    // and not ASSERT, which would leave the test early and the later tests without materials.
    material_type_facts_install(material_registry_facts);
    // The same two questions as before, now with answers, which shows that the lookup is consulted
    // on each call and no empty result was kept.
    EXPECT_EQ(keyword_lookup(1002).name, "MAT_JC");
    EXPECT_EQ(material_type_find("JC"), 2);
}

} // namespace
