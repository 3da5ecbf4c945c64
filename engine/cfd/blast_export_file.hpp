#pragma once
// The blast-load export file "blast_export.inc": the watched faces' records (see
// particles/blast_export.hpp) condensed into groups of faces, each loaded by one triangular
// pressure pulse, written as keyword cards a later run includes (format 1) or as fixed-column
// cards (any other format; 0 also writes a leading ruler). Main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tervane {

// What the condensation reads of the faces: per face the area, the unit normal and centre (3
// each), 4 neighbours (0 none; null: no neighbour lists), the user ids of its 4 corner nodes
// (0 for a triangle's fourth) and the user id of its first owner element.
struct BlastExportFaces {
    std::int32_t count = 0;
    const double *area = nullptr, *norm = nullptr, *center = nullptr;
    const std::int32_t* neigh = nullptr;
    const std::int32_t* corner_ids = nullptr;
    const std::int32_t* owner_ids = nullptr;
};

struct BlastExportText {
    std::string text;  // the whole file
    std::string error; // set when the groups cannot be written; text is then empty
    std::int32_t groups = 0;
    // Per face its class (0: none), kept apart from the watch marks.
    std::vector<std::int64_t> face_class;
};

// The file for classes per axis C, format switch and grouping distance D. rface holds the
// records (10 per face) and is rewritten: words 2 to 4 of watched faces get the smoothed
// values, word 2 divided by the area.
BlastExportText blast_export_text(const BlastExportFaces& faces,
                                  std::span<const std::int32_t> marks, double* rface,
                                  std::int32_t classes, std::int32_t format, double distance);

// After the last cycle: writes "blast_export.inc" in the current folder of the process when a
// cycle was made. Groups that cannot be written, or a file that cannot be, end the run with an
// error (exit 1) and nothing written.
void blast_export_write();

} // namespace tervane
