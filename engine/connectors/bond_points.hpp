#pragma once
// What glue lines, glue surfaces and spot welds share: their records, the two sides of a bond
// point (the nodes and shape values by which its point is interpolated and its force spread),
// the packed natural point of a host element, the adhesive layer and command of the glue, the
// entity rule of the commands, a face bucket grid, the echo and text-output helpers, the energy
// totals, and the loop that evaluates the points on the *SMP threads and applies them in point
// order.

#include "model/command_instance.hpp"
#include "core/named_arrays.hpp"
#include "core/smp.hpp"
#include "model/element_types.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tervane::bond {

// The words of a record, counted from 1 as the layouts name them.
template <class T> struct Words {
    T* p = nullptr; // word 1
    T& operator[](int w) const { return p[w - 1]; }
    T* from(int w) const { return p + (w - 1); }
};

// Record r (from 1) of an array of `words` words per record.
template <Pool P>
Words<pool_elem_t<P>> record(NamedArray<P> a, std::int32_t words, std::int32_t r) {
    return {ptr(a) + std::int64_t{words} * (r - 1)};
}

// The integer and the real records of one kind, `words` words each.
struct Records {
    NamedArray<Pool::i> ints;
    NamedArray<Pool::r> reals;
    std::int32_t words;
    Words<std::int32_t> i(std::int32_t r) const { return record(ints, words, r); }
    Words<double> r(std::int32_t r) const { return record(reals, words, r); }
};

// The records of a command's instances that an array of 100 words per instance holds.
std::int32_t records_held(int keyword, NamedArray<Pool::i> a);

// Three words hold a natural point of any solid type: (s1, s2, s3) with s4 = 1 - s1 - s2 - s3
// for the tetrahedra, (xi, eta, zeta) for the hexahedra, (a, b, zeta) with c = 1 - a - b for
// the pentahedra.
void host_point_pack(std::int32_t type, const double* s, double* w);
void host_point_unpack(std::int32_t type, const double* w, double* s);

// One side: point x = sum n_k x_k over its nodes.
struct Side {
    std::int32_t count = 0;
    std::int32_t kind = 0; // the FaceKind of a face side, 0 for an element
    std::int32_t nodes[kMaxElementNodes];
    double n[kMaxElementNodes];
};
// The nodes of face f with its shape values at natural point xi (three values: area
// coordinates, or xi, eta and 0).
void face_side(std::int32_t f, const double* xi, Side& s);
// The nodes of solid element e (type t) with its shape values at the packed point w.
void element_side(std::int32_t e, std::int32_t t, const double* w, Side& s);
void side_point(const Side& s, const double* coords, double* x);
// force(node) += sign n_k f for every node of the side.
void side_force(const Side& s, const double* f, double sign, double* force);

// Unit outward normal of face f at natural point xi in the current configuration (xi itself is
// not changed); the second form takes the face's nodes from its side (face_side).
void face_normal(std::int32_t f, const double* xi, double* normal);
void face_normal(std::int32_t f, const Side& s, const double* xi, double* normal);
// unit(a - b); zero when a = b.
void mean_normal(const double* a, const double* b, double* m);

// ---- The adhesive layer of glue lines and glue surfaces

struct GlueLayer {
    double h, rho, e, pr, sig_f, tau_f, g_i, g_ii;
};
// Stops the run, naming `line` of the command, for a Poisson's ratio outside [0, 0.5) (message
// 38, field 4) and for a thickness, density or modulus not above 0 (fields 1, 2, 3): the
// stiffnesses and the step would be infinite or no numbers.
void glue_layer_check(int keyword, std::int32_t instance, std::int32_t line, const GlueLayer& l);
// Real words 1 to 7 of a glue line or surface record; lowers spring_setup_step to the layer's
// step.
void glue_layer_store(const GlueLayer& l, Words<double> reals);
// A point attached to both faces: its host element and natural point there (inverse map to
// `tolerance`), the face 1 point, the initial gap and offset, and the glue mass area h rho
// spread half on each face's nodes by their weights.
void glue_point_finish(Words<std::int32_t> ints, Words<double> reals, const GlueLayer& l,
                       double tolerance);

// What a glue line and a glue surface command share: the title, the lines its messages name,
// the id, the two surfaces (integer words 2 to 5; entity type 0 or 100 read as every part) and
// the adhesive layer from real word `layer` on.
struct GlueCommand {
    std::string title;
    std::int32_t line2 = 0, line3 = 0; // the surfaces' line and the layer's line
    std::int32_t id = 0, type[2] = {}, entity[2] = {};
    GlueLayer layer{};
};
GlueCommand glue_command_read(const CommandInstance& c, std::int32_t layer);
// The echo lines of the id (under its label), the title and the two surfaces.
void glue_echo_head(std::string_view id_label, const GlueCommand& k);

// Labelled echo lines of reals, and those of the adhesive layer (h to G_II).
void echo_reals(std::initializer_list<std::pair<std::string_view, double>> reals);
void glue_echo_layer(const GlueLayer& l);

// The current face side of a glue point: face 1's nodes and shape values (a), the mean normal
// m = unit(n1 - n2) of the two faces at the point and the face 1 point x1.
void glue_point_face(Words<const std::int32_t> ints, Words<const double> reals,
                     const double* coords, Side& a, double* m, double* x1);

// The first owner (element, type) of face f.
void first_owner(std::int32_t f, std::int32_t& element, std::int32_t& type);

// Entity type 0 or 100 selects every part: part set -100.
void entity_normalise(std::int32_t& type, std::int32_t& id);
// The face marks (one per face) of an entity; false when it names nothing that exists.
bool entity_faces(std::int32_t type, std::int32_t id, std::vector<std::int32_t>& marks);

// A bucket grid (face_bucket_grid, 40 entries per face) over a list of faces.
struct FaceGrid {
    std::vector<std::int32_t> faces, starts, entries;
    std::int32_t dims[3] = {1, 1, 1};
    double box[6] = {};

    void build();
    // The cell (from 1) along axis d that holds coordinate y; the nearest cell for one outside.
    std::int32_t index(int d, double y) const;
    // The faces of cell (i, j, k), as pointers into the entries.
    std::pair<const std::int32_t*, const std::int32_t*> cell(std::int32_t i, std::int32_t j,
                                                             std::int32_t k) const;
};

// Rows go to the result file on `unit` (open, with the echo on) in a text output cycle and in
// every cycle from the termination time on.
bool text_rows_due(int unit);

// The energies each feature leaves after its call: elastic now, dissipated over the run; the
// sink receives them after every call.
struct Energies {
    double elastic = 0.0, dissipated = 0.0;
};
extern Energies glue_line_energy, glue_surface_energy, spot_weld_energy;
void energies_publish();

// Runs the points 0 .. count - 1: eval(i, a, b, r) computes point i's result r (writing only
// point i's own record), apply(i, a, b, r) adds it to the nodes and sums in point order, with
// the sides eval filled; where r.scatter is false the sides are not read. With one range the
// two follow each other point by point; otherwise eval runs on the threads into `store` and
// sides(i, a, b) fills the sides again for apply.
template <class Result, class Sides, class Eval, class Apply>
void points_run(std::int64_t count, std::vector<Result>& store, Sides&& sides, Eval&& eval,
                Apply&& apply) {
    if (count <= 0) return;
    Side a, b;
    if (smp_ranges(count, 1, smp_threads()) <= 1) {
        for (std::int64_t i = 0; i < count; ++i) {
            Result r;
            eval(i, a, b, r);
            apply(i, a, b, r);
        }
        return;
    }
    if (static_cast<std::int64_t>(store.size()) < count)
        store.resize(static_cast<std::size_t>(count));
    Result* out = store.data();
    smp_for(count, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        Side sa, sb;
        for (std::int64_t i = from; i < to; ++i) {
            out[i] = Result{};
            eval(i, sa, sb, out[i]);
        }
    });
    for (std::int64_t i = 0; i < count; ++i) {
        if (out[i].scatter) sides(i, a, b);
        apply(i, a, b, out[i]);
    }
}

} // namespace tervane::bond
