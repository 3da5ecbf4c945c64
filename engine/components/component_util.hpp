#pragma once
// What the component generators share (components.cpp holds it): the record layout of the
// generated NODE, ELEMENT_SOLID and ELEMENT_LPRISM data, the running node ids, appending,
// placement of local points and the echo helpers. Only for the generators in this folder.

#include "core/include_transforms.hpp"
#include "core/vector_tensor.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tervane::component_util {

inline constexpr std::int32_t kNodeKeyword = 1;
inline constexpr std::int32_t kSolidKeyword = 3;
inline constexpr std::int32_t kPrismKeyword = 34;
inline constexpr std::int32_t kNodeReals = 5;
inline constexpr std::int32_t kElementInts = 10;
inline constexpr std::int32_t kTitleLength = 160;
// Messages name a component command by this plus its kind.
inline constexpr std::int32_t kFamilyBase = 2000;

inline constexpr std::int32_t kMsgInvalidPart = 1;
inline constexpr std::int32_t kMsgInvalidGeometry = 5;
inline constexpr std::int32_t kMsgInvalidCsys = 13;
inline constexpr std::int32_t kMsgDiscretization = 94;
inline constexpr std::int32_t kMsgZeroVolume = 95;
inline constexpr std::int32_t kMsgInvalidValue = 171;
inline constexpr std::int32_t kMsgCircumference = 192;
inline constexpr std::int32_t kMsgTooManyElements = 308;

inline constexpr std::int32_t kMaxId = std::numeric_limits<std::int32_t>::max();

// Running largest node user id of the current pass; every generated node takes the next one.
extern std::int32_t node_id_running;

// Integer quantities given in real fields: nearest whole number, half away from zero, held to
// the 4-byte range (NaN gives 0); truncated rounds toward zero.
std::int32_t nint(double x);
std::int32_t truncated(double x);

// Ends the run with a plain error naming the command.
[[noreturn]] void component_stop(std::string_view command, std::string_view what);

// The message line of data line d: one further when the command has a title line.
std::int32_t data_line(std::int32_t d, std::int32_t blank);

// Where the local frame of a component lies: the include transformation of its file, or a
// coordinate system's origin and unit axes.
struct Placement {
    bool csys = false;
    std::int32_t include = 0;
    double origin[3] = {0.0, 0.0, 0.0};
    double axis[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

    void place(double p[3]) const {
        if (!csys) {
            include_point_transform(p, include);
            return;
        }
        double q[3];
        point_local_to_global(q, p, origin, axis[0], axis[1], axis[2]);
        p[0] = q[0];
        p[1] = q[1];
        p[2] = q[2];
    }
};

// Coordinate system id (data line 1, the given field) of a generator: the frame, or a stop with
// message 13 for an unknown id and, when check_kind, 151 for a cylindrical or function system.
Placement placement_resolve(std::int32_t family, std::int32_t csys_id, std::int32_t include,
                            std::int32_t blank, std::int32_t field, bool check_kind);

// Appends a node with the next user id at x.
void node_append(const double x[3]);
// Appends an element record (keyword kSolidKeyword or kPrismKeyword) with the next element id.
void element_append(std::int32_t keyword, std::int32_t part_id, const std::int32_t nodes[8]);

// A point as one echo line: its label and three coordinates.
void echo_point(std::string_view name, const double p[3]);

} // namespace tervane::component_util
