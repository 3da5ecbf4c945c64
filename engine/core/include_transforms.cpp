#include "core/include_transforms.hpp"

#include "core/named_arrays.hpp"

#include <cmath>

namespace tervane {

namespace {

using Vec = std::array<double, 3>;

double norm(const Vec& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Element (i, j) (from 0) of the matrix of a record: reals 4..12 by column.
double& a_at(IncludeRecord& r, int i, int j) {
    return r.reals[static_cast<std::size_t>(3 + 3 * j + i)];
}
double a_at(const IncludeRecord& r, int i, int j) {
    return r.reals[static_cast<std::size_t>(3 + 3 * j + i)];
}

// The rotation frame of a record; false when there is none to apply.
bool rotation(std::int32_t index, double R[3][3]) {
    if (index <= 0 || index > include_record_count()) return false;
    const IncludeRecord r = include_record_get(index);
    Vec c1{a_at(r, 0, 0), a_at(r, 1, 0), a_at(r, 2, 0)};
    Vec c2{a_at(r, 0, 1), a_at(r, 1, 1), a_at(r, 2, 1)};
    const double n1 = norm(c1), n2 = norm(c2);
    if (n1 == 0.0) return false;
    for (double& x : c1)
        x /= n1;
    if (n2 != 0.0)
        for (double& x : c2)
            x /= n2;
    const Vec c3 = cross(c1, c2);
    for (int i = 0; i < 3; ++i) {
        R[i][0] = c1[static_cast<std::size_t>(i)];
        R[i][1] = c2[static_cast<std::size_t>(i)];
        R[i][2] = c3[static_cast<std::size_t>(i)];
    }
    return true;
}

} // namespace

IncludeRecord include_record_identity() {
    IncludeRecord r;
    for (int i = 0; i < 3; ++i)
        a_at(r, i, i) = 1.0;
    return r;
}

std::int32_t include_record_count() {
    return static_cast<std::int32_t>(used_length(ip_transform_idat) / kIncludeInts);
}

IncludeRecord include_record_get(std::int32_t index) {
    if (index < 1 || index > include_record_count()) return include_record_identity();
    IncludeRecord r;
    for (std::int32_t k = 0; k < kIncludeInts; ++k)
        r.ints[static_cast<std::size_t>(k)] =
            at(ip_transform_idat, std::int64_t{index - 1} * kIncludeInts + k + 1);
    // A record whose reals were never written (room for the integers only) is the identity.
    if (used_length(ip_transform_rdat) < std::int64_t{index} * kIncludeReals) {
        const IncludeRecord id = include_record_identity();
        r.reals = id.reals;
        return r;
    }
    for (std::int32_t k = 0; k < kIncludeReals; ++k)
        r.reals[static_cast<std::size_t>(k)] =
            at(ip_transform_rdat, std::int64_t{index - 1} * kIncludeReals + k + 1);
    return r;
}

std::int32_t include_record_append(const IncludeRecord& r) {
    db_append(ip_transform_idat, 0, r.ints.data(), kIncludeInts);
    db_append(ip_transform_rdat, 0, r.reals.data(), kIncludeReals);
    return include_record_count();
}

void include_records_clear() {
    if (const auto n = used_length(ip_transform_idat); n > 0)
        db_append(ip_transform_idat, 0, nullptr, -static_cast<std::int32_t>(n));
    if (const auto n = used_length(ip_transform_rdat); n > 0)
        db_append(ip_transform_rdat, 0, nullptr, -static_cast<std::int32_t>(n));
}

std::int32_t include_record_compose(std::int32_t enclosing, const IncludeOwnData& own) {
    const IncludeRecord b = include_record_get(enclosing);
    Vec e1 = own.e1, e2 = own.e2;
    const double n1 = norm(e1), n2 = norm(e2);
    if (n1 == 0.0)
        e1 = {1.0, 0.0, 0.0};
    else
        for (double& x : e1)
            x /= n1;
    if (n2 == 0.0)
        e2 = {0.0, 1.0, 0.0};
    else
        for (double& x : e2)
            x /= n2;
    Vec e3 = cross(e1, e2);
    if (own.mirror == 1)
        for (double& x : e3)
            x = -x;
    double L[3][3];
    const Vec* cols[3] = {&e1, &e2, &e3};
    for (int j = 0; j < 3; ++j) {
        const double s = own.scale[static_cast<std::size_t>(j)] == 0.0
                             ? 1.0
                             : own.scale[static_cast<std::size_t>(j)];
        for (int i = 0; i < 3; ++i)
            L[i][j] = s * (*cols[j])[static_cast<std::size_t>(i)];
    }

    IncludeRecord r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += a_at(b, i, k) * L[k][j];
            a_at(r, i, j) = sum;
        }
    for (int i = 0; i < 3; ++i) {
        double x = b.reals[static_cast<std::size_t>(i)];
        for (int k = 0; k < 3; ++k)
            x += a_at(b, i, k) * own.q[static_cast<std::size_t>(k)] -
                 a_at(r, i, k) * own.p[static_cast<std::size_t>(k)];
        r.reals[static_cast<std::size_t>(i)] = x;
    }
    for (std::size_t k = 0; k < 5; ++k)
        r.ints[k] = b.ints[k] + own.offsets[k];
    r.ints[5] = own.mirror;
    return include_record_append(r);
}

std::int32_t include_record_restore(std::int32_t enclosing) {
    return include_record_append(include_record_get(enclosing));
}

void include_point_transform(double* point, std::int32_t index) {
    if (index <= 0 || index > include_record_count()) return;
    const IncludeRecord r = include_record_get(index);
    double y[3];
    for (int i = 0; i < 3; ++i) {
        y[i] = r.reals[static_cast<std::size_t>(i)];
        for (int k = 0; k < 3; ++k)
            y[i] += a_at(r, i, k) * point[k];
    }
    for (int i = 0; i < 3; ++i)
        point[i] = y[i];
}

void include_vector_transform(double* v, std::int32_t index) {
    if (index <= 0 || index > include_record_count()) return;
    const IncludeRecord r = include_record_get(index);
    double y[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            y[i] += a_at(r, i, k) * v[k];
    for (int i = 0; i < 3; ++i)
        v[i] = y[i];
}

void include_length_scale(double& length, std::int32_t index) {
    if (index <= 0 || index > include_record_count()) return;
    const IncludeRecord r = include_record_get(index);
    length *= norm(Vec{a_at(r, 0, 0), a_at(r, 1, 0), a_at(r, 2, 0)});
}

void include_vector_rotate(double* v, std::int32_t index) {
    double R[3][3];
    if (!rotation(index, R)) return;
    double y[3] = {};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            y[i] += R[i][k] * v[k];
    for (int i = 0; i < 3; ++i)
        v[i] = y[i];
}

void include_matrix_rotate(double* m, std::int32_t index) {
    double R[3][3];
    if (!rotation(index, R)) return;
    double y[9] = {};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                y[3 * j + i] += R[i][k] * m[3 * j + k];
    for (int k = 0; k < 9; ++k)
        m[k] = y[k];
}

void include_sym3_rotate(double* s, std::int32_t index) {
    double R[3][3];
    if (!rotation(index, R)) return;
    const double S[3][3] = {{s[0], s[3], s[5]}, {s[3], s[1], s[4]}, {s[5], s[4], s[2]}};
    double T[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l)
                    T[i][j] += R[i][k] * S[k][l] * R[j][l];
    s[0] = T[0][0];
    s[1] = T[1][1];
    s[2] = T[2][2];
    s[3] = T[0][1];
    s[4] = T[1][2];
    s[5] = T[2][0];
}

} // namespace tervane
