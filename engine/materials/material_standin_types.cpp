// The stand-ins of the material models not built yet: one row per type code with the data
// the engine keeps for it (command names and words, unit tags, history layout, parameter
// block, stiffness words, dispatch flags), so that such a type reads, echoes and stops as
// before and its model, once built, takes the row over as its descriptor. A stand-in has no
// initialisation routine and no stress update: a part using one stops before the first cycle
// with a message naming the command.
#include "materials/material_registry.hpp"

#include "materials/material_standin_steps.hpp"

namespace tervane {

namespace {

using namespace slot_lines;
using namespace curve_refs;
using namespace standin_steps;

// clang-format off
constexpr SlotLine kLines[] = {
    // 4 rigid
    R(4, 1, "Density"),
    // 18 and 19 user defined (10 to 17 run through the user material host, mat_user): the
    // common lines; the "cmat" lines follow from the slots
    R(18, 1, "Density"), R(18, 2, "Young's modulus"), R(18, 3, "Poisson's ratio"),
    R(19, 1, "Density"), R(19, 2, "Young's modulus"), R(19, 3, "Poisson's ratio"),
    // 23 composite damage
    R(23, 1, "Density"), R(23, 2, "e11"), R(23, 3, "e22"), R(23, 4, "e33"), R(23, 5, "nu21"),
    R(23, 6, "nu31"), R(23, 7, "nu32"), R(23, 8, "g12"), R(23, 9, "g23"), R(23, 10, "g13"),
    R(23, 11, "bmod"), R(23, 12, "smod"), R(23, 13, "xt"), R(23, 14, "xc"), R(23, 15, "yt"),
    R(23, 16, "yc"), R(23, 17, "zt"), R(23, 18, "zc"), R(23, 19, "sfs"), R(23, 20, "s12"),
    R(23, 21, "s23"), R(23, 22, "s31"), R(23, 23, "sffc"), R(23, 24, "phic"),
    R(23, 25, "elim"), R(23, 26, "sdel"), R(23, 27, "omax"), R(23, 28, "ecrh"),
    R(23, 29, "eexp"), R(23, 30, "crat"), R(23, 31, "eref"), R(23, 32, "am1"),
    R(23, 33, "am2"), R(23, 34, "am3"), R(23, 35, "am4"), R(23, 36, "cra2"), R(23, 37, "cra3"),
    R(23, 38, "cra4"), R(23, 39, "erode"), R(23, 50, "x0(1)"), R(23, 51, "x0(2)"),
    R(23, 52, "x0(3)"), R(23, 53, "xn(1)"), R(23, 54, "xn(2)"), R(23, 55, "xn(3)"),
    R(23, 56, "alpha"),

    // 36 composite
    R(36, 1, "Density"), R(36, 2, "Ea"), R(36, 3, "Eb"), R(36, 4, "Ec"), R(36, 7, "nuba"),
    R(36, 8, "nuca"), R(36, 9, "nucb"), R(36, 10, "Gab"), R(36, 11, "Gbc"), R(36, 12, "Gca"),
    R(36, 13, "Sat"), R(36, 14, "Sac"), R(36, 15, "Sbt"), R(36, 16, "Sbc"), R(36, 17, "Sfc"),
    R(36, 18, "Sfs"), R(36, 19, "S_ab"), R(36, 20, "Sffc"), R(36, 21, "elim"),
    R(36, 22, "omax"), R(36, 23, "erch"), R(36, 24, "eexp"), R(36, 25, "cral"),
    R(36, 26, "eref"), R(36, 27, "am1"), R(36, 28, "am2"), R(36, 29, "am3"), R(36, 30, "am4"),
    R(36, 31, "cra2"), R(36, 32, "cra3"), R(36, 33, "cra4"), R(36, 34, "phic"),
    R(36, 35, "erode"),
    // 37 woven composite
    R(37, 1, "Density"), R(37, 2, "Ea"), R(37, 3, "Eb"), R(37, 4, "Ec"), R(37, 7, "nuba"),
    R(37, 8, "nuca"), R(37, 9, "nucb"), R(37, 10, "Gab"), R(37, 11, "Gbc"), R(37, 12, "Gca"),
    R(37, 13, "Sat"), R(37, 14, "Sac"), R(37, 15, "Sbt"), R(37, 16, "Sbc"), R(37, 17, "Sfc"),
    R(37, 18, "Sfs"), R(37, 19, "S_ab"), R(37, 20, "Sffc"), R(37, 21, "elim"),
    R(37, 22, "omax"), R(37, 23, "erch"), R(37, 24, "eexp"), R(37, 25, "cral"),
    R(37, 26, "eref"), R(37, 27, "am1"), R(37, 28, "am2"), R(37, 29, "am3"), R(37, 30, "am4"),
    R(37, 31, "cra2"), R(37, 32, "cra3"), R(37, 33, "cra4"), R(37, 34, "phic"),
    R(37, 35, "erode"),
    // 38 rebar
    R(38, 1, "Density"), R(38, 2, "Young's modulus"), Curve(38, 7, "lcid"), R(38, 8, "C"),
    R(38, 9, "eps0"), R(38, 10, "Wc"), FcnId(38, 11, "tauf (curve ID)"), Value(38, 11, "tauf"),
    Near(38, 12, "bend"),
};

constexpr CurveReference kReferences[] = {
    S(38, 7, 7, req, 2, 1, T_ | X_), F(38, 11, 14, opt, 1, 3, T_),
};

// type, channel, position (from 1)
constexpr HistoryChannel kChannels[] = {
    {4, 3, 1},
};
// clang-format on

// The rows of one type stand together, types ascending.
template <class Row, std::size_t N>
constexpr bool grouped(const Row (&rows)[N]) {
    for (std::size_t i = 1; i < N; ++i)
        if (rows[i].type < rows[i - 1].type) return false;
    return true;
}
static_assert(grouped(kLines) && grouped(kReferences) && grouped(kChannels));

constexpr std::span<const SlotLine> lines(int t) {
    return rows_of<SlotLine>(kLines, t);
}
constexpr std::span<const CurveReference> references(int t) {
    return rows_of<CurveReference>(kReferences, t);
}
constexpr std::span<const HistoryChannel> channels(int t) {
    return rows_of<HistoryChannel>(kChannels, t);
}

constexpr Failure kNone = Failure::None, kCount = Failure::Count, kFlag = Failure::Flag;
constexpr unsigned kGK = kWordG | kWordK, kKD = kWordK | kWordD;
constexpr unsigned kAll = kWordG | kWordK | kWordQ | kWordD;

using enum StiffnessSource;

constexpr std::array<StiffnessSource, 2> kBeforeGK{kG, kK};
constexpr std::array<StiffnessSource, 2> kBeforeNone{kKeep, kKeep};
constexpr std::array<StiffnessSource, 3> kAfterNone{kKeep, kKeep, kKeep};
constexpr std::array<StiffnessSource, 3> kAfterGKO{kG, kK, kO1};
constexpr std::array<StiffnessSource, 3> kAfterGK0{kG, kK, kZero};
constexpr std::array<StiffnessSource, 3> kAfterO12{kO1, kO2, kKeep};
constexpr std::array<StiffnessSource, 3> kAfterO123{kO1, kO2, kO3};

// History layout: count, damage, damage override, crack damage, damage property 1 and 2,
// effective plastic strain, temperature, material direction, plastic strain rate, flow
// stress, initial damage, extra.
// Init: routine, required, words before, words after, outputs zeroed, once per element.
// Dispatch: failure, words, words only when not 0, q from word 3, d starts at 1, equation of
// state.
// clang-format off
constexpr MaterialDescriptor kStandins[] = {
    {.facts = {4, "MAT_RIGID", "RIGID", "2:4", "1:8",
               {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
     .type_name = "rigid",
     .block = lines(4),
     .references = references(4),
     .channels = channels(4),
     .parameters = {.thermal_slot = true, .elastic_input = rigid_elastic,
                    .sanity = {.poisson_and_notes = false}},
     .no_update_by_design = true},
    {.facts = {5, "", "", "", "8-14:5 17:8",
               {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
     .type_name = "",
     .block = lines(5),
     .references = references(5),
     .channels = channels(5),
     .init = {nullptr, false, kBeforeGK, kAfterNone, 0, false},
     .no_update_by_design = true},
    {.facts = {18, "MAT_USER_PYTHON_4", "USER_PTX", "", "",
               {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
     .type_name = "user defined 9",
     .block = lines(18),
     .references = references(18),
     .channels = channels(18),
     .parameters = {.damage_slot = true, .thermal_slot = true, .notes = false},
     .dispatch = {kCount, kAll, kAll, false, false, true}},
    {.facts = {19, "MAT_USER_PYTHON_5", "OBJECT_PTX", "", "",
               {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
     .type_name = "user defined 10",
     .block = lines(19),
     .references = references(19),
     .channels = channels(19),
     .parameters = {.damage_slot = true, .thermal_slot = true, .notes = false},
     .dispatch = {kCount, kAll, kAll, false, false, true}},
    {.facts = {23, "MAT_COMPOSITE_DAMAGE", "COMPOSITE_DAMAGE", "", "",
               {60, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
     .type_name = "composite damage",
     .block = lines(23),
     .references = references(23),
     .channels = channels(23),
     .parameters = {.elastic_input = composite_damage_elastic, .failure = composite_damage_failure},
     .no_update_by_design = true},
    {.facts = {36, "MAT_COMPOSITE", "COMPOSITE", "", "",
               {39, 0, 0, 10, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
     .type_name = "composite",
     .block = lines(36),
     .references = references(36),
     .channels = channels(36),
     .parameters = {.elastic_input = composite_elastic, .failure = composite_failure},
     .no_update_by_design = true},
    {.facts = {37, "MAT_COMPOSITE_WOVEN", "COMPOSITE_WOVEN", "", "",
               {39, 0, 0, 10, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
     .type_name = "woven composite",
     .block = lines(37),
     .references = references(37),
     .channels = channels(37),
     .parameters = {.elastic_input = composite_elastic, .failure = composite_failure},
     .no_update_by_design = true},
    {.facts = {38, "MAT_REBAR", "REBAR RHUBARB", "2:4 3:5 11:12 12:5 13:5", "",
               {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
     .type_name = "rebar",
     .block = lines(38),
     .references = references(38),
     .channels = channels(38),
     .parameters = {.curve_ids_truncated = true},
     .no_update_by_design = true},

    {.facts = {58, "", "RHT", "", "",
               {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
     .type_name = "",
     .block = lines(58),
     .references = references(58),
     .channels = channels(58),
     .no_update_by_design = true},
};
// clang-format on

} // namespace

std::span<const MaterialDescriptor> material_standins() {
    return kStandins;
}

} // namespace tervane
