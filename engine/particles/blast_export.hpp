#pragma once
// Blast-load export: which external faces are watched, the impulse the particle contacts
// deliver to each of them and the largest mean pressure each one sees over one sampling
// interval. The writer (cfd/blast_export_file.hpp) turns the records into load cards after the
// last cycle. The switch is `blast_export` (model/feature_counts.hpp).
//
//   ip_blastexp_idata  100: word 2 classes per axis, word 3 output format switch
//   ip_blastexp_rdata  100: word 1 sampling interval, word 2 time of the last sample,
//                      word 3 grouping distance
//   ip_blastexp_iface  per face 1 watched, 0 not
//   ip_blastexp_rface  10 per face (face, word): 1 impulse at the last sample, 2 running
//                      impulse, 3 time of the peak, 4 peak pressure, 5-10 unused
//
// Main thread only.

#include <cstdint>
#include <span>

namespace tervane {

inline constexpr std::int32_t kBlastExportRecordWords = 10;
inline constexpr std::int32_t kExportPressureKeyword = 128;

// Creates the four arrays and fills them from the single *EXPORT_PRESSURE command; needs the
// faces and ip_face_ext. Sets the switch to 1.
void blast_export_setup();

// The records of one set-up, as plain values (for the set-up and its tests).
struct BlastExportSettings {
    std::int32_t classes = 100, format = 0;
    double interval = 0.0, distance = 0.0;
};
// The card's values with their defaults: 0 classes -> 100, a 0 interval -> 0.01 t_end.
BlastExportSettings blast_export_settings(std::int32_t format, std::int32_t classes,
                                          double interval, double distance, double t_end);

// One sample when the interval has elapsed since the last one: per watched face the mean
// pressure since then, |impulse change| / (area x elapsed); a strictly larger one becomes the
// peak with time t. rdata and rface are the arrays above (index 0 = word 1). A sample whose
// elapsed time is not positive is skipped.
void blast_export_track_peak(double* rdata, std::span<const std::int32_t> iface, double* rface,
                             const double* face_area, double t);

// The form the particle-face contact calls at the end of its passes: the named arrays and the
// current time. The context is not used.
void blast_export_track_hook(void* context);

} // namespace tervane
