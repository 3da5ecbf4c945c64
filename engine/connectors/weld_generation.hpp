#pragma once
// Weld generation (*WELD): every weld path (a node set along the root line of a fillet between
// two plates) becomes a solid mesh of the weld bead, written to weld.k in the working
// directory for a later run; the run then ends. Set-up code, main thread.

#include <cstdint>
#include <span>

namespace tervane {

inline constexpr std::int32_t kWeldKeyword = 72;

// Projection of P on triangle (A, B, C) along v: the point X and its score sqrt(h^2 + 10 m^2)
// (h the distance along v, m the miss outside the triangle). False when v is parallel to the
// triangle's plane or the triangle is degenerate (no projection).
bool weld_triangle_project(const double* a, const double* b, const double* c, const double* p,
                           const double* v, double* x, double& score);

// A cast onto the faces of the list: direction rule 1 along d, 2 along each face's own normal;
// filter mode 1 keeps faces with n.w > threshold, 2 those with n.w < threshold, 0 every face.
// The projection of smallest score (first on ties) in x and its face; false when none.
bool weld_face_cast(std::span<const std::int32_t> faces, int rule, const double* d, const double* w,
                    int mode, double threshold, const double* p, double* x, std::int32_t& face);

// Up to 5 faces of the list nearest to q within radius that touch no element of path node
// node (0 where a slot stays empty), with their distances.
void weld_near_faces(const double* q, double radius, std::int32_t node,
                     std::span<const std::int32_t> faces, std::int32_t* found, double* distance);

// Layer counts of the pieces between break points for N layers along the weld: each piece
// max(round(length N / total), 1); while their sum exceeds N, every count equal to the
// largest loses one.
void weld_layer_counts(std::span<const double> lengths, std::int32_t layers,
                       std::span<std::int32_t> counts);

// Writes weld.k for every *WELD command, reports the end on the console and in the echo and
// ends the run with exit code 0.
[[noreturn]] void weld_generation();

} // namespace tervane
