#pragma once
// Per element family the list of result quantities the element writer writes at every state,
// in list order: full tensors (1010) and history variables (1008). Built once at the first
// output from the attribute settings (which records enter) and the family's materials (which
// records are active, i.e. deliverable by at least one element).

#include "output/attribute_settings.hpp"
#include "output/result_views.hpp"

#include <cstdint>
#include <vector>

namespace trv_output {

inline constexpr std::int32_t kTensorChunk = 1010;
inline constexpr std::int32_t kScalarChunk = 1008;

inline constexpr std::int32_t kTensorStrain = 4000;
inline constexpr std::int32_t kTensorStress = 4001;
inline constexpr std::int32_t kTensorStrainRate = 4002; // effective rate of the increments
inline constexpr std::int32_t kTensorBackStress = 4003;

inline constexpr std::int32_t kBackStressChannel = 7;
inline constexpr std::int32_t kDamageChannel = 4;

struct ContourHistory {
    std::int32_t chunkTag = 0;
    std::int32_t tensorKind = 0; // 1010 only
    std::int32_t channel = 0;    // 1008 only
    std::int32_t quantity = 0;   // quantity code of the range records
    const char* name = "";
    bool active = false;
};

inline constexpr int kContourHistoryCount = 104;

// The full list, in order, every record inactive.
const std::vector<ContourHistory>& allContourHistories();

// The family's list: the records the settings leave in, active flags from the elements 1..n.
std::vector<ContourHistory> buildContourHistories(const OutputAttributeSettings& settings,
                                                  const ElementView& elements,
                                                  const MaterialView& materials, std::int32_t n);

// Material type of element e (from 1) through its part and the part's material.
std::int32_t elementMaterialType(const ElementView& elements, const MaterialView& materials,
                                 std::int32_t e);

} // namespace trv_output
