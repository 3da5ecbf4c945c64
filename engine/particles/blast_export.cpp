/*
 * Samples the impulse gathered on chosen faces and keeps the highest mean pressure of each.
 * blast_export_setup stores the command's settings and marks the faces; blast_export_track_hook
 * then passes the stored arrays to blast_export_track_peak, which does the arithmetic. The running
 * impulse is only read here, so it has to be up to date before the hook is called.
 */
#include "particles/blast_export.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/command_words.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

BlastExportSettings blast_export_settings(std::int32_t format, std::int32_t classes,
                                          double interval, double distance, double t_end) {
    BlastExportSettings s;
    s.classes = classes == 0 ? 100 : classes;
    s.format = format;
    s.interval = interval == 0.0 ? 0.01 * t_end : interval;
    s.distance = distance;
    return s;
}

void blast_export_setup() {
    constexpr std::int32_t k = kExportPressureKeyword;
    // Words past the command's length read as 0, so a short command gets the same defaults as one
    // with zeros.
    const auto word = [](std::int64_t j) {
        return cmd::int_length(k) >= j ? cmd::int_word(k, j) : 0;
    };
    const auto real = [](std::int64_t j) {
        return cmd::real_length(k) >= j ? cmd::real_word(k, j) : 0.0;
    };
    const BlastExportSettings s =
        blast_export_settings(word(3), word(4), real(1), real(2), time_data[kEndTime]);
    // The writer's class grid has C x C cells: no cell at all cannot hold a face.
    if (s.classes < 0) command_stop(k, 1, 1, 4, "The number of classes must not be negative.");

    const std::int64_t faces = face_total;
    db_room_at_least(ip_blastexp_idata, 100);
    db_room_at_least(ip_blastexp_rdata, 100);
    db_room_at_least(ip_blastexp_iface, std::max<std::int64_t>(faces, 1));
    db_room_at_least(ip_blastexp_rface, kBlastExportRecordWords * std::max<std::int64_t>(faces, 1));
    at(ip_blastexp_idata, 2) = s.classes;
    at(ip_blastexp_idata, 3) = s.format;
    at(ip_blastexp_rdata, 1) = s.interval;
    at(ip_blastexp_rdata, 2) = 0.0;
    at(ip_blastexp_rdata, 3) = s.distance;

    const std::int32_t type = word(1);
    std::int32_t id = word(2);
    std::span<std::int32_t> marks(ptr(ip_blastexp_iface), static_cast<std::size_t>(faces));
    if (type == entity_all)
        std::fill(marks.begin(), marks.end(), 1);
    else
        entity_face_flags(marks, type, id, k);
    // Internal faces are never loaded by a blast.
    const std::int32_t* ext = ptr(ip_face_ext);
    for (std::int64_t f = 0; f < faces; ++f)
        if (ext[f] == 0) marks[static_cast<std::size_t>(f)] = 0;
    // Set last, once the arrays are filled, because the hook does nothing until it is 1.
    blast_export = 1;
}

void blast_export_track_peak(double* rdata, std::span<const std::int32_t> iface, double* rface,
                             const double* face_area, double t) {
    // The time really passed since the last sample is used, not the nominal interval, so a late
    // call still divides by the time the impulse took.
    const double elapsed = t - rdata[1];
    if (rdata[0] > elapsed) return;
    // A negative interval (or none at t_end 0) lets a second call come at the same time.
    if (!(elapsed > 0.0)) return;
    rdata[1] = t;
    for (std::size_t f = 0; f < iface.size(); ++f) {
        if (iface[f] != 1) continue;
        double* r = rface + kBlastExportRecordWords * f;
        const double area = face_area[f];
        if (area > 0.0) {
            // An impulse going from 2 to 5 on an area of 3 within 0.01 gives 3 / (3 x 0.01) = 100.
            const double rate = std::abs(r[1] - r[0]) / (area * elapsed);
            if (rate > r[3]) {
                r[2] = t;
                r[3] = rate;
            }
        }
        // The baseline moves on even without a new peak or a positive area, so the next difference
        // covers one sample only.
        r[0] = r[1];
    }
}

void blast_export_track_hook(void* /*context*/) {
    if (blast_export != 1) return;
    const std::int64_t faces = face_total;
    // The arrays were sized for the face count at set-up. If they are too small for the present
    // count, sampling is skipped rather than run past their ends.
    if (room(ip_blastexp_iface) < faces ||
        room(ip_blastexp_rface) < kBlastExportRecordWords * faces || room(ip_blastexp_rdata) < 3)
        return;
    blast_export_track_peak(
        ptr(ip_blastexp_rdata),
        std::span<const std::int32_t>(ptr(ip_blastexp_iface), static_cast<std::size_t>(faces)),
        ptr(ip_blastexp_rface), ptr(ip_face_area), time_data[kCurrentTime]);
}

} // namespace tervane
