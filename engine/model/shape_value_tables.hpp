#pragma once
// ShapeValueTable: per solid family (codes 1..9) the value of every shape function at every
// integration point, point fastest, then node: N_n(P_q) at entry (n - 1) p + q - 1 for n
// nodes and p points. The solid families' table routines fill them at start-up and again on
// continuation; the integration-point coordinates (ip_coord_) read them. Until they are
// filled every entry is 0.

#include <cstdint>

namespace tervane {

// Table of solid family t (n x p values, writable by the table routines); nullptr for any
// other code.
double* shape_value_table(std::int32_t t);

// Every table back to 0 (tests).
void shape_value_tables_reset();

} // namespace tervane
