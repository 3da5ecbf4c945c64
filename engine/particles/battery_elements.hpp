#pragma once
// The solid elements made of the battery material (type 66), listed once at set-up. The CFD
// step reads the count to know that battery elements exist.
//
//   ip_runaway_list   per listed element: element index within its family, type code (1..9)
//   ip_runaway_idata  100 integers, ip_runaway_rdata 100 reals: reserved with the list
//
// Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kBatteryMaterial = 66;

// Listed battery elements; 0 in a model without any.
extern std::int32_t battery_element_count;

// Pass 1 counts, pass 2 counts again and writes the pairs into list (2 per element). Both set
// battery_element_count. Solid types in code order, each type's elements in index order.
void runaway_elements_setup(std::int32_t* list, std::int32_t pass);

// When a material of type 66 exists: the reserved arrays and the list, in two passes.
void battery_elements_build();

void battery_elements_reset();

} // namespace tervane
