// The command layout table and its reading into FieldLayout and CommandReadSettings.
#include "input/command_layouts.hpp"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace tervane {
namespace {

// Looks up how the data lines of a command are laid out. A command code and a subtype select the
// first matching row of kRows, a constant table of short texts. command_layout then reads these
// texts with small splitting helpers: the layout column becomes a fixed grid of lines, the offsets
// column gives fields the kind of id offset they take, and the settings column sets switches in
// CommandReadSettings. Nothing is cached, so the result depends only on the arguments and on the
// defaults the caller put into the settings.
template <class... T> constexpr SubtypeSet only(T... v) {
    // Values 0 to 63 set a bit in lo, 64 to 127 one in hi with 64 taken off; others would shift
    // out of range. only(1, 4, 6) sets 2 + 16 + 64 = 82 in lo, and 70 would set bit 6 of hi.
    SubtypeSet s{0, 0, false};
    ((v < 64 ? s.lo |= std::uint64_t{1} << v : s.hi |= std::uint64_t{1} << (v - 64)), ...);
    return s;
}
// For rows that hold for any subtype. The lookup stops at the first match, so where a code has
// several rows the restricted ones must stand above the row with every, as for code 9: subtype 7
// finds the row with "9-10 G", subtype 5 falls through to the last. A code with restricted rows
// alone, such as 54, has no layout for other subtypes.
constexpr SubtypeSet every{};

// clang-format off
constexpr CommandLayoutRow kRows[] = {
    {1, every, "(i8,3e16.9,2e10.3)", "1 N", "X6"},
    {2, every, "(6i8)", "1 E, 2 P, 3-6 N", ""},
    {3, every, "(10i8)", "1 E, 2 P, 3-10 N", ""},
    {4, every, "(2i8) / (10i8)", "1 E, 2 P, 3-12 N", ""},
    {5, every, "(2i8) / 2x(10i8) / (7i8)", "1 E, 2 P, 3-29 N", ""},
    {6, every, "(2i8) / 2x(10i8)", "1 E, 2 P, 3-22 N", ""},
    {7, every, "(2i8) / 6x(10i8) / (4i8)", "1 E, 2 P, 3-66 N", ""},
    {8, every, "(4i10)", "2 X, 4 G", "T80"},
    {9, only(3, 6, 22, 23, 33, 38), "(i10,6e10.3,i10) / 7x(8e10.3)", "1 M, 5-7 M, 9 G", "T160 S8 F C64"}, // METAL, FORMING, FOAM, COMPOSITE_DAMAGE, FORMING_R, REBAR, RHUBARB
    {9, only(7, 27), "(i10,6e10.3,i10) / 7x(8e10.3)", "1 M, 5-7 M, 9-10 G", "T160 S8 F C64"}, // GRANULAR, GRANULAR_CAP
    {9, only(32), "(i10,6e10.3,i10) / 7x(8e10.3)", "1 M, 5-7 M, 14 G", "T160 S8 F C64"}, // VISCO_PLASTIC
    {9, only(45), "(i10,6e10.3,i10) / 7x(8e10.3)", "1 M, 5-7 M, 10-11 G", "T160 S8 F C64"}, // VISCOUS_FOAM
    {9, every, "(i10,6e10.3,i10) / 7x(8e10.3)", "1 M, 5-7 M", "T160 S8 F C64"},
    {10, every, "(L10,2i10,8e10.3,i8)", "2-3 M", "T160 X12"},
    {11, every, "(8i10) / (a80)", "1 G", "T80 X3 L2 R4"},
    {12, every, "(i10) / (8i10)", "1 G, 2-9 N", "T80 L2"},
    {13, every, "(i10) / (4i10)", "1 G, 2-5 N", "T80 L2"},
    {14, every, "(i10) / (8i10)", "1 G, 2-9 E", "T80 L2"},
    {20, every, "(6i10,2e10.3) / 5x(3i10,e10.3,i10) / (3i10,e10.3,2i10)", "1 G, 3 X, 6-7 G, 12 G, 17 G, 22 G, 27 G, 32 G, 37 G", "T160 X39 I"},
    {21, every, "(6e10.3,i10)", "", "F"},
    {22, every, "(2i10,3e10.3,i10)", "", "T160 X6"},
    {23, every, "(i10,2e10.3,3i10) / (2e20.3)", "1 G", "T160 X6 L2"},
    {24, every, "(2i10,6e10.3) / (6e10.3,3i10)", "2 X, 15 G", "T160 X17 F"},
    {25, every, "(i10,3e10.3,i10)", "1 N", "T160 X5"},
    {26, every, "(6i8)", "1 E, 2 P, 3-6 N", ""},
    {27, every, "(3i10,3e10.3,2i10) / (i10,e10.3)", "1 G, 3 X, 4 G, 8 G", "T80 I F"},
    {28, every, "(4i10)", "", "X4"},
    {29, every, "(4i10)", "", "X4"},
    {30, every, "(8i10)", "", ""},
    {31, every, "(2i10,e10.3,3i10,e10.3,i10) / (2i10)", "2 X, 5 G, 9 G", "T160 X8"},
    {32, every, "(4i10,e10.3,i10,2e10.3,i10)", "1 G, 3 X, 5 G, 7 G", "T80 X9 I"},
    {33, every, "(4i10,3e10.3,i10) / (2i10)", "1 G, 4 G", "T160"},
    {34, every, "(10i8)", "1 E, 2 P, 3-10 N", ""},
    {35, every, "(4i10,e10.3,3i10,e10.3,2i10)", "1 G, 3 X, 5 X, 7-8 G", "T160 X11 I"},
    {36, every, "(5e10.3) / (5i10) / (2i10)", "", "F"},
    {37, every, "(2i10,3e10.3,i10)", "2 X", "T160 X6"},
    {38, only(0, 2, 3, 4), "(i10,3e10.3,4i10) / (6e10.3)", "1 G", "T160 S7 X8 F"}, // FIXED, VECTOR, CYLINDRICAL, POINT, FUNCTION
    {38, only(1), "(i10,3e10.3,4i10) / (6e10.3)", "1 G, 2-4 N", "T160 S7 X8 F"}, // NODE
    {38, only(5), "(i10,3e10.3,4i10) / (6e10.3)", "1 G, 5 P", "T160 S7 X8 F"}, // COORDINATE_SYSTEM alone
    {39, every, "(2e10.3)", "", ""},
    {40, every, "(8e10.3)", "", ""},
    {41, every, "(3i10,5e10.3,i10) / (3e20.3)", "", "X9 L2"},
    {42, every, "(2i10)", "", ""},
    {43, every, "(i10)", "", ""},
    {44, every, "(2i10,3e10.3)", "1-2 P", ""},
    {45, every, "(i10)", "", ""},
    {46, every, "(3i10,3e10.3,2i10) / (2i10)", "1 G, 3 X", "T160 F"},
    {48, every, "(2i10) / (i10,7e10.3)", "", "T160 X2"},
    {49, every, "(i10) / (8i10) / (9e10.3) / (3i10,3e10.3,3i10)", "1 G, 3 X, 5 X, 8-9 G, 19-21 G, 25-27 G", "T160"},
    {50, every, "(2i8) / 4x(10i8)", "1 E, 2 P, 3-42 N", ""},
    {51, every, "(i10)", "", ""},
    {52, every, "(4i10,e10.3)", "2 G, 4 G", "T80"},
    {53, every, "2x(10i8)", "1 E, 2 P, 3-20 N", ""},
    {54, only(1, 2, 3, 4, 5, 6, 7, 8, 9, 11), "(2i10,5e10.3,2i10) / 2x(8e10.3)", "1-2 G", "T80 S8 X9"}, // BOX, SPHERE, CYLINDER, PIPE, EFP, SEED_NODE, PART, SPECIMEN, SEED_COORDINATE, PLANE, ELLIPSOID
    {54, only(10), "(2i10,5e10.3,2i10) / 2x(8e10.3)", "1-2 G, 10-17 G", "T80 S8 X9"}, // COMBINE, COMPOSITE
    {55, every, "(7i10) / 2x(8e10.3)", "1 G, 2-3 P, 4 G", "T80"},
    {56, every, "(4i10,e10.3)", "", ""},
    {58, every, "(i10,6e10.3)", "", ""},
    {59, every, "(4i10,3e10.3,i10)", "1 G, 4 G, 8 G", "T160"},
    {60, every, "(4i10,e16.9,i10) / 3x(3e16.9) / 2x(6e12.5) / 3x(8e10.3)", "1 E", "X6"},
    {61, every, "(i10,7e10.3) / (7e10.3,i10)", "1 M", "T160 S16"},
    {62, every, "(2i10) / (3e20.3)", "1 G", "T80 X2 L2"},
    {63, every, "(2i10) / (3i10)", "1 G", "T80 X2"},
    {64, every, "(3i10,4e10.3,i10,e10.3)", "1 G, 2-3 N", "F"},
    {65, every, "(3i10,3e10.3,i10)", "2 X, 3 G", "T80"},
    {66, every, "(2i10,2e10.3,i10,3e10.3)", "2 X", ""},
    {67, every, "(i10,7e10.3) / (6e10.3)", "1 P", ""},
    {68, every, "(8i10)", "", ""},
    {69, every, "(4i10,2e10.3,i10)", "3-4 G", "T80"},
    {70, every, "(7i10)", "1 G, 3 X", "T80"},
    {71, every, "(5i8,4e10.3)", "", ""},
    {72, every, "(4i10,2e10.3,2i10) / (2i10)", "", ""},
    {73, every, "(i10)", "1 G", "T80"},
    {74, every, "(a80) / (3e10.3,5i10) / (6e10.3) / (6e10.3,i10)", "", ""},
    {75, every, "2x(i10,6e10.3)", "", "L2"},
    {76, every, "(2i10,2e10.3,5i10) / (a160)", "1 G", "T160 S8 X9"},
    {77, every, "(e10.3) / (i10,6e10.3)", "", "L2"},
    {78, every, "(3i10,2e10.3,i10) / 2x(8e10.3)", "1 M", "T80 S6 F C22"},
    {79, every, "(3i10,3e10.3)", "3 G", "T80"},
    {80, every, "(i10,6e10.3,i10)", "1 M", "T80 S8 F"},
    {81, every, "(3i10,e10.3)", "2 X, 3 G", ""},
    {82, every, "(i10,a15)", "", ""},
    {83, every, "(i10,6e10.3,i10)", "1 G", "S8"},
    {84, every, "(3i10,3e10.3,2i10)", "1 G, 2-3 P, 4 G", "T80 I"},
    {86, every, "(2i10,4e10.3,2i10) / (i10)", "7 G", "F"},
    {89, every, "(6i10)", "5-6 G", ""},
    {90, every, "(5i10,2e10.3,i10)", "2 X, 4 G", ""},
    {91, every, "(2i10) / (8i10)", "1 G, 3-10 G", "T80 L2"},
    {92, only(1, 4, 6), "(8e10.3,i10) / (8e10.3) / (7e10.3,i10) / 8x(8e10.3)", "1 G, 2 P, 6 G", "T160 S9 X25"}, // BOX, PIPE, BOX_IRREGULAR
    {92, only(2, 5, 7), "(8e10.3,i10) / (8e10.3) / (7e10.3,i10) / 8x(8e10.3)", "1 G, 2 P, 5 G", "T160 S9 X25"}, // SPHERE, CYLINDER, SPHERE_PREPACKED
    {92, only(3), "(8e10.3,i10) / (8e10.3) / (7e10.3,i10) / 8x(8e10.3)", "1 G, 2-5 P, 6-7 G", "T160 S9 X25"}, // BOLT
    {93, every, "(4i10,e10.3,2i10)", "2 X, 4 X", "T160 X7"},
    {94, every, "(7e10.3,i10) / (8e10.3)", "", "S8"},
    {96, every, "(i10,6e10.3)", "", ""},
    {97, every, "(6i10,2e10.3)", "1 G, 3 X, 4-7 G", "T80 I F"},
    {98, every, "(2i10,6e10.3)", "", ""},
    {99, every, "(5i10)", "1 G, 3 G", "T160 X5"},
    {100, every, "(2i10,4e10.3,5i10)", "1 G, 7 G, 10 G", "T80 X11"},
    {101, every, "(i10)", "", ""},
    {102, every, "(2i10,4e10.3,2i10)", "7 G", ""},
    {103, every, "(i10)", "", ""},
    {104, every, "(i10,e10.3)", "", ""},
    {105, every, "(8i10) / (i10)", "3-8 M", ""},
    {106, every, "(8i10)", "1 G, 3 X, 4-8 G", "T160"},
    {107, every, "(i10) / (8i10)", "1 G, 2 P, 3-9 G", "T160"},
    {108, every, "(a160,2i10)", "", "S3 X2"},
    {109, every, "(8i10)", "1 G, 3 X, 4-7 G", "T160"},
    {110, every, "(3i10) / (4i10,4e10.3) / (i10,e10.3,2i10,3e10.3) / (3i10,e10.3,2i10,2e10.3)", "1 G, 5 X, 7 X, 14-15 G, 19-21 G", "T80 F"},
    {111, every, "(8i10) / (8e10.3)", "1 G, 3 X", "T160 S8 F"},
    {113, every, "(3i10,e10.3,i10)", "1 G, 3 X", "T80 F"},
    {114, every, "(4i10)", "", ""},
    {115, every, "(i10)", "", ""},
    {116, every, "(i4,6i8,4e12.4)", "", ""},
    {117, every, "(8i10) / 2x(8e10.3)", "1 G, 2 P, 6 G", "T80 X8"},
    {118, every, "(5i8)", "1 E, 2 P, 3-4 N", ""},
    {119, every, "(8i10)", "", ""},
    {120, every, "(8i10) / (8e10.3)", "", "T160 L2"},
    {121, every, "(i10)", "", "T80"},
    {124, every, "(3i10) / (2i10,10e14.6)", "", "T80 L2"},
    {125, every, "(4i10)", "", ""},
    {126, every, "(5i10)", "1-5 N", ""},
    {127, every, "(4i10,3e10.3) / (4e10.3) / (8i10)", "", ""},
    {128, every, "(4i10,2e10.3)", "", ""},
    {129, every, "(2i10,6e10.3)", "", ""},
    {130, every, "(4e10.3)", "", ""},
    {131, every, "(i10) / (2i10,5e10.3) / 3x(3i10)", "", ""},
    {132, every, "(2i10,6e10.3) / (6e10.3) / (6i10) / (e10.3,3i10)", "", "X24"},
    {133, every, "(i10,e10.3,2i10) / (2i10,6e10.3) / 2x(8e10.3)", "1 G, 6 G", "T80 S3 X4 F"},
    {134, every, "(2i10) / (5e10.3,3i10)", "1 G", "T80 X2 F"},
    {135, every, "(i10) / (3e10.3)", "", "T80"},
    {136, every, "(i10) / (e10.3,a40)", "", "T80 L2"},
    {137, every, "(i10)", "", "T80"},
    {138, every, "(8i10) / 2x(a80)", "", ""},
    {139, every, "(3i10,3e10.3)", "1 G, 2-3 P, 4 G", "T80 I"},
    {141, every, "(a80) / (i6,a60,2i6) / (a60,2i10)", "2 G, 4 G, 7 G", "L3"},
    {142, every, "(i10)", "", ""},
    {143, every, "(i10) / (3i10)", "1 G, 2 P", "T80"},
    {144, every, "(i10) / (5i10,3e10.3) / (8e10.3) / (e10.3)", "1 G, 3 X, 5 X, 6 G", "T160"},
    {145, every, "(3i10) / (16e10.3)", "1 G", "T160 X3 L2 table"},
    {146, every, "(2i10) / (3i10,5e10.3) / (8e10.3)", "1 G, 4 X, 5 G", "T160"},
    {147, every, "(i10) / (4i10,e10.3) / (8e10.3)", "1 G, 3 X, 5 X", "T160"},
    {148, every, "(i10) / (2i10,4e10.3,2i10) / (2i10,2e10.3,i10,e10.3)", "1 G, 3 X, 8 G", "T160"},
    {149, every, "(4i10) / (8e10.3)", "1 G", "T160 L2"},
    {150, every, "7x(8i10)", "", ""},
    {151, every, "(i10) / (8i10)", "1 G, 2-3 P", "T160"},
    {152, every, "(i10) / (2i10,4e10.3)", "1 G", ""},
    {153, every, "(i10) / (3i10,4e10.3,i10) / (3e10.3)", "1 G, 3 X", "T160"},
    {154, every, "(8e10.3)", "", ""},
    {155, every, "(i10) / (4i10,4e10.3) / (8e10.3)", "", ""},
    {156, every, "(i10) / (3i10)", "", ""},
    {157, every, "(4i10,2e10.3,i10)", "", "T160"},
    {158, every, "(a80) / (3i10) / (8i10)", "2 G, 4 X, 6 G", ""},
    {159, every, "(a80)", "", ""},
    {160, every, "(4i10,2e10.3,i10)", "", "T160"},
    {161, every, "(2i10,3e10.3,i10,2e10.3,i10) / (3e10.3)", "1 G, 2 P", "T160 X9"},
    {162, every, "(i10)", "", ""},
    {163, every, "(i10) / (2i10,3e10.3,4i10)", "1 G, 2 P, 3 G", "T160 X10"},
    {164, every, "(i10) / (2i10,3e10.3)", "", "T160"},
    {165, every, "(2i10)", "1 G, 2 P", "T160"},
    {166, every, "(i10) / (3i10,3e10.3,2i10)", "1 G, 3 X, 4 G", "T160 X9"},
    {167, every, "(i10,e10.3,2i10,3e10.3) / (3e10.3)", "", "T160"},
    {168, every, "(i10) / (2i10,e10.3,5i10) / (a40)", "", "T160 L3"},
    {169, every, "(i10) / (3i10,5e10.3,i10) / (4i10)", "1 G, 2-3 P, 4 G, 11-14 G", "T160 X10"},
    {170, every, "(i10,7e10.3)", "", "T160"},
    {171, every, "(i10) / (8i10)", "1 G, 3 X, 5 X", "T160"},
    {172, every, "(2i10) / (5i10)", "1 G, 4 X, 5-6 G", "T160"},
    {174, every, "(i10) / (2i10,5e10.3)", "", "T160"},
    {175, only(0), "(2i10) / (5i10,4e10.3) / (2e10.3,i10,2e10.3,i10,e10.3) / (i10,3e10.3,4i10) / (i10)", "1 G, 3 X, 5 X, 6 G", "T160 S27"}, // VULNERABLE_AREA_ASSESSMENT
    {175, only(1), "(2i10) / (5i10,4e10.3) / (2e10.3,i10,2e10.3,i10,e10.3) / (2i10,e10.3,5i10) / (i10)", "1 G, 3 X, 5 X, 6 G", "T160 S27"}, // VAA
    {176, every, "(5i10)", "1 G, 3 X, 4 G", "T160"},
    {177, every, "(i10) / (4i10,4e10.3,i10)", "1 G, 3 X, 4-5 G", "T160 X10"},
    {178, every, "(4i10,2e10.3,i10) / (8i10) / (2e10.3)", "1 G, 8-15 G", "T160 L3"},
    {179, every, "(i10) / (3i10,e10.3,2i10) / (9e10.3)", "", "T160 F"},
    {180, every, "(2i10) / 2x(8e10.3)", "", "T160"},
    {181, every, "(i10) / 2x(8e10.3)", "", "T160"},
    {182, every, "(6i10)", "1 G, 2 N, 3 G, 6 X", ""},
    {183, every, "(a80)", "", ""},
    {184, every, "(2i10,3e10.3,i10)", "1 G, 2 P", "T160"},
    {185, every, "(5i10)", "1 G, 3 X", "T160"},
    {186, every, "(3i10)", "1 G, 3 X", "T160"},
    {187, every, "(2i10) / (2i10,2e10.3,i10)", "1 G, 4 X", "T160 X2 F"},
    {188, every, "(a80) / (3i10,5e10.3)", "", ""},
    {189, every, "(2i10) / (2i10,4e10.3)", "1 G, 4 X", "T160"},
    {190, every, "(i10) / (2i10,3e10.3,i10,e10.3) / 2x(8e10.3)", "3 X", "T160"},
    {191, every, "(i10) / (6i10)", "", "T160"},
    {192, every, "(i10) / (4i10,e10.3)", "", "T160"},
    {193, every, "(i10) / (4i10)", "1 G, 2-3 P, 4 G", "T160"},
    {194, every, "(i10) / (2i10,4e10.3,i10,2e10.3) / () / (2e10.3)", "1 G, 3 X", "T160 F"},
    {195, every, "(2i10) / (8e10.3) / 2x(3e10.3)", "", "T160"},
    {196, every, "(i10) / (2i10,6e10.3) / (8e10.3)", "1 G, 3 X", "T160"},
    {197, every, "(i10)", "", "T160"},
    {198, every, "(2i10) / 4x(a10,2e10.3,2i10)", "", "T160"},
    {199, every, "(2i10) / (2i10,e10.3,5i10) / (7e10.3) / (6i10) / (e10.3,i10,e10.3)", "", "T160 F"},
    {200, every, "2x(3i10) / 3x(8e10.3)", "1 G, 5 G", "T160 S2 X3"},
    {201, every, "(2i10) / (5e10.3,3i10) / (i10)", "1 G, 9 P", "T160 X2 F"},
    {202, every, "(a80) / (3e10.3)", "", ""},
    {203, every, "(i10) / (4i10)", "", "T160"},
    {204, every, "(2i10) / (6e10.3,2i10) / (i10)", "", "T160 S2"},
    {205, every, "(i10) / (5i10) / (6e10.3)", "", "T160"},
    {206, every, "(i10) / (4i10,5e10.3) / (6e10.3,i10)", "", "T160"},
    {207, every, "(a80)", "", ""},
    {208, every, "(a80)", "", ""},
    {209, every, "(i10) / (2i10,3e10.3)", "", "T160"},
    {210, every, "(i10) / (2i10)", "", "T160"},
    {211, every, "(i10)", "", "T160"},
    {212, every, "(i10) / (i10,7e10.3) / (2i10)", "1-2 G, 10-11 G", "T160"},
    {213, every, "(3i10,2e10.3,2i10) / (3i10)", "1-3 G, 7 G, 9 X", "T160"},
    {214, every, "(i10) / (2i10,e10.3)", "", "T160"},
    {216, every, "(i10) / (4i10,e10.3)", "1 G, 2-3 P, 4-5 G", "T160"},
    {217, every, "(i8,3e16.9,3e10.3,i10)", "", "T160 X8"},
    {218, every, "(2i10) / (2i10,6e10.3)", "1 G, 4 X", "T160 X2"},
    {219, every, "(2i10) / (2i10,5e10.3)", "1 G, 3 X", "T160 X2"},
    {220, every, "(2i10) / (2i10,5e10.3) / (4i10,4e10.3)", "1 G, 3-4 G, 10-11 G", "T160 X2"},
    {221, every, "(2i10,e10.3) / (3i10,5e10.3) / (i10)", "", "T160"},
    {222, every, "(4i10,4e10.3)", "", "T160"},
    {223, every, "(2i10) / (2i10,6e10.3) / (i10)", "1 G, 4 X, 11 G", "T160 X2 F"},
    {224, every, "(4i10) / (4e10.3,2i10) / (3e10.3,1i10,1e10.3)", "", "T160"},
    {225, every, "(2i10) / (2i10,5e10.3)", "1 G, 2 P, 3 G", "T160"},
    {226, every, "(2i10) / (8e10.3) / (3e10.3) / (5e10.3)", "1 G", "T160 X2 L4"},
    {227, every, "(2i10)", "", ""},
    {228, every, "(2i10,4e10.3,i10)", "", "T80"},
    {229, every, "(i10,e10.3)", "", "T80"},
    {230, every, "(2i10)", "", "T80"},
    {231, every, "(2i10) / (2i10,6e10.3) / (i10,2e10.3)", "1 P, 2 G", "T160 X2"},
    {232, every, "(i10) / (8i10)", "1 G, 3 X, 4-9 G", "T160"},
    {233, every, "(i10) / (4i10)", "1 G, 3 X, 5 G", "T160"},
    {234, every, "(i10) / (i10,4e10.3,i10)", "1 G, 2 P", "T160"},
    {235, every, "(i10) / (2i10,2e10.3)", "1 G, 3 X", "T160"},
    {236, every, "(i10) / (2i10,3e10.3)", "1 G, 3 X", "T160"},
    {237, every, "(2i10,e10.3)", "", "T160"},
    {238, every, "(i10) / (2e10.3)", "", "T160 F"},
    {239, every, "(i10,3e10.3)", "", ""},
    {240, every, "(i10) / (2i10,3e10.3)", "", "T160"},
    {241, every, "(3i10,e10.3)", "1 G, 3 X", "T160"},
    {242, every, "(3i10)", "1 G, 3 X", "T160"},
    {243, every, "(i10,3e10.3)", "1 M", ""},
    {244, every, "(4i10)", "1 G, 3 X", "T160"},
};
// clang-format on

std::int32_t to_int(std::string_view s) {
    // from_chars neither throws nor skips blanks, and it stops at the first character that is not
    // part of the number. Text without a leading number leaves v at 0, which the settings reader
    // relies on for letters that stand alone, such as F.
    std::int32_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Removes blanks only, not tabs, and returns a view into the same text, so the result lives as
// long as what was passed in. A text of blanks gives an empty view, whose first character must not
// be read.
std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// Splits s at sep.
template <class F> void for_each_part(std::string_view s, std::string_view sep, F f) {
    // An empty text never calls f, so a row with an empty offsets or settings column leaves the
    // caller's values as they are.
    while (!s.empty()) {
        const std::size_t k = s.find(sep);
        // Without a further separator k is npos and substr takes the rest, the last part. Trimming
        // is needed because "1 E, 2 P" split at the comma leaves " 2 P".
        f(trim(s.substr(0, k)));
        if (k == std::string_view::npos) break;
        // Drops the part and the whole separator, which may be several characters, as with " / ".
        // This shortens s each time, so the loop ends.
        s.remove_prefix(k + sep.size());
    }
}

// Reads the letters of the offsets column, capitals only. A letter not listed gives none rather
// than an error, so a mistyped table entry passes without a message.
std::int8_t kind_of_letter(char c) {
    switch (c) {
    case 'N':
        return offset_kind::node;
    case 'E':
        return offset_kind::element;
    case 'P':
        return offset_kind::part;
    case 'M':
        return offset_kind::material;
    case 'G':
        return offset_kind::geometry;
    case 'X':
        return offset_kind::from_entity;
    default:
        return offset_kind::none;
    }
}

} // namespace

// The span looks into the constant table, so it stays valid for the whole run.
std::span<const CommandLayoutRow> command_layout_rows() {
    return kRows;
}

// Searches from the top and returns the first row that fits, or null when the code is absent or
// its rows exclude the subtype: code 38 with subtype 1 gives the second of its rows, with subtype
// 6 nothing. The pointer leads into the constant table and needs no release.
const CommandLayoutRow* command_layout_row(std::int32_t code, std::int32_t subtype) {
    for (const CommandLayoutRow& r : kRows)
        if (r.code == code && r.subtypes.has(subtype)) return &r;
    return nullptr;
}

// Expands the short form into a grid of blank-padded lines of equal width. For code 5, "(2i8) /
// 2x(10i8) / (7i8)" fills four lines: (2i8), (10i8) twice and (7i8), which makes 2 + 20 + 7 = 29
// fields, the last number its offsets column names.
std::string field_layout_text(std::string_view layout) {
    std::string text(kLayoutWidth, ' ');
    std::size_t line = 0;
    for_each_part(layout, " / ", [&](std::string_view item) {
        std::size_t repeat = 1;
        // In "2x(10i8)" the x is at 1: the text before it gives repeat 2, and dropping x + 1 = 2
        // characters leaves "(10i8)". The parenthesis is kept, as it belongs to the format. An
        // item without "x(" is used once.
        if (const std::size_t x = item.find("x("); x != std::string_view::npos) {
            repeat = static_cast<std::size_t>(to_int(item.substr(0, x)));
            item.remove_prefix(x + 1);
        }
        // An empty pair stands for a line without fields. It writes nothing but still takes a line
        // of the grid, so the items after it keep their places: in code 194 the third line stays
        // blank and (2e10.3) is the fourth.
        if (item == "()") item = {};
        // Stops at kLayoutLines, so lines that go past the grid are dropped instead of written
        // outside it. For an item that fits its line, as many characters are replaced as are put
        // in, and the lines behind it do not shift.
        for (std::size_t k = 0; k < repeat && line < kLayoutLines; ++k, ++line)
            text.replace(line * kLayoutLineWidth,
                         std::min<std::size_t>(item.size(), kLayoutLineWidth), item.substr(0, 30));
    });
    return text;
}

// Returns false with layout and s untouched when no row fits. Otherwise layout is replaced, but s
// is only added to: fields and settings the row does not mention keep what the caller passed in,
// so s should arrive with its defaults.
bool command_layout(std::int32_t code, std::int32_t subtype, std::string& layout,
                    CommandReadSettings& s) {
    const CommandLayoutRow* row = command_layout_row(code, subtype);
    if (!row) return false;
    layout = field_layout_text(row->layout);
    // The lookup above has used the subtype as given; only the stored copy has negative values
    // raised to 0.
    s.subtype = subtype < 0 ? 0 : subtype;
    // Fields are numbered from 1 straight through all lines of the layout. For code 9 the first
    // line has 1 + 6 + 1 = 8 fields, so "9 G" is the first field of the second line.
    for_each_part(row->offsets, ",", [&](std::string_view item) {
        // "5-7 M" or "1 G"
        const std::size_t blank = item.find(' ');
        const std::string_view range = item.substr(0, blank);
        const std::int8_t kind = kind_of_letter(trim(item.substr(blank))[0]);
        const std::size_t dash = range.find('-');
        const std::int32_t first = to_int(range.substr(0, dash));
        // A single number is a range of one: "1 G" gives first and last 1, while "5-7 M" gives 5
        // and 7.
        const std::int32_t last =
            dash == std::string_view::npos ? first : to_int(range.substr(dash + 1));
        // Field j goes to element j - 1, so "5-7 M" sets elements 4, 5 and 6. Numbers outside 1 to
        // kMaxFields are left out.
        for (std::int32_t j = first; j <= last && j <= kMaxFields; ++j)
            if (j >= 1) s.offset_kinds[static_cast<std::size_t>(j - 1)] = kind;
    });
    // Items are parted by exactly one blank; a second one would make an empty item, and substr(1)
    // on that throws. "T160 S8 F C64" gives title mode 2, subtype field 8, markers on and
    // concealed field 64.
    for_each_part(row->settings, " ", [&](std::string_view item) {
        // Handled before the letters, as it is a word and not a letter with a number. The switch
        // is case-sensitive and would pass over its 't'.
        if (item == "table") {
            s.table_mode = 1;
            return;
        }
        const std::int32_t n = to_int(item.substr(1));
        switch (item[0]) {
        case 'T':
            // T160 gives 2 and any other number, such as T80, gives 1. Without a T item the mode
            // stays as the caller set it.
            s.title_mode = n == 160 ? 2 : 1;
            break;
        case 'S':
            s.subtype_field = n;
            break;
        case 'X':
            s.transform_field = n;
            break;
        case 'L':
            s.list_line = n;
            break;
        case 'I':
            s.id_line = 1;
            break;
        case 'F':
            s.markers = 1;
            break;
        case 'C':
            s.concealed_field = n;
            break;
        case 'R':
            s.repeat_field = n;
            break;
        // Unknown letters are ignored, so a new setting needs its own case above before a table
        // row can use it.
        default:
            break;
        }
    });
    return true;
}

} // namespace tervane
