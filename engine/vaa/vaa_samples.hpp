#pragma once
// What one sample point of a shot line meets, computed on its own: the point location in the
// assessment cells (masking, vital volumes, the protected volume, the armour element and its
// equivalence factor), the edge factor, the obliquity cosine of the nearest external face, the
// damage reduction, the gap factor and the fragment cones. The host march calls them step by
// step; the device frame run calls them for every sample of a slice at once, so they read the
// model and write only what they are given: any thread may run them while the main thread
// leaves the model alone (curves excepted: see vaa_curve).

#include "core/device_callable.hpp"
#include "vaa/vaa_element_view.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tervane {

struct VaaWork;

// What one step of a shot line finds at its point: masked, the protected volume reached, or
// the armour element that holds it (found) with its equivalence factor r. id and type name the
// element found, else the last one tested (0 when the cell lists none); entry is the found
// element's place in the element arrays, from 1.
struct VaaLocated {
    bool masked = false, found = false, reached = false;
    double r = 0.0;
    std::int32_t id = 0, type = 0, entry = 0;
};

// The face chosen for the obliquity: |n . d| and n . d of its normal n.
struct VaaFaceCosine {
    bool found = false;
    double cosine = 0.0, signed_cosine = 0.0;
};

// The assessment model as the host set-up leaves it, read only. Part flags and membership are
// indexed by part p at [p - 1]; membership of vital volume v at [(parts + 1) (v - 1) + p - 1].
struct VaaSampleModel {
    const std::int32_t* search_ptr = nullptr;
    const std::int32_t* search_list = nullptr;
    const std::int32_t* element_id = nullptr;
    const std::int32_t* element_type = nullptr;
    const float* element_rha = nullptr;
    double lo[3] = {}, hi[3] = {}, cell[3] = {};
    std::int32_t n[3] = {1, 1, 1};
    std::int32_t elements = 0; // entries of the element arrays

    const float* material_rows = nullptr; // 10 per material
    std::size_t material_words = 0;
    const std::int32_t* edge_pointers = nullptr;
    const std::int32_t* edge_list = nullptr;
    const std::int32_t* edge_material = nullptr;
    const std::int32_t* fragment_ids = nullptr; // per user element id, from 1 at [0]
    std::size_t fragment_count = 0;
    const std::int32_t* armour_parts = nullptr;
    const std::int32_t* masking_parts = nullptr;
    std::size_t part_flags = 0;
    std::int32_t masking = 0;
    const std::int32_t* membership = nullptr;
    std::int32_t vital = 0, parts = 0;
    const float* sensitivity = nullptr;
    double h = 0.0, cref = 0.0;
    VaaHostElements host; // the elements as the host wrappers below read them

    // Cell of x from 1, 0 outside the grid. The three quotients first, so that their divisions
    // overlap; then the tests, all of them, without a branch between them (a chain of
    // short-circuit tests costs more than the divisions). A point on a face of the box is
    // inside; floor(q) lies in 0 .. n - 1 exactly when 0 <= q < n, and there truncation is
    // floor.
    TV_HD std::int64_t cell_of(const double* x) const {
        const double q0 = (x[0] - lo[0]) / cell[0], q1 = (x[1] - lo[1]) / cell[1],
                     q2 = (x[2] - lo[2]) / cell[2];
        const bool in0 =
            (x[0] >= lo[0]) & (x[0] <= hi[0]) & (q0 >= 0.0) & (q0 < static_cast<double>(n[0]));
        const bool in1 =
            (x[1] >= lo[1]) & (x[1] <= hi[1]) & (q1 >= 0.0) & (q1 < static_cast<double>(n[1]));
        const bool in2 =
            (x[2] >= lo[2]) & (x[2] <= hi[2]) & (q2 >= 0.0) & (q2 < static_cast<double>(n[2]));
        if (!(in0 & in1 & in2)) return 0;
        return static_cast<std::int64_t>(q0) + 1 +
               std::int64_t{n[0]} * (static_cast<std::int64_t>(q1) +
                                     std::int64_t{n[1]} * static_cast<std::int64_t>(q2));
    }
    TV_HD const float* row(std::int32_t m) const { return material_rows + 10 * std::size_t(m - 1); }
    TV_HD bool has_row(std::int32_t m) const {
        return m >= 1 && std::size_t(m) * 10 <= material_words;
    }
    TV_HD bool part_flag(const std::int32_t* flags, std::int32_t p) const {
        return flags && p >= 1 && std::size_t(p) <= part_flags && flags[std::size_t(p - 1)] != 0;
    }
    TV_HD bool in_vital(std::int32_t p, std::int32_t v) const {
        const std::int64_t rows = std::int64_t{parts} + 1;
        return p >= 1 && p <= parts && membership[std::size_t(p - 1 + rows * (v - 1))] != 0;
    }
    std::int32_t fragment_of(std::int32_t e, std::int32_t t) const;
    // The fragment of user element u, 0 without one.
    TV_HD std::int32_t fragment_of_user(std::int32_t u) const {
        return u >= 1 && std::size_t(u) <= fragment_count ? fragment_ids[std::size_t(u - 1)] : 0;
    }
};

// The cell grid and its lists from the assessment arrays, and the host's element arrays; the
// arrays must not move after.
void vaa_sample_model_cells(VaaSampleModel& m);
// The set-up's part of the model: material rows, edge lists, fragments, armour flags.
void vaa_sample_model_work(VaaSampleModel& m, const VaaWork& w);

// Masking: a masking part's element of cell c holds x.
bool vaa_masked(const VaaSampleModel& m, std::int64_t c, const double* x, const double* d);
// Protected-volume mode over cell c's list in order: the first regular element that holds x
// (found, with its natural coordinates in s) or protected-volume element (reached).
VaaLocated vaa_locate_listed(const VaaSampleModel& m, std::int64_t c, const double* x,
                             const double* d, double* s);
// The armour element a line found last and its natural coordinates, the start of the next
// step's search (e 0: none).
struct VaaLocateCache {
    std::int32_t e = 0, t = 0, m = 0;
    double s[4] = {};
};
// Protected-volume mode as the march steps: masking, then the cached element with its natural
// coordinates as start value, then the cell's list; the cache follows what was found.
VaaLocated vaa_locate_cached(const VaaSampleModel& m, VaaLocateCache& cache, std::int64_t c,
                             const double* x, const double* d);
// Vital-volume mode: masking first, then every listed element holding x marks its part's
// vital volumes in flags (vital entries, cleared here); the first regular one is the element.
VaaLocated vaa_vital_locate(const VaaSampleModel& m, std::int64_t c, const double* x,
                            const double* d, std::int32_t* flags);

// Lower thickness near the external faces of armour fragment g of material m, from the edge
// faces of cell c.
double vaa_edge_factor(const VaaSampleModel& m, std::int32_t mat, std::int32_t g, std::int64_t c,
                       const double* x);
// The nearest face to x among the element's external faces, else among its neighbours': the
// cosine between its normal and d, or -1 without one.
double vaa_obliquity_cosine(const VaaSampleModel& m, std::int32_t e, std::int32_t t,
                            const double* x, const double* d);
// The nearest integration point's damage lowers the factor r (damage weight k).
double vaa_damaged(std::int32_t e, std::int32_t t, double k, const double* x, double r);

// A curve of the assessment at x. Table curves are interpolated without touching the curve
// records, so any thread may call it; other curves are evaluated through the curve records,
// main thread only (vaa_curve_threadsafe tells which).
double vaa_curve(std::int32_t n, double x);
bool vaa_curve_threadsafe(std::int32_t n);

// Layer start at a material sample: the angle (degrees) of the cosine (negative: no face,
// angle 0) and the obliquity factor of material row rw at factor r.
double vaa_obliquity_factor(const VaaSampleModel& m, const float* rw, double cosine, double r,
                            double& angle);

// The air gap of a line: none before its first armour, open from the first step without armour
// after it, its length g growing by h per such step; the material sample after it evaluates
// the gap curves and closes it.
struct VaaGap {
    enum class State { before_armour, in_armour, in_gap };
    State state = State::before_armour;
    double g = 0.0;
    TV_HD void no_armour(double h) {
        if (state == State::in_armour) {
            state = State::in_gap;
            g = h;
        } else if (state == State::in_gap) {
            g += h;
        }
    }
};
// At a material sample: when a gap is open, f_gap = 1 + g2 g1 g3 from the gap-length curve at g
// (g1) and the thickness curve at t / cref (g2) when either is set; closes the gap and returns
// true (a new layer starts).
bool vaa_gap_close(VaaGap& gap, std::int32_t curve_distance, std::int32_t curve_armour, double t,
                   double cref, double g3, double& g1, double& g2, double& f_gap);

// Visit stamps of the fragment cones of one shot line at a time.
struct VaaConeScratch {
    std::vector<std::int32_t> entry_stamp, face_stamp;
    std::int32_t stamp = 0;
    std::vector<float> load;
    void size(std::int32_t elements, std::int32_t faces, std::int32_t vital);
};
// The fragments thrown forward from xd when a line leaves the material of row rw (element
// left_e, left_t last): adds to the hit probability of vital volume v at prob[(v - 1) stride].
void vaa_spall_cone(const VaaSampleModel& m, VaaConeScratch& sc, const double* xd,
                    const double* dir, const float* rw, std::int32_t left_e, std::int32_t left_t,
                    float* prob, std::int64_t stride);

} // namespace tervane
