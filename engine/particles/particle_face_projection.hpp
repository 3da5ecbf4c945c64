#pragma once
// Where a particle stands against one structure face, curved or flat: the foot point in the
// face's own coordinates, the signed distance, the contact normal, the shape values at the foot
// and how far outside the face the foot lies. Triangles of 3, 6 or 10 nodes and quadrilaterals
// of 4, 9 or 16 nodes (FaceKind 1..6, packed node order of face_nodes).
//
// Two families: the offset projection of the impulse and penalty contacts, which measures the
// distance along the interpolated nodal normals and also decides contact within a front and a
// back tolerance, and the sphere projection of the sphere contact (geometry only). Every
// iteration has a fixed bound (1000 triangle steps, 31 and 51 quadrilateral steps); a
// projection that fails gives d = 1e10 or stops where it is, and then there is no contact.
// A face whose corners span no area is never in contact. Pure functions, no allocation.

#include <cstdint>

namespace tervane {

inline constexpr double kProjectionFailed = 1.0e10;

struct FaceProjection {
    double local[3] = {}; // area coordinates L1, L2, L3, or xi, eta, 0
    double d = 0.0;       // signed distance, positive on the side the normal points to
    double normal[3] = {};
    double shape[16] = {};
    double outside = 0.0; // w: distance of the foot outside the face, in its plane
    double height = 0.0;  // L
    double cosine = 1.0;  // contact normal against the interpolated nodal normal
    bool contact = false;
    bool flat = false; // the face spans no area: left out of every contact
};

// What a four-node face's offset projections share before any point: its set-up and the
// first step's matrix at its centre. Made by face_offset_start from the face as it stands
// and valid while its nodes do not move; a projection given it gives the same numbers as one
// without, with less work.
struct FaceStart {
    double n0[3]; // the corners' normal, not normalised
    double area, root, l_xi, l_eta, height;
    double q[3], m[3]; // the centre and the unit normal there
    double inverse[9]; // of [t1 t2 n] at the centre, if solvable
    bool flat, solvable;
};

// Fills start for a four-node face (kind 2); false, start untouched, for other kinds.
bool face_offset_start(const double* coordinates, const std::int32_t* nodes, std::int32_t kind,
                       FaceStart& start);

// coordinates and nodal normals 3 per node (from 1); nodes the face's packed list. reversed:
// the caller reversed the node order because the point came from behind (nodal normals are
// then taken negated). relaxed 1 for the impulse contact, 0 for the penalty contact.
void face_offset_projection(const double* coordinates, const double* point,
                            const double* nodal_normals, const std::int32_t* nodes,
                            std::int32_t kind, bool reversed, double back_tolerance,
                            double front_tolerance, const double* centre, bool relaxed,
                            FaceProjection& out, const FaceStart* start = nullptr);

// One face of face_offset_projection_pair: its packed nodes, kind, reversal, back tolerance
// and centre as face_offset_projection takes them.
struct OffsetFace {
    const std::int32_t* nodes = nullptr;
    std::int32_t kind = 0;
    bool reversed = false;
    double back_tolerance = 0.0;
    const double* centre = nullptr;
    const FaceStart* start = nullptr; // optional, a four-node face's
};

// face_offset_projection of one point onto two faces, out[k] for faces[k], the same results;
// two four-node faces are projected together, which takes little more time than one.
void face_offset_projection_pair(const double* coordinates, const double* point,
                                 const double* nodal_normals, const OffsetFace* faces,
                                 double front_tolerance, bool relaxed, FaceProjection* out);

// The sphere contact's projection with the tolerance (the contact radius): all nodes offset
// along the flat normal, no contact decision, no cosine.
void face_sphere_projection(const double* coordinates, const double* point,
                            const std::int32_t* nodes, std::int32_t kind, double tolerance,
                            FaceProjection& out);

} // namespace tervane
