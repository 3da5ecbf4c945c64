#pragma once
// Point views over the kinematic arrays of a solid family, so that one body serves the
// element-major layout of the solver core (component k of point p at C p + k) and the
// component-major layout of a device module (at k S + p), and the store of F that both take.

#include "core/lane_records.hpp"
#include "core/lanes.hpp"
#include "core/vector_tensor.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tervane {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// F stored for point p, pre-multiplying the initial deformation F0 when the element has one.
template <class FmatView, class IniView>
TV_HD inline void defgrad_store(const double* f, bool with_f0, std::int64_t p, const FmatView& fmat,
                                const IniView& ini_fmat) {
    if (with_f0) {
        double f0[9], g[9];
        for (int k = 0; k < 9; ++k)
            f0[k] = ini_fmat(p, k);
        mat3_product(f, f0, g);
        for (int k = 0; k < 9; ++k)
            fmat(p, k) = g[k];
    } else {
        for (int k = 0; k < 9; ++k)
            fmat(p, k) = f[k];
    }
}

// Component k of point p of an element-major array of C components per point.
template <int C> struct InterleavedView {
    double* base;
    TV_HD double& operator()(std::int64_t p, int k) const { return base[C * p + k]; }
};
template <int C> struct ConstInterleavedView {
    const double* base;
    TV_HD double operator()(std::int64_t p, int k) const { return base[C * p + k]; }
};
// Component k of point p of a component-major array of S points.
struct ComponentMajorView {
    double* base;
    std::int64_t points;
    TV_HD double& operator()(std::int64_t p, int k) const { return base[k * points + p]; }
};
struct ConstComponentMajorView {
    const double* base;
    std::int64_t points;
    TV_HD double operator()(std::int64_t p, int k) const { return base[k * points + p]; }
};

// Component k of N points side by side from p0, element-major (C per point) or
// component-major (points apart).
template <int C> struct InterleavedLanes {
    const double* base;
    template <int N> TV_HD Lanes<N> lanes(std::int64_t p0, int k) const {
        return gather_lanes<N>(base + C * p0, C, k);
    }
    // The first K components at once: out[k] = lanes<N>(p0, k).
    template <int N, int K>
    [[gnu::always_inline]] TV_HD void all(std::int64_t p0, Lanes<N>* out) const {
        static_assert(K == C, "whole records");
        records_load<N, C>(base + C * p0, out);
    }
};
struct ComponentMajorLanes {
    const double* base;
    std::int64_t points;
    template <int N> TV_HD Lanes<N> lanes(std::int64_t p0, int k) const {
        return load_lanes<N>(base + k * points + p0);
    }
    template <int N, int K>
    [[gnu::always_inline]] TV_HD void all(std::int64_t p0, Lanes<N>* out) const {
        for (int k = 0; k < K; ++k)
            out[k] = lanes<N>(p0, k);
    }
};

// Component k of the N points from p0 through a view, and its store: lane by lane in general,
// one contiguous move where the view is component-major (the points lie side by side there).
template <int N, class View>
[[gnu::always_inline]] TV_HD inline Lanes<N> view_lanes(const View& v, std::int64_t p0, int k) {
    if constexpr (std::is_same_v<View, ConstComponentMajorView> ||
                  std::is_same_v<View, ComponentMajorView>)
        return load_lanes<N>(v.base + k * v.points + p0);
    else
        return lanes_from<N>([&](int q) { return v(p0 + q, k); });
}
template <int N, class View>
[[gnu::always_inline]] TV_HD inline void view_store(const View& v, std::int64_t p0, int k,
                                                    const Lanes<N>& x) {
    if constexpr (std::is_same_v<View, ComponentMajorView>)
        std::memcpy(v.base + k * v.points + p0, &x, sizeof x);
    else
        lanes_to<N>(x, [&](int q, double y) { v(p0 + q, k) = y; });
}

// Components 0 .. C-1 of the N points from p0 through a view, and their store: whole records
// at once where the view is element-major.
template <int N, int C, class View>
[[gnu::always_inline]] TV_HD inline void view_lanes_all(const View& v, std::int64_t p0,
                                                        Lanes<N>* out) {
    if constexpr (std::is_same_v<View, ConstInterleavedView<C>> ||
                  std::is_same_v<View, InterleavedView<C>>)
        records_load<N, C>(v.base + C * p0, out);
    else
        for (int k = 0; k < C; ++k)
            out[k] = view_lanes<N>(v, p0, k);
}
template <int N, int C, class View>
[[gnu::always_inline]] TV_HD inline void view_store_all(const View& v, std::int64_t p0,
                                                        const Lanes<N>* x) {
    if constexpr (std::is_same_v<View, InterleavedView<C>>)
        records_store<N, C>(v.base + C * p0, x);
    else
        for (int k = 0; k < C; ++k)
            view_store<N>(v, p0, k, x[k]);
}

#pragma GCC diagnostic pop

} // namespace tervane
