#include "core/pool_fixture.hpp"
#include "core/command_source.hpp"
#include "core/include_transforms.hpp"

#include <gtest/gtest.h>

#include <array>

using namespace tervane;

namespace {

using Vec = std::array<double, 3>;

class IncludeTransforms : public pooltest::PoolFixture {
  protected:
    static Vec mapped(Vec x, std::int32_t index) {
        include_point_transform(x.data(), index);
        return x;
    }
};

void expect_near(const Vec& got, const Vec& want) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

TEST_F(IncludeTransforms, MirrorMapsRelativeToBothPoints) {
    IncludeOwnData own;
    own.mirror = 1;
    own.e1 = {1, 0, 0};
    own.e2 = {0, 1, 0};
    own.p = {1, 2, 3};
    own.q = {10, 20, 30};
    const std::int32_t k = include_record_compose(0, own);
    // q + L (x - p) with L = diag(1, 1, -1).
    expect_near(mapped({2, 3, 5}, k), {11, 21, 28});
    EXPECT_EQ(include_record_get(k).ints[5], 1);
    // Index 0 and an index without a record leave the point alone.
    expect_near(mapped({2, 3, 5}, 0), {2, 3, 5});
}

TEST_F(IncludeTransforms, NestedIncludesCompose) {
    IncludeOwnData outer;
    outer.offsets = {1000, 2000, 3000, 4000, 5000};
    outer.scale = {2, 2, 2};
    outer.q = {1, 0, 0};
    const std::int32_t a = include_record_compose(0, outer);

    IncludeOwnData inner;
    inner.offsets = {1, 1, 1, 1, 1};
    inner.e1 = {0, 3, 0}; // a quarter turn about z, lengths normalised away
    inner.e2 = {-1, 0, 0};
    inner.q = {0, 0, 1};
    const std::int32_t b = include_record_compose(a, inner);

    // Inner: (1,0,0) -> (0,0,1) + (0,1,0); outer: (1,0,0) + 2 (0,1,1).
    expect_near(mapped({1, 0, 0}, b), {1, 2, 2});
    std::int32_t n = 0, e = 0, p = 0, m = 0, g = 0;
    include_id_offsets(n, e, p, b);
    include_id_offsets_mg(m, g, b);
    EXPECT_EQ((std::array<std::int32_t, 5>{n, e, p, m, g}),
              (std::array<std::int32_t, 5>{1001, 2001, 3001, 4001, 5001}));

    // Lengths scale with the first column; vectors, matrices and tensors only turn.
    double length = 1.5;
    include_length_scale(length, b);
    EXPECT_DOUBLE_EQ(length, 3.0);
    Vec v = {1, 0, 0};
    include_vector_rotate(v.data(), b);
    expect_near(v, {0, 1, 0});
    double m9[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    include_matrix_rotate(m9, b);
    const double r9[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(m9[k], r9[k], 1e-12) << k;
    double s[6] = {1, 2, 3, 0.5, 0, 0};
    include_sym3_rotate(s, b);
    const double rs[6] = {2, 1, 3, -0.5, 0, 0};
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(s[k], rs[k], 1e-12) << k;

    // The end of the inner include brings back the outer record.
    const std::int32_t c = include_record_restore(a);
    expect_near(mapped({1, 0, 0}, c), mapped({1, 0, 0}, a));
    EXPECT_EQ(include_record_get(include_record_restore(0)).ints[0], 0);
}

} // namespace
