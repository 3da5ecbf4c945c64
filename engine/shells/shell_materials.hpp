#pragma once
// Point stresses of the shells: the per-cycle update (erosion criteria, internal energy, the
// model of the part's material type at every point of every live shell) and the initialisation
// before the first cycle. Types with a shell update: 1 elastic, 3 metal, 28 Mooney-Rivlin;
// rigid shells (4) are left alone. Main thread.

namespace tervane {

// After the solid stress update, triangles first.
void shell_stress_update();
// After the solid material initialisation.
void shell_material_init();

} // namespace tervane
