#pragma once
// The integration-point records of the binary state file and the framing of its records.
//
// A structural state file is a record framed file: the kind record (the integer 1), then per
// group three records: (record type, entry count), the integer block and the real block.
//   1002  node user ids                        | vx, vy, vz per node            (velocity file)
//   1003  4 integers per point (element user id, element type, point number, material type)
//                                              | 83 reals per solid point
//   1101  the same keys                        | 74 reals per shell point
// Integers are 4-byte, reals 8-byte, little-endian. Main thread only.

#include <cstdint>
#include <vector>

namespace tervane {

class DurableWriter;

inline constexpr std::int32_t kStateFileKind = 1;
inline constexpr std::int32_t kVelocityRecord = 1002;
inline constexpr std::int32_t kSolidPointRecord = 1003;
inline constexpr std::int32_t kShellPointRecord = 1101;
inline constexpr std::int32_t kPointKeyInts = 4;
inline constexpr std::int32_t kSolidPointReals = 83;
inline constexpr std::int32_t kShellPointReals = 74;
inline constexpr std::int32_t kStateHistoryMax = 60;

// The arrays of one solid family a point record is taken from, element 1 at index 0:
// p values per element for inivol and eint, 9 p for fmat (column by column), 6 p for stress
// and strain, one first history position (from 1) per element in lochis.
struct SolidPointSource {
    const double* inivol;
    const double* fmat;
    const double* stress;
    const double* strain;
    const std::int64_t* lochis;
    const double* history;
    const float* eint;
};

// The same for a shell family: p values per element for thick and eint.
struct ShellPointSource {
    const double* thick;
    const double* stress;
    const double* strain;
    const std::int64_t* lochis;
    const double* history;
    const float* eint;
};

// The material type of a part and its history variables per point, looked up by the packers.
struct PointMaterial {
    const std::int32_t* part_matid;    // material of each part, part 1 at index 0
    const std::int32_t* mat_type;      // type of each material, material 1 at index 0
    const std::int32_t* history_count; // per material type code, indexed by the code
};

// Writes the points 1..points of element e (from 1) at entry count of the key and record
// buffers (4 and 83 values per entry) and returns count + points. History positions beyond
// the material's variables are 0.0; variables beyond the 60th are not stored.
std::int32_t solid_point_state_pack(std::int32_t e, std::int32_t user_id, std::int32_t type,
                                    std::int32_t points, std::int32_t part, std::int32_t count,
                                    std::int32_t* keys, double* records,
                                    const PointMaterial& material, const SolidPointSource& src);

// The same for shells (74 values per entry).
std::int32_t shell_point_state_pack(std::int32_t e, std::int32_t user_id, std::int32_t type,
                                    std::int32_t points, std::int32_t part, std::int32_t count,
                                    std::int32_t* keys, double* records,
                                    const PointMaterial& material, const ShellPointSource& src);

// One group (type, n), the integer block and the real block. False with out.error() set.
bool state_group_write(DurableWriter& out, std::int32_t type, std::int32_t n,
                       const std::vector<std::int32_t>& ints, const std::vector<double>& reals);

} // namespace tervane
