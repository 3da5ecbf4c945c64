#pragma once
// Rigid body joints and output sensors in the state set: every joint between two parts of the
// state becomes a *RIGID_BODY_JOINT command with the coordinate frames it holds now, every
// finite-element sensor an *OUTPUT_SENSOR command (commented out with "#" when its element is
// outside the state). Main thread only.

#include "output/state_lines.hpp"

#include <cstdint>
#include <span>

namespace tervane {

struct JointStateArrays {
    const std::int32_t* idata = nullptr; // 100 per joint
    const double* rdata = nullptr;       // 100 per joint
    const char* titles = nullptr;        // 80 characters per joint
    std::int32_t joints = 0;
};

struct SensorStateArrays {
    const std::int32_t* idata = nullptr; // 20 per sensor
    const double* rdata = nullptr;       // 100 per sensor
    const char* titles = nullptr;        // 80 characters per sensor
    std::int32_t sensors = 0;
};

// What the blocks look up: the part selection by internal part index (entry 0 unused), the
// internal index of a user part id (0 when unknown), the user id of a part index, of a curve
// index, and the part of an element.
struct StatePartLookup {
    std::span<const std::int32_t> selected;
    std::int32_t (*part_index)(std::int32_t user_id);
    std::int32_t (*part_user_id)(std::int32_t index);
    std::int32_t (*curve_user_id)(std::int32_t index);
    std::int32_t (*element_part)(std::int32_t e, std::int32_t t);
    bool is_selected(std::int32_t p) const {
        return p > 0 && static_cast<std::size_t>(p) < selected.size() && selected[p] != 0;
    }
};

// The joint blocks (to the main state keyword file).
void joint_state_write(const JointStateArrays& j, const StatePartLookup& parts, StateText& main);

// The sensor file: one command per finite-element sensor, then *END.
void sensor_state_write(const SensorStateArrays& s, const StatePartLookup& parts, StateText& out);

// The label of a constraint code 1..7 ("X" .. "XYZ"), "0" for any other.
const char* joint_constraint_label(std::int32_t code);

} // namespace tervane
