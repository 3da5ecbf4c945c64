#pragma once
// The argument records of the assessment's grid kernels (gpu/cuda/kernel_vaa_grid.cu) and what
// one thread does with them: the element finding and the edge factor of one sample point, over
// the records' arrays through the same sample bodies as the host's frame run
// (vaa/vaa_sample_bodies.hpp). Host and device callable, so the host can check a device's
// per-sample results on the module's own buffers.

#include "core/device_callable.hpp"
#include "gpu/vaa_constant_record.hpp"
#include "model/face_projection_body.hpp"
#include "vaa/vaa_sample_bodies.hpp"

#include <cstdint>
#include <limits>

namespace tervane::gpu::vaa {

// Per-sample results (sample s = (x rows + y) N + z) and per-line flags (l = y N + z).
struct GridArrays {
    float* edgeFactor = nullptr;
    float* faceCosine = nullptr;
    std::int32_t* element = nullptr;     // 0-based entry of the element arrays, -1 none
    std::uint32_t* membership = nullptr; // W words per sample
    std::uint32_t* masked = nullptr;
    std::uint32_t* layerCounts = nullptr; // per (volume, line)
    std::uint32_t* lineHit = nullptr;
};

// The cell lists, starts 1-based.
struct PointerArrays {
    const std::int32_t* cellElementStarts = nullptr;
    const std::int32_t* cellElements = nullptr;
    const std::int32_t* cellFaceStarts = nullptr;
    const std::int32_t* cellFaces = nullptr;
};

struct ElementArrays {
    const float* nodes = nullptr;           // 4 per node
    const std::int32_t* index = nullptr;    // signed element index per entry
    const std::int32_t* type = nullptr;     // element code per entry
    const std::int32_t* record = nullptr;   // 4 per entry: fragment, material, two more ids
    const std::int32_t* corners = nullptr;  // 8 per entry, node ids from 1 (below 1: none)
    const float* capacity = nullptr;        // per entry
    const float* materialTable = nullptr;   // 10 per material
    const std::int32_t* neighbours[9] = {}; // (index, code) entries per solid type
    const std::int32_t* neighbourStarts[9] = {};
    const float* pointCoordinates[9] = {};
    const float* pointDamage[9] = {};
    std::int32_t* hitFlag = nullptr; // one word
};

struct FaceArrays {
    const std::int32_t* faceTables[10] = {}; // solid types 1..9, then the shell list
    const std::int32_t* exterior = nullptr;
    const std::int32_t* kind = nullptr;     // FaceKind 1..6
    const std::int32_t* fragment = nullptr; // armour fragment of the face's owner
    const std::int32_t* owner = nullptr;    // 0-based entry
    const float* normal = nullptr;          // 3 per face
    const float* centre = nullptr;          // 3 per face
    const float* area = nullptr;
    const std::int32_t* nodeStart = nullptr; // first node of each face in nodeList
    const std::int32_t* nodeList = nullptr;  // 0-based nodes, corners first
    const std::int32_t* material = nullptr;
    const float* edge = nullptr; // 2 per face: own edge width and edge value
};

struct VitalVolumeParams {
    std::uint32_t volumes = 0, words = 1, partSlots = 0, lineCapacity = 0, segmentStride = 0,
                  segmentCapacity = 0, nodeCapacity = 0, vitalSwitch = 0, maskingSwitch = 0;
};
static_assert(sizeof(VitalVolumeParams) == 36);

struct VitalVolumeArrays {
    const std::int32_t* elementPartSlot = nullptr; // per entry
    const std::uint32_t* maskingFlag = nullptr;    // per part slot
    const std::uint32_t* partBits = nullptr;       // W per part slot
    void* further[21] = {};                        // the line kernels' arrays
};

// Every record of a slice's launches, as the module fills them from its buffers.
struct GridRecords {
    GridArrays g;
    PointerArrays p;
    ElementArrays e;
    FaceArrays f;
    VitalVolumeArrays v;
    VitalVolumeParams vp;
};

// The element model as the records give it: corners in 4-byte reals. An element of quadratic
// or cubic order is located as its linear code through its corners, since the records carry
// no further nodes.
template <std::uint32_t Mask = 3> struct RecordElements {
    locate_body::NodeCoords4f coords;
    ElementArrays e;
    FaceArrays f;
    const std::int32_t* partSlot = nullptr;
    const std::uint32_t* partBits = nullptr;
    std::uint32_t words = 1, slots = 0;

    TV_HD static std::int32_t linear_code(std::int32_t t) {
        switch (t) {
        case 3:
        case 5:
            return 1;
        case 4:
        case 6:
            return 2;
        case 8:
        case 9:
            return 7;
        default:
            return t;
        }
    }
    TV_HD std::int32_t element_part(std::int32_t k, std::int32_t, std::int32_t) const {
        return partSlot ? partSlot[k - 1] : 0;
    }
    TV_HD bool contains(std::int32_t k, std::int32_t, std::int32_t t, const double* x,
                        double tolerance, const double* d, std::int32_t start, double* s) const {
        const std::int32_t code = linear_code(t);
        if (vaa_element_slot(code) < 0) return true;
        const std::int32_t* c = e.corners + 8 * static_cast<std::int64_t>(k - 1);
        // A surface element without its first three corners holds no point.
        if (code == kShellList && (c[0] < 1 || c[1] < 1 || c[2] < 1)) return false;
        std::int32_t ids[8];
        for (int i = 0; i < 8; ++i)
            ids[i] = c[i] < 1 ? 0 : c[i];
        return locate_body::contains(code, ids, coords, x, tolerance, d, start, s) == 1;
    }
    template <class M> TV_HD bool in_vital(const M&, std::int32_t p, std::int32_t v) const {
        if (p < 1 || static_cast<std::uint32_t>(p) >= slots || !partBits) return false;
        const std::uint32_t b = static_cast<std::uint32_t>(v - 1);
        return (partBits[static_cast<std::uint64_t>(p) * words + b / 32] >> (b % 32) & 1U) != 0;
    }
    TV_HD bool face_measured(std::int32_t face) const {
        const bool triangle = f.kind[face - 1] % 2 != 0;
        return triangle ? (Mask & 1U) != 0 : (Mask & 2U) != 0;
    }
    TV_HD void node(std::int32_t n, double* p) const { coords.get(n, p); }
    TV_HD void face_corners(std::int32_t face, std::int32_t* q) const {
        const std::int32_t* c = f.nodeList + f.nodeStart[face - 1];
        const bool triangle = f.kind[face - 1] % 2 != 0;
        for (int i = 0; i < 3; ++i)
            q[i] = c[i] + 1;
        q[3] = triangle ? 0 : c[3] + 1;
    }
    // The unit normal of the face's first corner triangle: the records keep normals only for
    // the fragment cones.
    TV_HD void face_normal(std::int32_t face, double* n) const {
        std::int32_t q[4];
        face_corners(face, q);
        double a[3], b[3], c[3], u[3], v[3];
        node(q[0], a);
        node(q[1], b);
        node(q[2], c);
        for (int i = 0; i < 3; ++i) {
            u[i] = b[i] - a[i];
            v[i] = c[i] - b[i];
        }
        vec_cross(u, v, n);
        double length = 0.0;
        vec_normalize(n, length);
    }
    TV_HD void face_edge(std::int32_t face, float& width, float& value) const {
        width = f.edge[2 * static_cast<std::int64_t>(face - 1)];
        value = f.edge[2 * static_cast<std::int64_t>(face - 1) + 1];
    }
    template <class M> TV_HD std::int32_t face_fragment(const M&, std::int32_t face) const {
        return f.fragment[face - 1];
    }
    // Row e - 1 of the face table of code t: 4, 6, 4, 6, 4, 6, 5, 5, 5 faces for the solids,
    // one for a surface element; none for another code or without a table.
    TV_HD void element_faces(std::int32_t el, std::int32_t t, std::int32_t* faces,
                             std::int32_t& count) const {
        count = 0;
        const int slot = vaa_element_slot(t);
        if (slot < 0 || !f.faceTables[slot] || el < 1) return;
        const std::int32_t per = slot == 9 ? 1 : (slot < 6 ? (slot % 2 == 0 ? 4 : 6) : 5);
        const std::int32_t* row = f.faceTables[slot] + static_cast<std::int64_t>(el - 1) * per;
        for (std::int32_t j = 0; j < per; ++j)
            faces[j] = row[j];
        count = per;
    }
    TV_HD std::int32_t face_exterior(std::int32_t face) const { return f.exterior[face - 1]; }
    // The face's nodes from the face node list (0-based there), projected onto as on the host.
    TV_HD void face_project(const double* x, std::int32_t face, double* xi, double& distance,
                            double& outside) const {
        const std::int32_t* c = f.nodeList + f.nodeStart[face - 1];
        const std::int32_t kind = f.kind[face - 1];
        const int count = kind % 2 != 0 ? face_projection_body::tri_node_count(kind)
                                        : face_projection_body::quad_node_count(kind);
        std::int32_t ids[kFaceNodesMax];
        for (int j = 0; j < count; ++j)
            ids[j] = c[j] + 1;
        face_projection_body::project(coords, x, ids, kind, xi, distance, outside, 0,
                                      ProjectionLimits{});
    }
    // Only models with triangles search the neighbours' faces.
    TV_HD bool searches_neighbours() const { return (Mask & 1U) != 0; }
    template <class Fn>
    TV_HD void for_each_neighbour(std::int32_t el, std::int32_t t, Fn&& fn) const {
        if (t < 1 || t > 9 || el < 1) return;
        const std::int32_t* list = e.neighbours[t - 1];
        const std::int32_t* start = e.neighbourStarts[t - 1];
        if (!list || !start) return;
        for (std::int32_t j = start[el - 1]; j < start[el]; ++j)
            fn(list[2 * j], list[2 * j + 1]);
    }
};

// The assessment model that the bodies read, from the records and the constant block.
TV_HD inline VaaSampleModel record_model(const PointerArrays& p, const ElementArrays& e,
                                         const FaceArrays& f, const dp_params& c,
                                         const VitalVolumeArrays& v, const VitalVolumeParams& vp) {
    VaaSampleModel m;
    m.search_ptr = p.cellElementStarts;
    m.search_list = p.cellElements;
    m.edge_pointers = p.cellFaceStarts;
    m.edge_list = p.cellFaces;
    m.edge_material = f.material;
    m.element_id = e.index;
    m.element_type = e.type;
    m.element_rha = e.capacity;
    m.material_rows = e.materialTable;
    for (int a = 0; a < 3; ++a) {
        m.n[a] = static_cast<std::int32_t>(c.n[a]);
        m.lo[a] = c.boxMin[a];
        m.hi[a] = c.boxMax[a];
        m.cell[a] = (m.hi[a] - m.lo[a]) / m.n[a];
    }
    // Part slot p's masking flag at [p]: the bodies read part p's flag at [p - 1].
    m.masking_parts = vp.maskingSwitch != 0 && v.maskingFlag
                          ? reinterpret_cast<const std::int32_t*>(v.maskingFlag) + 1
                          : nullptr;
    m.part_flags = vp.partSlots > 0 ? vp.partSlots - 1 : 0;
    m.masking = vp.maskingSwitch != 0 ? 1 : 0;
    m.vital = vp.vitalSwitch != 0 ? static_cast<std::int32_t>(vp.volumes) : 0;
    m.parts = static_cast<std::int32_t>(m.part_flags);
    return m;
}

template <std::uint32_t Mask>
TV_HD inline RecordElements<Mask> record_elements(const ElementArrays& e, const FaceArrays& f,
                                                  const VitalVolumeArrays& v,
                                                  const VitalVolumeParams& vp) {
    RecordElements<Mask> r;
    r.coords.c = e.nodes;
    r.e = e;
    r.f = f;
    r.partSlot = v.elementPartSlot;
    r.partBits = v.partBits;
    r.words = vp.words > 0 ? vp.words : 1;
    r.slots = vp.partSlots;
    return r;
}

// Sample x of line (y, z) of the slice: its sample and line index; false outside the extent.
TV_HD inline bool sample_of(const dp_params& c, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                            std::uint64_t& s, std::uint64_t& l) {
    if (x >= c.steps || y >= c.rows || z >= c.lines) return false;
    s = (static_cast<std::uint64_t>(x) * c.rows + y) * c.lines + z;
    l = static_cast<std::uint64_t>(y) * c.lines + z;
    return true;
}

// The element finding of one sample (one thread of the element kernel). flags: room for the
// vital-volume switches of one sample (kVaaMostVolumes).
inline constexpr std::int32_t kVaaMostVolumes = 1024;
TV_HD inline void find_element_sample(const GridArrays& g, const PointerArrays& p,
                                      const ElementArrays& e, const VitalVolumeArrays& v,
                                      const VitalVolumeParams& vp, const dp_params& c,
                                      std::uint32_t x, std::uint32_t y, std::uint32_t z,
                                      std::int32_t* flags) {
    std::uint64_t s = 0, l = 0;
    if (!sample_of(c, x, y, z, s, l)) return;
    float q[3];
    samplePoint(c, x, y, z, q);
    const double at[3] = {q[0], q[1], q[2]};
    const double d[3] = {c.direction[0], c.direction[1], c.direction[2]};
    const VaaSampleModel m = record_model(p, e, FaceArrays{}, c, v, vp);
    const std::int64_t cell = m.cell_of(at);
    if (cell == 0) return;
    const RecordElements<3> ev = record_elements<3>(e, FaceArrays{}, v, vp);
    VaaLocated found;
    bool hit = false;
    const std::uint32_t W = vp.words > 0 ? vp.words : 1;
    if (m.vital > 0) {
        found = vaa_body::vital_locate(m, ev, cell, at, d, flags);
        for (std::int32_t k = 0; k < m.vital; ++k)
            if (flags[k] != 0) {
                g.membership[s * W + static_cast<std::uint64_t>(k) / 32] |= 1U << (k % 32);
                hit = true;
            }
    } else {
        // One sample per thread: no element carried over from the line's previous sample.
        VaaLocateCache none;
        found = vaa_body::locate_cached(m, ev, none, cell, at, d);
        if (found.reached) {
            g.membership[s] = 1;
            hit = true;
        }
    }
    if (found.masked && g.masked) g.masked[s] = 1;
    g.element[s] = found.found ? found.entry - 1 : -1;
    if (hit || found.found) g.lineHit[l] = 1;
    if (hit && e.hitFlag) *e.hitFlag = 1;
}

// The edge factor of one sample (one thread of the edge kernel of polygon mask Mask).
template <std::uint32_t Mask>
TV_HD void find_edges_sample(const GridArrays& g, const PointerArrays& p, const ElementArrays& e,
                             const FaceArrays& f, const dp_params& c, std::uint32_t x,
                             std::uint32_t y, std::uint32_t z) {
    std::uint64_t s = 0, l = 0;
    if (!sample_of(c, x, y, z, s, l)) return;
    if (g.lineHit[l] == 0 || g.element[s] < 0) return;
    const std::int32_t k = g.element[s] + 1;
    const std::int32_t mat = e.record[4 * static_cast<std::int64_t>(k - 1) + 1];
    const float* row = e.materialTable + 10 * static_cast<std::int64_t>(mat - 1);
    if (e.index[k - 1] < 1 || mat < 1 || (!(row[1] > 0.0F) && c.faceProperties != 1)) {
        g.edgeFactor[s] = 1.0F;
        return;
    }
    float q[3];
    samplePoint(c, x, y, z, q);
    const double at[3] = {q[0], q[1], q[2]};
    const VaaSampleModel m = record_model(p, e, f, c, VitalVolumeArrays{}, VitalVolumeParams{});
    const std::int64_t cell = m.cell_of(at);
    if (cell == 0) return;
    const RecordElements<Mask> ev =
        record_elements<Mask>(e, f, VitalVolumeArrays{}, VitalVolumeParams{});
    const std::int32_t fragment = e.record[4 * static_cast<std::int64_t>(k - 1)];
    g.edgeFactor[s] = static_cast<float>(vaa_body::edge_factor(m, ev, mat, fragment, cell, at));
}

// The face cosine of one sample (one thread of the angle kernel of polygon mask Mask): n . d of
// the nearest exterior face (vaa_body::obliquity_cosine), NaN without one or in an element that
// no kernel measures. Order (4 linear, 8 curved faces) selects nothing here: the shared
// projection handles every face kind.
template <std::uint32_t Mask, std::uint32_t Order>
TV_HD void find_angles_sample(const GridArrays& g, const ElementArrays& e, const FaceArrays& f,
                              const dp_params& c, std::uint32_t x, std::uint32_t y,
                              std::uint32_t z) {
    std::uint64_t s = 0, l = 0;
    if (!sample_of(c, x, y, z, s, l)) return;
    if (g.lineHit[l] == 0 || g.element[s] < 0) return;
    const std::int32_t k = g.element[s] + 1;
    const std::int32_t index = e.index[k - 1];
    constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
    if (index < 1) {
        g.faceCosine[s] = kNone;
        return;
    }
    float q[3];
    samplePoint(c, x, y, z, q);
    const double at[3] = {q[0], q[1], q[2]};
    const double d[3] = {c.direction[0], c.direction[1], c.direction[2]};
    const RecordElements<Mask> ev =
        record_elements<Mask>(e, f, VitalVolumeArrays{}, VitalVolumeParams{});
    const VaaFaceCosine r = vaa_body::obliquity_cosine(ev, c.step, index, e.type[k - 1], at, d);
    g.faceCosine[s] = r.found ? static_cast<float>(r.signed_cosine) : kNone;
}

} // namespace tervane::gpu::vaa
