/*
 * Runs eight user-written material models through one pair of templates, numbered by N, that pass
 * each point to the host of the loaded library. At start-up the init template calls the host with
 * a routine name built from N; during the run the group template calls it for each point and
 * copies four result values back. The descriptor table at the end binds material types 10 to 17 to
 * N 1 to 8, so a type is its N plus 9.
 */
#include "materials/mat_user.hpp"

#include "materials/material_descriptor.hpp"
#include "materials/user_material_host.hpp"
#include "model/element_accessors.hpp"

#include <string>

namespace tervane {

namespace {

// An equation of state may follow the library's update.
constexpr DispatchFlags kDispatch{.failure = Failure::Count,
                                  .words = kWordG | kWordK | kWordQ | kWordD,
                                  .nonzero = kWordG | kWordK | kWordQ | kWordD,
                                  .eos = true};

} // namespace

// The material number is a template argument, so each instantiation has the plain function
// signature the descriptor's update field takes and needs no lookup at run time.
template <std::int32_t N> void user_material_group(const FamilyView& v, const GroupCall& g) {
    // Copied to locals because the per-point lambda receives just the point's arguments, while the
    // host also needs the element family and the part.
    const std::int32_t t = v.t;
    const std::int32_t part = g.part;
    // The array w starts from the point's current values, so an entry the call does not write goes
    // back unchanged.
    update_group<kDispatch>(v, g, [t, part](PointArgs& a) {
        // Values 1..4 of the element's record, 0 where the library leaves them alone.
        double w[4] = {a.G, a.K, a.q, a.d};
        // The solver's own arrays: the host copies the library's values back into them.
        user_material_update_(N, const_cast<double*>(a.strain), a.deps, a.stress,
                              const_cast<double*>(a.F), const_cast<double*>(a.U), a.failed, a.h,
                              a.P, w, a.e, a.p, part, t);
        // Same order as w was filled: G, K, q, d. These are also the four words kDispatch
        // declares; without the copy the library's results would be lost with the local array.
        a.G = w[0];
        a.K = w[1];
        a.q = w[2];
        a.d = w[3];
    });
}

// Passes the point's history, parameters and stress together with its element, point and part
// numbers, so the library can set up its own state before the first update.
template <std::int32_t N> void user_material_init_point(InitPoint& c) {
    // Each instantiation has its own static string, built on the first call and reused for later
    // points. N = 3 gives "init_mat_user_3". The text outlives the call, so the pointer handed to
    // the host stays valid.
    static const std::string name = "init_mat_user_" + std::to_string(N);
    user_material_init_(name.c_str(), N, c.H, c.P, c.S, c.E, c.R, c.e, c.p, element_part(c.e, c.t),
                        c.t);
}

// The template bodies are in this source file, so code that sees just the header can link only to
// the numbers instantiated here. A further user material needs a line below as well as a table
// entry.
#define TERVANE_USER_MATERIAL(n)                                                               \
    template void user_material_group<n>(const FamilyView&, const GroupCall&);                 \
    template void user_material_init_point<n>(InitPoint&);
TERVANE_USER_MATERIAL(1)
TERVANE_USER_MATERIAL(2)
TERVANE_USER_MATERIAL(3)
TERVANE_USER_MATERIAL(4)
TERVANE_USER_MATERIAL(5)
TERVANE_USER_MATERIAL(6)
TERVANE_USER_MATERIAL(7)
TERVANE_USER_MATERIAL(8)
#undef TERVANE_USER_MATERIAL

namespace {

using namespace slot_lines;

// The common lines; the "cmat" lines follow from the slots.
constexpr SlotLine kLines[] = {
    R(10, 1, "Density"), R(10, 2, "Young's modulus"), R(10, 3, "Poisson's ratio"),
    R(11, 1, "Density"), R(11, 2, "Young's modulus"), R(11, 3, "Poisson's ratio"),
    R(12, 1, "Density"), R(12, 2, "Young's modulus"), R(12, 3, "Poisson's ratio"),
    R(13, 1, "Density"), R(13, 2, "Young's modulus"), R(13, 3, "Poisson's ratio"),
    R(14, 1, "Density"), R(14, 2, "Young's modulus"), R(14, 3, "Poisson's ratio"),
    R(15, 1, "Density"), R(15, 2, "Young's modulus"), R(15, 3, "Poisson's ratio"),
    R(16, 1, "Density"), R(16, 2, "Young's modulus"), R(16, 3, "Poisson's ratio"),
    R(17, 1, "Density"), R(17, 2, "Young's modulus"), R(17, 3, "Poisson's ratio"),
};

// Takes the material type, not N: lines(12) yields the three rows of type 12. The result is a span
// over kLines, so rows of one type must stay next to each other in the table.
constexpr std::span<const SlotLine> lines(int t) {
    return rows_of<SlotLine>(kLines, t);
}

// User materials 1 to 5 name an equation of state in slot 6; 6 to 8 have none.
constexpr ParameterSteps kParameters{
    .damage_slot = true, .thermal_slot = true, .eos_slot = 6, .notes = false};
// Leaves eos_slot at its default, so slot 6 is not treated as an equation of state for these
// types.
constexpr ParameterSteps kParametersNoEos{
    .damage_slot = true, .thermal_slot = true, .notes = false};

} // namespace

// Entries are in type order, so the index is the type minus 10. Within an entry the type, the
// argument of lines() and both template numbers must agree: type 15 sits at index 5 and uses N =
// 6. A mismatch would still compile but run another user material's routine. The first five
// entries take kParameters and the last three kParametersNoEos, while all eight share kDispatch.
constinit const MaterialDescriptor mat_user_models[8] = {
    {.facts = {10, "MAT_USER_1", "USER_1", "", "", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
     .type_name = "user defined 1",
     .block = lines(10),
     .parameters = kParameters,
     .init = {user_material_init_point<1>, true},
     .dispatch = kDispatch,
     .update = user_material_group<1>},
    {.facts = {11, "MAT_USER_2", "USER_2", "", "", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
     .type_name = "user defined 2",
     .block = lines(11),
     .parameters = kParameters,
     .init = {user_material_init_point<2>, true},
     .dispatch = kDispatch,
     .update = user_material_group<2>},
    {.facts = {12, "MAT_USER_3", "USER_3", "", "", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
     .type_name = "user defined 3",
     .block = lines(12),
     .parameters = kParameters,
     .init = {user_material_init_point<3>, true},
     .dispatch = kDispatch,
     .update = user_material_group<3>},
    {.facts = {13, "MAT_USER_4", "USER_4", "", "", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
     .type_name = "user defined 4",
     .block = lines(13),
     .parameters = kParameters,
     .init = {user_material_init_point<4>, true},
     .dispatch = kDispatch,
     .update = user_material_group<4>},
    {.facts = {14, "MAT_USER_5", "USER_5", "", "", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
     .type_name = "user defined 5",
     .block = lines(14),
     .parameters = kParameters,
     .init = {user_material_init_point<5>, true},
     .dispatch = kDispatch,
     .update = user_material_group<5>},
    {.facts = {15, "MAT_USER_PYTHON_1", "USER_6", "", "", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
     .type_name = "user defined 6",
     .block = lines(15),
     .parameters = kParametersNoEos,
     .init = {user_material_init_point<6>, true},
     .dispatch = kDispatch,
     .update = user_material_group<6>},
    {.facts = {16, "MAT_USER_PYTHON_2", "USER_7", "", "", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
     .type_name = "user defined 7",
     .block = lines(16),
     .parameters = kParametersNoEos,
     .init = {user_material_init_point<7>, true},
     .dispatch = kDispatch,
     .update = user_material_group<7>},
    {.facts = {17, "MAT_USER_PYTHON_3", "USER_8", "", "", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
     .type_name = "user defined 8",
     .block = lines(17),
     .parameters = kParametersNoEos,
     .init = {user_material_init_point<8>, true},
     .dispatch = kDispatch,
     .update = user_material_group<8>},
};

} // namespace tervane
