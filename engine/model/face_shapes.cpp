#include "model/face_shapes.hpp"

#include <algorithm>

namespace tervane {
namespace {

void quadratic_1d(double t, double* f, double* d) {
    face_quadratic_1d(t, f);
    if (d) {
        d[0] = t - 0.5;
        d[1] = -2.0 * t;
        d[2] = t + 0.5;
    }
}

void cubic_1d(double t, double* f, double* d) {
    face_cubic_1d(t, f);
    const double t2 = t * t;
    if (d) {
        d[0] = (-27.0 * t2 + 18.0 * t + 1.0) / 16.0;
        d[1] = 9.0 * (9.0 * t2 - 2.0 * t - 3.0) / 16.0;
        d[2] = 9.0 * (-9.0 * t2 - 2.0 * t + 3.0) / 16.0;
        d[3] = -(d[0] + d[1] + d[2]);
    }
}

// Values (and with dn, derivatives at the same point) of a quadrilateral of kind 2, 4 or 6.
void quad_eval(double* n, double* dn, double xi, double eta, std::int32_t kind) {
    if (kind == 2) {
        const auto& s = kQuad4Sign;
        for (int k = 0; k < 4; ++k) {
            if (n) n[k] = (1 + s[k][0] * xi) * (1 + s[k][1] * eta) / 4.0;
            if (dn) {
                dn[k] = s[k][0] * (1 + s[k][1] * eta) / 4.0;
                dn[16 + k] = s[k][1] * (1 + s[k][0] * xi) / 4.0;
            }
        }
        return;
    }
    double fx[4], fy[4], dx[4], dy[4];
    if (kind == 4) {
        quadratic_1d(xi, fx, dx);
        quadratic_1d(eta, fy, dy);
        for (int k = 0; k < 9; ++k) {
            const int i = quad9_pos(k, 0), j = quad9_pos(k, 1);
            if (n) n[k] = fx[i] * fy[j];
            if (dn) {
                dn[k] = dx[i] * fy[j];
                dn[16 + k] = fx[i] * dy[j];
            }
        }
        return;
    }
    cubic_1d(xi, fx, dx);
    cubic_1d(eta, fy, dy);
    for (int k = 0; k < 16; ++k) {
        const int i = quad16_pos(k, 0), j = quad16_pos(k, 1);
        if (n) n[k] = fx[i] * fy[j];
        if (dn) {
            dn[k] = dx[i] * fy[j];
            dn[16 + k] = fx[i] * dy[j];
        }
    }
}

// Values of a triangle of kind 1, 3 or 5 at (a, b, c).
void tri_values(double* n, double a, double b, double c, std::int32_t kind) {
    tri_face_values_t(n, a, b, c, kind);
}

// Derivatives with respect to a and b (c = 1 - a - b) from the partials in a, b and c.
void tri_derivatives(double* dn, double a, double b, double c, std::int32_t kind) {
    double pa[10] = {}, pb[10] = {}, pc[10] = {};
    int count = 0;
    if (kind == 1) {
        count = 3;
        pa[0] = 1;
        pb[1] = 1;
        pc[2] = 1;
    } else if (kind == 3) {
        count = 6;
        pa[0] = 4 * a - 1;
        pb[1] = 4 * b - 1;
        pc[2] = 4 * c - 1;
        pa[3] = 4 * b, pb[3] = 4 * a;
        pb[4] = 4 * c, pc[4] = 4 * b;
        pc[5] = 4 * a, pa[5] = 4 * c;
    } else {
        count = 10;
        auto corner = [](double l) { return 13.5 * l * l - 9 * l + 1; };
        pa[0] = corner(a);
        pb[1] = corner(b);
        pc[2] = corner(c);
        pa[3] = 4.5 * (6 * a * b - b), pb[3] = 4.5 * (3 * a * a - a);
        pa[4] = 4.5 * (3 * b * b - b), pb[4] = 4.5 * (6 * a * b - a);
        pb[5] = 4.5 * (6 * b * c - c), pc[5] = 4.5 * (3 * b * b - b);
        pb[6] = 4.5 * (3 * c * c - c), pc[6] = 4.5 * (6 * b * c - b);
        pc[7] = 4.5 * (6 * c * a - a), pa[7] = 4.5 * (3 * c * c - c);
        pc[8] = 4.5 * (3 * a * a - a), pa[8] = 4.5 * (6 * c * a - c);
        pa[9] = 27 * b * c, pb[9] = 27 * a * c, pc[9] = 27 * a * b;
    }
    for (int k = 0; k < count; ++k) {
        dn[k] = pa[k] - pc[k];
        dn[10 + k] = pb[k] - pc[k];
    }
}

inline std::int32_t tri_kind(std::int32_t kind) {
    return kind == 1 || kind == 3 ? kind : 5;
}
inline std::int32_t quad_kind(std::int32_t kind) {
    return kind == 2 || kind == 4 ? kind : 6;
}

} // namespace

void tri_face_shape(double* n, double* dn, double* point, std::int32_t kind) {
    kind = tri_kind(kind);
    const double a = point[0], b = point[1];
    const double c = 1.0 - a - b;
    point[2] = c;
    if (kind == 1) {
        // The linear triangle's derivatives are constants.
        n[0] = a, n[1] = b, n[2] = c;
        dn[0] = 1.0, dn[1] = 0.0, dn[2] = -1.0;
        dn[10] = 0.0, dn[11] = 1.0, dn[12] = -1.0;
        return;
    }
    tri_values(n, a, b, c, kind);
    if (kind == 3) {
        // Derivatives at the point brought back onto the face.
        double ca = std::clamp(a, 0.0, 1.0), cb = std::clamp(b, 0.0, 1.0),
               cc = std::clamp(c, 0.0, 1.0);
        const double sum = ca + cb + cc;
        tri_derivatives(dn, ca / sum, cb / sum, cc / sum, kind);
        return;
    }
    tri_derivatives(dn, a, b, c, kind);
}

void quad_face_shape(double* n, double* dn, const double* point, std::int32_t kind) {
    kind = quad_kind(kind);
    if (kind == 2) {
        const double xi = point[0], eta = point[1];
        for (int k = 0; k < 4; ++k)
            n[k] = (1 + kQuad4Sign[k][0] * xi) * (1 + kQuad4Sign[k][1] * eta) / 4.0;
        quad4_face_derivatives(dn, point);
        return;
    }
    quad_eval(n, nullptr, point[0], point[1], kind);
    quad_eval(nullptr, dn, point[0], point[1], kind);
}

void tri_face_values(double* n, const double* point, std::int32_t kind) {
    tri_values(n, point[0], point[1], point[2], tri_kind(kind));
}

void quad_face_values(double* n, const double* point, std::int32_t kind) {
    quad_eval(n, nullptr, point[0], point[1], quad_kind(kind));
}

void face_shape_values(const double* point, std::int32_t kind, double* n) {
    if (kind % 2 == 1)
        tri_face_values(n, point, kind);
    else
        quad_face_values(n, point, kind);
}

void tri_face_weights(double* w, const double* point, std::int32_t kind) {
    const double a = point[0], b = point[1], c = point[2];
    switch (tri_kind(kind)) {
    case 1:
        w[0] = a, w[1] = b, w[2] = c;
        return;
    case 3:
        w[3] = a * b, w[4] = b * c, w[5] = c * a;
        w[0] = a - (w[3] + w[5]) / 2;
        w[1] = b - (w[3] + w[4]) / 2;
        w[2] = c - (w[4] + w[5]) / 2;
        return;
    default:
        w[0] = a * a, w[1] = b * b, w[2] = c * c;
        w[3] = 2 * a * a * b, w[4] = 2 * a * b * b;
        w[5] = 2 * b * b * c, w[6] = 2 * b * c * c;
        w[7] = 2 * c * c * a, w[8] = 2 * a * a * c;
        w[9] = 6 * a * b * c;
    }
}

void quad_face_weights(double* w, const double* point, std::int32_t kind) {
    const double xi = point[0], eta = point[1];
    switch (quad_kind(kind)) {
    case 2:
        quad_eval(w, nullptr, xi, eta, 2);
        return;
    case 4: {
        auto u = [](double t, double* f) {
            f[0] = (t * t - 4 * t + 3) / 8;
            f[1] = (1 - t * t) / 4;
            f[2] = (t * t + 4 * t + 3) / 8;
        };
        double fx[3], fy[3];
        u(xi, fx);
        u(eta, fy);
        for (int k = 0; k < 9; ++k)
            w[k] = fx[quad9_pos(k, 0)] * fy[quad9_pos(k, 1)];
        return;
    }
    default: {
        auto s = [](double t, double* f) {
            f[0] = (1 - t) * (1 - t) / 4;
            f[1] = (1 - t) * (1 - t) * (1 + t) / 4;
            f[2] = (1 + t) * (1 + t) * (1 - t) / 4;
            f[3] = (1 + t) * (1 + t) / 4;
        };
        double fx[4], fy[4];
        s(xi, fx);
        s(eta, fy);
        for (int k = 0; k < 16; ++k)
            w[k] = fx[quad16_pos(k, 0)] * fy[quad16_pos(k, 1)];
    }
    }
}

void face_shape_weights(const double* point, std::int32_t kind, double* w) {
    if (kind % 2 == 1)
        tri_face_weights(w, point, kind);
    else
        quad_face_weights(w, point, kind);
}

} // namespace tervane
