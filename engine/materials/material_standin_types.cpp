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
    // 6 forming
    R(6, 1, "Density"), R(6, 2, "Young's modulus"), R(6, 3, "Poisson's ratio"),
    Curve(6, 7, "lcid"), R(6, 8, "xi"), R(6, 9, "a0"), R(6, 10, "a1"), R(6, 15, "e11"),
    R(6, 16, "e22"), R(6, 17, "e33"), R(6, 18, "s11"), R(6, 19, "s22"), R(6, 20, "s33"),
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
    // 24 creep
    R(24, 1, "Density"),
    FcnId(24, 2, "Young's modulus (curve ID)"), Value(24, 2, "Young's modulus"),
    FcnId(24, 3, "Poisson's ratio (curve ID)"), Value(24, 3, "Poisson's ratio"),
    FcnId(24, 7, "A (curve ID)"), Value(24, 7, "A"),
    FcnId(24, 8, "B (curve ID)"), Value(24, 8, "B"),
    FcnId(24, 9, "n (curve ID)"), Value(24, 9, "n"),
    FcnId(24, 10, "c0 (curve ID)"), Value(24, 10, "c0"),
    FcnId(24, 11, "c1 (curve ID)"), Value(24, 11, "c1"),
    FcnId(24, 12, "c2 (curve ID)"), Value(24, 12, "c2"),
    FcnId(24, 13, "c3 (curve ID)"), Value(24, 13, "c3"),

    // 33 forming with R-values
    R(33, 1, "Density"), R(33, 2, "Young's modulus"), R(33, 3, "Poisson's ratio"),
    Curve(33, 7, "lcid"), FcnId(33, 8, "lcxi"), Value(33, 8, "xi"), FcnId(33, 9, "lc00"),
    Value(33, 9, "R00"), FcnId(33, 10, "lc45"), Value(33, 10, "R45"), FcnId(33, 11, "lc90"),
    Value(33, 11, "R90"), R(33, 12, "s0"), R(33, 13, "s1"), R(33, 15, "a0"), R(33, 16, "a1"),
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

    // 52 Ulvmark
    R(52, 1, "Density"),
    FcnId(52, 2, "Young's modulus (curve ID)"), Value(52, 2, "Young's modulus"),
    FcnId(52, 3, "Poisson's ratio (curve ID)"), Value(52, 3, "Poisson's ratio"),
    R(52, 7, "sig0"), R(52, 8, "alpha"), R(52, 9, "m"), R(52, 10, "rp"), R(52, 11, "fp"),
    R(52, 12, "r0"), R(52, 13, "L0"), R(52, 14, "L1"), R(52, 15, "L2"), R(52, 16, "ohm"),
    R(52, 17, "k"), R(52, 18, "kv1"), R(52, 19, "kv2"), R(52, 20, "M0"), R(52, 21, "Dm0"),
    R(52, 22, "Qm0"), R(52, 23, "Qv"), R(52, 24, "Qmd"), R(52, 25, "Qg"), R(52, 26, "rho0"),
    R(52, 27, "rho_rec0"), Curve(52, 28, "Burgers vector (curve ID)"), R(52, 29, "gamma_gb"),
    R(52, 30, "kg"), R(52, 31, "Mg0"), R(52, 32, "cd"), R(52, 33, "cm"), R(52, 34, "QN"),
    R(52, 35, "kN"), R(52, 36, "kr"),
    // 54 hot forming (legacy)
    R(54, 1, "Density"),
    FcnId(54, 2, "Young's modulus (curve ID)"), Value(54, 2, "Young's modulus"),
    FcnId(54, 3, "Poisson's ratio (curve ID)"), Value(54, 3, "Poisson's ratio"),
    R(54, 7, "c_01"), R(54, 8, "c_02"), R(54, 9, "c_s1", D::one), R(54, 10, "c_s2"),
    R(54, 11, "c_ss1"), R(54, 12, "c_ss2"), R(54, 13, "c_e1"), R(54, 14, "c_e2"),
    R(54, 15, "a"), R(54, 16, "b"), R(54, 17, "B"), R(54, 18, "Q"),
    R(54, 19, "edot_min", D::unit_rate), R(54, 20, "t_avg"), R(54, 23, "M"),
    R(54, 24, "alpha"), R(54, 25, "U_0"), R(54, 26, "V_0"), R(54, 27, "v_D"),
    R(54, 28, "c_r1"), R(54, 29, "c_r2"),
    // 56 hot forming
    R(56, 1, "Density"),
    FcnId(56, 2, "Young's modulus (curve ID)"), Value(56, 2, "Young's modulus"),
    FcnId(56, 3, "Poisson's ratio (curve ID)"), Value(56, 3, "Poisson's ratio"),
    R(56, 7, "c_01"), R(56, 8, "c_02"), R(56, 9, "c_s1"), R(56, 10, "c_s2"), R(56, 11, "B"),
    R(56, 12, "Q"), R(56, 13, "edot_off", D::tenth_rate), R(56, 14, "d_1"), R(56, 15, "d_2"),
    R(56, 16, "d_3"), R(56, 17, "d_4"), R(56, 18, "d_5"), R(56, 19, "Q_rex"), R(56, 20, "M"),
    R(56, 21, "alpha"), R(56, 22, "U_0"), R(56, 23, "V_0"), R(56, 24, "v_D"), R(56, 25, "e_1"),
    R(56, 26, "e_2"), R(56, 27, "L_ref"), R(56, 28, "L_0"), R(56, 29, "L_cap"),
    R(56, 30, "L_ini"), R(56, 31, "k_L"), R(56, 32, "Q_L"), R(56, 33, "n_L"),
    R(56, 34, "alpha_p"), R(56, 35, "beta_p"), R(56, 36, "gamma_p"), R(56, 37, "fmax_p"),
    R(56, 38, "f0_p"), R(56, 39, "Q_p"), R(56, 40, "n_p"),


};

// Types 41, 52, 54, 55, 56, 63, 65 and 66 report an id that names nothing at the slot's own
// position: a dropped reference would leave their models reading slot 0, and 65 and 66 use the
// slot as an index.
constexpr CurveReference kReferences[] = {
    S(6, 7, 7, req, 2, 1, T_ | X_),
    F(24, 2, 22, opt, 1, 3, G_), F(24, 3, 23, opt, 1, 4, G_),
    F(24, 7, 27, opt, 2, 1, G_), F(24, 8, 28, opt, 2, 2, G_), F(24, 9, 29, opt, 2, 3, G_),
    F(24, 10, 30, opt, 2, 4, G_), F(24, 11, 31, opt, 2, 5, G_), F(24, 12, 32, opt, 2, 6, G_),
    F(24, 13, 33, opt, 2, 7, G_),
    S(33, 7, 7, req, 2, 1, G_),
    F(33, 8, 24, opt, 2, 2, G_), F(33, 9, 25, opt, 2, 3, G_), F(33, 10, 26, opt, 2, 4, G_),
    F(33, 11, 27, opt, 2, 5, G_),
    S(38, 7, 7, req, 2, 1, T_ | X_), F(38, 11, 14, opt, 1, 3, T_),
    F(52, 2, 38, opt, 0, 0, L_ | E_), F(52, 3, 39, opt, 0, 0, L_ | E_),
    S(52, 28, 28, opt, 0, 0, L_),
    F(54, 2, 31, opt, 0, 0, L_ | G_), F(54, 3, 32, opt, 0, 0, L_ | G_),
    F(56, 2, 101, opt, 0, 0, L_ | G_), F(56, 3, 102, opt, 0, 0, L_ | G_),


};

// type, channel, position (from 1)
constexpr HistoryChannel kChannels[] = {
    {4, 3, 1},
    {6, 1, 1}, {6, 3, 17}, {6, 4, 15}, {6, 7, 8},

    {24, 1, 1}, {24, 3, 4}, {24, 4, 5}, {24, 6, 2}, {24, 10, 13}, {24, 28, 6}, {24, 68, 5},
    {33, 1, 1}, {33, 4, 3}, {33, 7, 14}, {33, 10, 20}, {33, 28, 4}, {33, 63, 21}, {33, 68, 3},


    {52, 1, 1}, {52, 3, 2}, {52, 4, 3}, {52, 55, 5}, {52, 56, 6}, {52, 57, 8}, {52, 58, 9},
    {52, 59, 10}, {52, 60, 11}, {52, 62, 13},
    {54, 1, 1}, {54, 3, 3}, {54, 38, 7}, {54, 71, 8},
    {56, 1, 1}, {56, 3, 3}, {56, 10, 6}, {56, 38, 7}, {56, 59, 13}, {56, 60, 14}, {56, 61, 15},
    {56, 62, 12}, {56, 73, 2}, {56, 74, 8}, {56, 75, 11}, {56, 77, 10}, {56, 78, 16},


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
    {.facts = {6, "MAT_FORMING", "FORMING", "", "",
               {27, 15, 0, 15, 15, 16, 1, 17, 19, 0, 0, 0, 0}},
     .type_name = "forming",
     .block = lines(6),
     .references = references(6),
     .channels = channels(6),
     .parameters = {.damage_slot = true, .thermal_slot = true, .curve_ids_truncated = true,
                    .after_echo = forming_after_echo, .sanity = {.yield_notes = true}},
     .init = {nullptr, true, kBeforeGK, kAfterNone, 0, false},
     .dispatch = {kCount}},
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
    {.facts = {24, "MAT_CREEP", "CREEP", "2:4 3:5 9:5 10:5 13-15:5", "3:5 4:8",
               {16, 5, 0, 5, 5, 6, 1, 4, 0, 16, 13, 0, 0}},
     .type_name = "creep",
     .block = lines(24),
     .references = references(24),
     .channels = channels(24),
     .parameters = {.damage_slot = true, .thermal_slot = true,
                    .elastic_from_functions = ElasticFromFunctions::yes},
     .init = {nullptr, true, kBeforeGK, kAfterNone, 0, false},
     .dispatch = {kNone, kGK}},

    {.facts = {33, "MAT_FORMING_R", "FORMING_R", "2:4 3:5", "2:5 14-19:5",
               {30, 3, 0, 3, 3, 4, 1, 0, 5, 0, 20, 2, 0}},
     .type_name = "forming with R-values",
     .block = lines(33),
     .references = references(33),
     .channels = channels(33),
     .parameters = {.damage_slot = true},
     .init = {nullptr, true, kBeforeGK, kAfterNone, 0, false},
     .dispatch = {kFlag}},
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

    {.facts = {52, "", "ULVMARK", "", "",
               {20, 3, 0, 3, 0, 0, 1, 2, 0, 0, 0, 0, 0}},
     .type_name = "Ulvmark",
     .block = lines(52),
     .references = references(52),
     .channels = channels(52),
     .parameters = {.thermal_slot = true, .elastic_from_functions = ElasticFromFunctions::stored},
     .init = {nullptr, true, kBeforeNone, kAfterGK0, 0, false},
     .dispatch = {kCount}},
    {.facts = {54, "MAT_HOT_FORMING", "HOT_FORMING_LEGACY",
               "2:4 3:5 9:5 10:14 11:2 12:5 14:5 15:5 21:12", "",
               {10, 4, 0, 6, 4, 5, 1, 3, 0, 0, 0, 0, 0}},
     .type_name = "hot forming (legacy)",
     .block = lines(54),
     .references = references(54),
     .channels = channels(54),
     .parameters = {.damage_slot = true, .thermal_slot = true, .eos_slot = 6,
                    .elastic_from_functions = ElasticFromFunctions::yes,
                    .after_echo = hot_forming_after_echo},
     .init = {nullptr, true, kBeforeNone, kAfterO12, 2, false},
     .dispatch = {kCount, 0, 0, false, false, true}},
    {.facts = {56, "", "HOT_FORMING", "", "",
               {19, 4, 0, 4, 4, 5, 1, 3, 0, 0, 6, 0, 0}},
     .type_name = "hot forming",
     .block = lines(56),
     .references = references(56),
     .channels = channels(56),
     .parameters = {.damage_slot = true, .thermal_slot = true,
                    .elastic_from_functions = ElasticFromFunctions::yes,
                    .before_echo = gpu_host_before_echo, .after_echo = hot_forming_after_echo},
     .init = {nullptr, true, kBeforeNone, kAfterO12, 2, false},
     .dispatch = {kCount}},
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
