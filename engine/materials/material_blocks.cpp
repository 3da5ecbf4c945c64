#include "materials/material_blocks.hpp"

#include "core/units.hpp"

#include <algorithm>
#include <array>

namespace tervane {
namespace {

using D = SlotDefault;

constexpr SlotLine line(int t, int s, std::string_view n, SlotShown shown, D z = D::none,
                        SlotWhen when = SlotWhen::always, int width = 30) {
    return {static_cast<std::int8_t>(t),    static_cast<std::int16_t>(s), n, shown, z, when,
            static_cast<std::int8_t>(width)};
}
constexpr SlotLine R(int t, int s, std::string_view n, D z = D::none) {
    return line(t, s, n, SlotShown::real, z);
}
constexpr SlotLine Near(int t, int s, std::string_view n) {
    return line(t, s, n, SlotShown::nearest);
}
constexpr SlotLine Trunc(int t, int s, std::string_view n) {
    return line(t, s, n, SlotShown::truncated);
}
constexpr SlotLine Curve(int t, int s, std::string_view n) {
    return line(t, s, n, SlotShown::curve_id);
}
constexpr SlotLine Shear(int t) {
    return line(t, 0, "G", SlotShown::given_shear);
}
// The id line of a slot given as a curve or function, and the value line otherwise.
constexpr SlotLine FcnId(int t, int s, std::string_view n) {
    return line(t, s, n, SlotShown::fcn_id, D::none, SlotWhen::fcn_set);
}
constexpr SlotLine Value(int t, int s, std::string_view n, D z = D::none) {
    return line(t, s, n, SlotShown::real, z, SlotWhen::fcn_unset);
}

// clang-format off
constexpr SlotLine kLines[] = {
    // 1 elastic
    R(1, 1, "Density"), R(1, 2, "Young's modulus"), R(1, 3, "Poisson's ratio"), R(1, 7, "a"),
    R(1, 8, "b"), R(1, 9, "c"), R(1, 10, "cdec"),
    line(1, 11, "damp", SlotShown::real, D::none, SlotWhen::nonzero, 29),
    line(1, 12, "pc", SlotShown::real, D::none, SlotWhen::nonzero, 29),
    // 2 Johnson-Cook
    R(2, 1, "Density"), R(2, 2, "Young's modulus"), R(2, 3, "Poisson's ratio"), R(2, 7, "A"),
    R(2, 8, "B"), R(2, 9, "n"), R(2, 10, "C"), R(2, 11, "m"), R(2, 12, "T0"),
    R(2, 13, "Tm", D::float_1e20), R(2, 14, "eps0", D::unit_rate), R(2, 17, "d", D::one),
    R(2, 18, "e", D::one), R(2, 19, "Transition strain (WeldSim)"),
    R(2, 20, "Thermal softening limit"), R(2, 21, "Thermal node split limit"),
    // 3 metal
    R(3, 1, "Density"), R(3, 2, "Young's modulus"), R(3, 3, "Poisson's ratio"),
    Curve(3, 7, "lcid"), R(3, 8, "xi"), Near(3, 9, "yield"), R(3, 10, "C"),
    R(3, 11, "eps0", D::one), R(3, 12, "m"), R(3, 13, "T0"), R(3, 14, "Tm", D::float_1e20),
    R(3, 15, "s0", D::float_1e20), R(3, 16, "s1"), R(3, 17, "evoid"), R(3, 18, "mu"),
    R(3, 21, "Thermal softening limit"), R(3, 22, "Plastic strain limit", D::float_1e20),
    R(3, 23, "Residual strength (SPH)"),
    // 4 rigid
    R(4, 1, "Density"),
    // 6 forming
    R(6, 1, "Density"), R(6, 2, "Young's modulus"), R(6, 3, "Poisson's ratio"),
    Curve(6, 7, "lcid"), R(6, 8, "xi"), R(6, 9, "a0"), R(6, 10, "a1"), R(6, 15, "e11"),
    R(6, 16, "e22"), R(6, 17, "e33"), R(6, 18, "s11"), R(6, 19, "s22"), R(6, 20, "s33"),
    // 7 granular
    R(7, 1, "Density"), R(7, 2, "Young's modulus"), R(7, 3, "Poisson's ratio"),
    Curve(7, 7, "lcid1"), Curve(7, 8, "lcid2"), Curve(7, 9, "lcid3"), Curve(7, 10, "lcid4"),
    R(7, 11, "B0"), R(7, 12, "B1"),
    // 8 fluid
    R(8, 1, "Density"), R(8, 2, "Bulk modulus"), R(8, 3, "Viscosity"),
    R(8, 4, "Pressure cut-off", D::minus_1e20), R(8, 7, "Artificial shear stiffness"),
    // 9 orthotropic elastic
    R(9, 1, "Density"), R(9, 2, "E1"), R(9, 3, "E2"), R(9, 4, "G12"), R(9, 5, "pr12"),
    R(9, 6, "pr23"), R(9, 7, "c"), R(9, 8, "cdec"), R(9, 9, "Xt"), R(9, 10, "Xc"),
    R(9, 11, "Yt"), R(9, 12, "Yc"), R(9, 13, "beta"), R(9, 14, "S"), Trunc(9, 15, "erode"),
    R(9, 16, "Residual strength"), R(9, 17, "Kc"), R(9, 18, "tc"), R(9, 19, "ac"),
    // 10 to 19 user defined: the common lines; the "cmat" lines follow from the slots
    R(10, 1, "Density"), R(10, 2, "Young's modulus"), R(10, 3, "Poisson's ratio"),
    R(11, 1, "Density"), R(11, 2, "Young's modulus"), R(11, 3, "Poisson's ratio"),
    R(12, 1, "Density"), R(12, 2, "Young's modulus"), R(12, 3, "Poisson's ratio"),
    R(13, 1, "Density"), R(13, 2, "Young's modulus"), R(13, 3, "Poisson's ratio"),
    R(14, 1, "Density"), R(14, 2, "Young's modulus"), R(14, 3, "Poisson's ratio"),
    R(15, 1, "Density"), R(15, 2, "Young's modulus"), R(15, 3, "Poisson's ratio"),
    R(16, 1, "Density"), R(16, 2, "Young's modulus"), R(16, 3, "Poisson's ratio"),
    R(17, 1, "Density"), R(17, 2, "Young's modulus"), R(17, 3, "Poisson's ratio"),
    R(18, 1, "Density"), R(18, 2, "Young's modulus"), R(18, 3, "Poisson's ratio"),
    R(19, 1, "Density"), R(19, 2, "Young's modulus"), R(19, 3, "Poisson's ratio"),
    // 20 Johnson-Holmquist ceramic
    R(20, 1, "Density"), Shear(20), R(20, 7, "A"), R(20, 8, "B"), R(20, 9, "C"),
    R(20, 10, "m"), R(20, 11, "n"), R(20, 12, "eps0", D::unit_rate), R(20, 13, "T"),
    R(20, 14, "sfmax"), R(20, 15, "hel"), R(20, 16, "phel"), R(20, 28, "shel"),
    R(20, 17, "beta"), R(20, 18, "D1"), R(20, 19, "D2"), R(20, 20, "K1"), R(20, 21, "K2"),
    R(20, 22, "K3"), Trunc(20, 23, "erode"), R(20, 24, "Smax_i", D::double_1e20),
    R(20, 25, "Smax_f", D::double_1e20),
    // 21 Holmquist-Johnson-Cook concrete
    R(21, 1, "Density"), Shear(21), R(21, 7, "A"), R(21, 8, "B"), R(21, 9, "n"),
    R(21, 10, "C"), R(21, 11, "fc"), R(21, 12, "T"), R(21, 13, "eps0", D::unit_rate),
    R(21, 14, "efmin"), R(21, 15, "sfmax"), R(21, 16, "pc"), R(21, 17, "uc"), R(21, 18, "pl"),
    R(21, 19, "ul"), R(21, 20, "D1"), R(21, 21, "D2"), R(21, 22, "K1"), R(21, 23, "K2"),
    R(21, 24, "K3"), Trunc(21, 25, "erode"), Curve(21, 26, "lcid"), Trunc(21, 29, "legacy"),
    // 22 foam
    R(22, 1, "Density"), R(22, 2, "Young's modulus"), R(22, 3, "Poisson's ratio"),
    Curve(22, 7, "lcid"), R(22, 8, "Tensile stress cutoff"), R(22, 9, "Damping coefficient"),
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
    // 25 orthotropic for fiber composites
    R(25, 1, "Density"), R(25, 2, "Young's modulus (matrix)"),
    R(25, 3, "Poisson's ratio (matrix)"), R(25, 4, "Young's modulus (fiber)"), R(25, 7, "x0"),
    R(25, 8, "y0"), R(25, 9, "z0"), R(25, 10, "xn"), R(25, 11, "yn"), R(25, 12, "zn"),
    R(25, 13, "alpha"), Curve(25, 15, "lcid"), R(25, 16, "eta"), R(25, 17, "c"),
    R(25, 18, "Wc"), R(25, 19, "sig_fail"), Near(25, 20, "erode"),
    // 26 multi-layer orthotropic
    R(26, 1, "Density"), R(26, 2, "E1"), R(26, 3, "E2"), R(26, 4, "G12"), R(26, 5, "pr12"),
    R(26, 7, "E3"), R(26, 8, "G13"), R(26, 9, "G23"), R(26, 10, "pr13"), R(26, 11, "pr23"),
    Near(26, 14, "erode"), Near(26, 15, "ndir"), R(26, 16, "dir1"), R(26, 17, "dir2"),
    R(26, 18, "dir3"), R(26, 19, "dir4"), R(26, 20, "dir5"), R(26, 21, "dir6"),
    R(26, 22, "dir7"), R(26, 23, "c"),
    // 27 granular with cap
    R(27, 1, "Density"),
    FcnId(27, 2, "Young's modulus (curve ID)"), Value(27, 2, "Young's modulus"),
    FcnId(27, 3, "Poisson's ratio (curve ID)"), Value(27, 3, "Poisson's ratio"),
    Curve(27, 7, "lcid1"), Curve(27, 8, "lcid2"), R(27, 9, "xi"), R(27, 10, "eta"),
    R(27, 11, "sig_cap", D::double_1e20), R(27, 12, "B0"), R(27, 13, "B1"),
    // 28 Mooney-Rivlin
    R(28, 1, "Density"), R(28, 2, "Bulk modulus"), R(28, 7, "C1"), R(28, 8, "C2"),
    R(28, 9, "G1"), R(28, 10, "beta1"), R(28, 11, "G2"), R(28, 12, "beta2"), R(28, 13, "G3"),
    R(28, 14, "beta3"), R(28, 15, "G4"), R(28, 16, "beta4"),
    // 29 Johnson-Cook (field version)
    FcnId(29, 1, "Density (function)"), Value(29, 1, "Density"),
    FcnId(29, 2, "Young's modulus (function)"), Value(29, 2, "Young's modulus"),
    FcnId(29, 3, "Poisson's ratio (function)"), Value(29, 3, "Poisson's ratio"),
    FcnId(29, 7, "A (function)"), Value(29, 7, "A"),
    FcnId(29, 8, "B (function)"), Value(29, 8, "B"),
    FcnId(29, 9, "n (function)"), Value(29, 9, "n"),
    FcnId(29, 10, "C (function)"), Value(29, 10, "C"),
    FcnId(29, 11, "m (function)"), Value(29, 11, "m"),
    FcnId(29, 12, "T0 (function)"), Value(29, 12, "T0"),
    FcnId(29, 13, "Tm (function)"), Value(29, 13, "Tm"),
    FcnId(29, 14, "eps0 (function)"), Value(29, 14, "eps0", D::unit_rate),
    FcnId(29, 15, "Cp (function)"), Value(29, 15, "Cp"),
    FcnId(29, 16, "k (function)"), Value(29, 16, "k"),
    FcnId(29, 17, "Wc0 (function)"), Value(29, 17, "Wc0"),
    FcnId(29, 18, "c1 (function)"), Value(29, 18, "c1"),
    FcnId(29, 19, "c2 (function)"), Value(29, 19, "c2"),
    Near(29, 20, "erode"),
    // 30 tissue dispersed
    R(30, 1, "Density"), R(30, 2, "Isotropic shear modulus"), R(30, 7, "zeta"), R(30, 8, "f"),
    R(30, 9, "kappa"), Near(30, 15, "Type"), R(30, 16, "(A/H0)"), R(30, 17, "(B/R0)"),
    R(30, 18, "Ef"), Near(30, 19, "Number of fibers"), R(30, 20, "theta"),
    Near(30, 21, "Stiffness calculation"), Near(30, 23, "Texture"),
    // 31 ceramic
    R(31, 1, "Density"), Shear(31), R(31, 7, "A0"), R(31, 8, "B0"), R(31, 9, "Af"),
    R(31, 10, "Bf"), R(31, 11, "eps_fail"), R(31, 12, "sig_spall"), R(31, 13, "t_spall"),
    R(31, 14, "alpha_spall"), R(31, 15, "K1"), R(31, 16, "K2"), R(31, 17, "K3"),
    R(31, 18, "beta"), R(31, 19, "Kc"), R(31, 20, "sig0_max", D::double_1e20),
    R(31, 21, "sigf_max", D::double_1e20),
    // 32 visco-plastic
    R(32, 1, "Density"), R(32, 2, "Young's modulus"), R(32, 3, "Poisson's ratio"),
    R(32, 7, "sigy"), R(32, 8, "Q1"), R(32, 9, "C1"), R(32, 10, "Q2"), R(32, 11, "C2"),
    Curve(32, 12, "lcv"), R(32, 13, "cdec"), R(32, 14, "alpha"), R(32, 15, "beta"),
    R(32, 16, "m"), R(32, 17, "T0"), R(32, 18, "Tm"),
    // 33 forming with R-values
    R(33, 1, "Density"), R(33, 2, "Young's modulus"), R(33, 3, "Poisson's ratio"),
    Curve(33, 7, "lcid"), FcnId(33, 8, "lcxi"), Value(33, 8, "xi"), FcnId(33, 9, "lc00"),
    Value(33, 9, "R00"), FcnId(33, 10, "lc45"), Value(33, 10, "R45"), FcnId(33, 11, "lc90"),
    Value(33, 11, "R90"), R(33, 12, "s0"), R(33, 13, "s1"), R(33, 15, "a0"), R(33, 16, "a1"),
    // 34 concrete legacy
    R(34, 1, "Density"), Shear(34), R(34, 7, "K_0"), R(34, 8, "K_L"), R(34, 9, "p_0"),
    R(34, 10, "p_L"), R(34, 11, "eps_L"), Near(34, 12, "n"), R(34, 13, "f_t"),
    R(34, 14, "f_c"), R(34, 15, "r_s"), R(34, 16, "r_p", D::one), R(34, 17, "epsf_t"),
    R(34, 18, "epsf_c"), R(34, 19, "c"), R(34, 20, "G_I"), R(34, 21, "xi"), R(34, 22, "bfac"),
    R(34, 23, "K_c"), R(34, 31, "p_s"), R(34, 32, "eta"),
    // 35 cable
    R(35, 1, "Density"), R(35, 2, "Young's modulus"), R(35, 3, "Poisson's ratio"),
    R(35, 7, "Ef"), R(35, 8, "Ef2"),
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
    // 39 powder burn
    R(39, 1, "Density"), R(39, 2, "Young's modulus"), R(39, 3, "Poisson's ratio"),
    R(39, 7, "cv"), R(39, 8, "gamma"), FcnId(39, 9, "Internal energy function"),
    Value(39, 9, "e0"), R(39, 10, "b"), Curve(39, 11, "lcid"), R(39, 12, "Ti"),
    R(39, 13, "pi"), FcnId(39, 14, "Grain heating function"), Value(39, 14, "ti"),
    R(39, 15, "Local burn"), R(39, 16, "A"), R(39, 17, "B"), R(39, 18, "n"), R(39, 19, "T0"),
    R(39, 23, "eta"), R(39, 24, "ad"), R(39, 25, "md"), R(39, 26, "nd"), R(39, 27, "pd"),
};

constexpr std::array<std::string_view, 74> kTypeNames = {
    "",
    "elastic", "Johnson-Cook", "metal", "rigid", "", "forming", "granular", "fluid",
    "orthotropic elastic", "user defined 1", "user defined 2", "user defined 3",
    "user defined 4", "user defined 5", "user defined 6", "user defined 7", "user defined 8",
    "user defined 9", "user defined 10", "Johnson-Holmquist ceramic",
    "Holmquist-Johnson-Cook concrete", "foam", "composite damage", "creep",
    "orthotropic for fiber composites", "multi-layer orthotropic", "granular with cap",
    "Mooney-Rivlin", "Johnson-Cook (field version)", "tissue dispersed", "ceramic",
    "visco-plastic", "forming with R-values", "concrete legacy", "cable", "composite",
    "woven composite", "rebar", "powder burn", "Bergstrom-Boyce (legacy)", "Zerilli-Armstrong",
    "Hoek-Brown", "Hybrix", "fabric", "viscous foam", "Lee-Tarver", "glass", "TRIP",
    "modified Cam clay", "HSS", "concrete 2018", "Ulvmark", "MM ceramic", "hot forming (legacy)",
    "MM-Vel ceramic", "hot forming", "Steinberg-Guinan", "", "MHJC concrete", "concrete",
    "MM concrete", "Yeoh", "Bergstrom-Boyce", "Zenno", "function hyper", "battery",
    "fabric isotropic", "explosive initiation", "concrete internal", "powder burn porous",
    "explosive JWL", "explosive HVRB", "ceramic ICOCE",
};
// clang-format on

constexpr bool lines_in_type_order() {
    for (std::size_t i = 1; i < std::size(kLines); ++i)
        if (kLines[i].type < kLines[i - 1].type) return false;
    return true;
}
static_assert(lines_in_type_order(), "the lines of a type must stand together, types ascending");

} // namespace

std::span<const SlotLine> material_block_lines(std::int32_t type) {
    const auto first = std::find_if(std::begin(kLines), std::end(kLines),
                                    [type](const SlotLine& l) { return l.type == type; });
    const auto last =
        std::find_if(first, std::end(kLines), [type](const SlotLine& l) { return l.type != type; });
    return {first, last};
}

std::string_view material_type_name(std::int32_t type) {
    return type >= 1 && type <= 73 ? kTypeNames[static_cast<std::size_t>(type)] : "";
}

double unit_strain_rate(std::int32_t unit_system) {
    switch (unit_system) {
    case 3:
        return 1.0e-6;
    case 5:
    case 7:
    case 8:
        return 1.0e-3;
    default:
        return 1.0;
    }
}

double slot_default_value(SlotDefault d) {
    switch (d) {
    case SlotDefault::float_1e20:
        return kUnsetFloat20;
    case SlotDefault::double_1e20:
        return 1.0e20;
    case SlotDefault::minus_1e20:
        return -1.0e20;
    case SlotDefault::unit_rate:
        return unit_strain_rate(current_unit_system);
    case SlotDefault::one:
        return 1.0;
    default:
        return 0.0;
    }
}

} // namespace tervane
