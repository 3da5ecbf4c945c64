/*
 * Turns the raw integer, real and title arrays of rigid body joints and sensors into keyword
 * lines. Both writers copy one record at a time into arrays indexed from 1, filter it by the part
 * selection, and build each line from padded fields that are compacted before writing. Joints go
 * into the main file, which the caller closes, while the sensor writer ends its own file.
 */
#include "output/state_joint_sensor.hpp"

#include "core/fortran_format.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tervane {

namespace {

constexpr double kDegrees = 57.29577951308232;
// Bound in degrees for the rotation fields, so that a huge stored angle still prints as a finite
// number: 1e20 radians becomes 1e10.
constexpr double kRotationLimit = 1.0e10;

std::string title_of(const char* titles, std::int32_t k) {
    // Titles are fixed slots of 80 characters without terminators, so the length is given
    // explicitly; title 2 starts at character 80. A blank slot gives an empty string, and callers
    // then leave the title line out.
    return std::string(text::trim(std::string_view(titles + 80 * std::int64_t{k - 1}, 80)));
}

void compact_write(std::string line, StateText& out) {
    state_line_compact(line);
    state_line_write(line, out);
}

std::string text_field(std::string_view s, int w) {
    return ffmt::A(s, w);
}

// A field that fills its whole width would run into the one before it when the line is
// compacted: it gets a blank in front.
std::string apart(std::string field) {
    // A ten-digit number in a ten-wide field gains a leading blank; a shorter one already starts
    // with a blank and stays as it is.
    if (!field.empty() && field.front() != ' ') field.insert(0, 1, ' ');
    return field;
}

} // namespace

const char* joint_constraint_label(std::int32_t code) {
    static const char* const kLabels[] = {"X", "Y", "Z", "XY", "YZ", "ZX", "XYZ"};
    // Code 4 gives "XY"; codes outside 1 to 7 give "0".
    return code >= 1 && code <= 7 ? kLabels[code - 1] : "0";
}

void joint_state_write(const JointStateArrays& j, const StatePartLookup& parts, StateText& main) {
    for (std::int32_t k = 1; k <= j.joints; ++k) {
        std::int32_t w[101]; // w[1] is word 1
        double r[101];
        std::copy_n(j.idata + 100 * std::int64_t{k - 1}, 100, w + 1);
        std::copy_n(j.rdata + 100 * std::int64_t{k - 1}, 100, r + 1);
        // Words 9 and 11 must both be 6, and both parts must be selected: a joint with one side
        // outside the state is left out, since its other body would be missing.
        if (w[9] != 6 || w[11] != 6) continue;
        if (!parts.is_selected(parts.part_index(w[10])) ||
            !parts.is_selected(parts.part_index(w[12])))
            continue;
        const auto curve = [&](std::int32_t index) {
            // Index 0 stands for no curve and is printed as 0 without a lookup.
            return index != 0 ? parts.curve_user_id(index) : 0;
        };
        const std::string title = title_of(j.titles, k);
        state_line_write("*RIGID_BODY_JOINT", main);
        if (!title.empty()) state_line_write("\"" + title + "\"", main);
        compact_write(apart(state_int(w[7], 10)), main);
        compact_write(apart(text_field("P", 10)) + apart(state_int(w[10], 10)) +
                          apart(text_field("P", 10)) + apart(state_int(w[12], 10)) +
                          apart(text_field(joint_constraint_label(w[5]), 10)) +
                          apart(text_field(joint_constraint_label(w[6]), 10)) +
                          apart(state_int(w[16], 10)) + apart(state_int(w[17], 10)),
                      main);
        std::string rotations;
        for (int q = 41; q <= 46; ++q) {
            const double deg = r[q] * kDegrees;
            // NaN is tested separately because it fails both comparisons in std::clamp and would
            // pass through unchanged.
            const double clamped = std::isnan(deg)
                                       ? -kRotationLimit
                                       : std::clamp(deg, -kRotationLimit, kRotationLimit);
            rotations += apart(state_real(clamped, 11, 3));
        }
        // These three reals are printed as stored, without the conversion to degrees.
        for (int q : {15, 16, 7})
            rotations += apart(state_real(r[q], 11, 3));
        compact_write(rotations, main);
        std::string torques;
        for (int q : {13, 14, 15})
            torques += apart(state_int(curve(w[q]), 10));
        for (int q : {32, 33, 34})
            torques += apart(state_real(r[q], 11, 3));
        for (int q : {18, 19, 20})
            torques += apart(state_int(curve(w[q]), 10));
        compact_write(torques, main);
        for (int system = 1; system <= 2; ++system) {
            const std::int32_t id = w[15 + system];
            // The ids in words 16 and 17 also stand on the joint's own line, so the systems
            // written here are the ones it refers to. The second is optional and skipped when 0;
            // the first is written in any case.
            if (system == 2 && id == 0) break;
            state_line_write("*COORDINATE_SYSTEM_FIXED", main);
            if (!title.empty())
                state_line_write("\"" + title + "-" + std::to_string(system) + "\"", main);
            // Origin and axes depend on the system: reals 1 to 3 and 51 to 56 for the first, 4 to
            // 6 and 61 to 66 for the second.
            const int origin = system == 1 ? 1 : 4;
            std::string line = apart(state_int(id, 10));
            for (int q = origin; q < origin + 3; ++q)
                line += apart(state_real(r[q], 13, 5));
            compact_write(line, main);
            const int axes = system == 1 ? 51 : 61;
            std::string frame;
            for (int q = axes; q < axes + 6; ++q)
                frame += apart(state_fixed(r[q], 10, 6));
            compact_write(frame, main);
        }
    }
}

void sensor_state_write(const SensorStateArrays& s, const StatePartLookup& parts, StateText& out) {
    for (std::int32_t k = 1; k <= s.sensors; ++k) {
        std::int32_t w[21]; // w[1] is word 1
        double r[101];
        std::copy_n(s.idata + 20 * std::int64_t{k - 1}, 20, w + 1);
        std::copy_n(s.rdata + 100 * std::int64_t{k - 1}, 100, r + 1);
        if (w[20] != 1) continue;
        const std::int32_t part = parts.element_part(w[3], w[4]);
        // A sensor whose element lies in an unselected part is kept but marked: each of its lines
        // starts with "#".
        const std::string mark = parts.is_selected(part) ? "" : "#";
        state_line_write(mark + "*OUTPUT_SENSOR", out);
        const std::string title = title_of(s.titles, k);
        if (!title.empty()) state_line_write(mark + "\"" + title + "\"", out);
        std::string line = apart(state_int(w[1], 10)) +
                           apart(state_int(part > 0 ? parts.part_user_id(part) : 0, 10));
        for (int q = 36; q <= 38; ++q)
            line += apart(state_real(r[q], 13, 5));
        state_line_compact(line);
        state_line_write(mark + line, out);
    }
    // Written even when no sensor qualified, so the file is always closed properly.
    state_line_write("*END", out);
}

} // namespace tervane
