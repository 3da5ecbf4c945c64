#pragma once
// Kernels of the two-network polymer models: the approximate inverse Langevin function of the
// chain stretch and the Cauchy-Green tensor of the stored deformation gradient.

namespace tervane {

// Inverse Langevin function of x, approximated: a tangent fit below |x| = 0.84136, the pole
// form 1/(1 - |x|) (signed) up to the switch point c, and beyond c the tangent line of that
// pole form at c, so that a chain stretched to or past its lock gives a large finite value.
double langevin_inverse(double x, double c);

// The six components (xx, yy, zz, xy, yz, zx) of f_i . f_j for the rows f1 = (F1, F2, F3),
// f2 = (F4, F5, F6), f3 = (F7, F8, F9) of the nine stored reals.
void defgrad_cauchy_green(const double* F, double* C);

} // namespace tervane
