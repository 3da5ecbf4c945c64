#pragma once
// Include records: the id offsets and coordinate transformation that an included command file
// applies to everything read from it. Record k (from 1) is six integers in ip_transform_idat
// (node, element, part, material, geometry id offset; mirror switch) and fifteen reals in
// ip_transform_rdat (translation x0; the 3x3 matrix A column by column; three zeros). A point
// x of the included file lies at x0 + A x in the model. Index 0 means no include: identity
// and zero offsets.
//
// The keyword reader appends one record per *TRANSFORM line (include_record_compose, nested
// includes compose with the record of the enclosing one) and per *TRANSFORM_END line
// (include_record_restore).

#include <array>
#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kIncludeInts = 6;
inline constexpr std::int32_t kIncludeReals = 15;

struct IncludeRecord {
    std::array<std::int32_t, kIncludeInts> ints{};
    std::array<double, kIncludeReals> reals{};
};

// An include's own data as its *TRANSFORM command gives it.
struct IncludeOwnData {
    std::array<std::int32_t, 5> offsets{}; // node, element, part, material, geometry
    std::int32_t mirror = 0;
    std::array<double, 3> scale{}; // sx, sy, sz; 0 means 1
    std::array<double, 3> p{};     // reference point in the included file's coordinates
    std::array<double, 3> q{};     // target point in the including file's coordinates
    std::array<double, 3> e1{};    // a zero vector means (1, 0, 0)
    std::array<double, 3> e2{};    // a zero vector means (0, 1, 0)
};

IncludeRecord include_record_identity();
// Record index (identity for 0 or an index without a record).
IncludeRecord include_record_get(std::int32_t index);
std::int32_t include_record_count();
// Appends a record; returns its index.
std::int32_t include_record_append(const IncludeRecord& r);
void include_records_clear();

// Appends the record of an include nested in record `enclosing` (0: none) and returns its
// index: e1, e2 normalised, e3 = e1 x e2 (negated when mirroring), L = [sx e1, sy e2, sz e3],
// A = Ab L, x0 = x0b + Ab q - A p; offsets add up, the mirror switch is the include's own.
std::int32_t include_record_compose(std::int32_t enclosing, const IncludeOwnData& own);
// Appends a copy of record `enclosing` (identity with zero offsets for 0); returns its index.
std::int32_t include_record_restore(std::int32_t enclosing);

// point := x0 + A point.
void include_point_transform(double* point, std::int32_t index);
// v := A v (scaling and mirroring included, no translation, not renormalised).
void include_vector_transform(double* v, std::int32_t index);
// length := length * |first column of A|.
void include_length_scale(double& length, std::int32_t index);
// Rotation only (no scaling, no mirroring): R = [c1 c2 c1 x c2] with c1, c2 the normalised
// first two columns of A. Index 0 or a zero first column leaves the value unchanged.
void include_vector_rotate(double* v, std::int32_t index);
void include_matrix_rotate(double* m, std::int32_t index); // M := R M, 9 reals by column
void include_sym3_rotate(double* s, std::int32_t index);   // S := R S R^T, xx yy zz xy yz zx

} // namespace tervane
