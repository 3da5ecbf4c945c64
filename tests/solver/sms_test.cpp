// The scaled mass system on the element model: the element matrix of the tetrahedron, the
// system of all three solids, and its solve, which must keep rigid translation at the
// physical mass; conjugate gradients on small systems by hand; the breadth-first numbering.
#include "solver/sms.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/element_fixture.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/solid_families.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tervane;

namespace {

class SmsModel : public elementtest::ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        elementtest::fill(solid_family(kHexLinear).mass, {6.0, 6.0});
        elementtest::fill(solid_family(kTetLinear).mass, {12.0});
        elementtest::zeros(solid_family(kHexLinear).mscale, 4);
        elementtest::zeros(solid_family(kTetLinear).mscale, 2);
        elementtest::zeros(solid_family(kHexLinear).sms, 6);
        elementtest::zeros(solid_family(kTetLinear).sms, 3);
        elementtest::zeros(ip_part_rdata, 2 * kPartRealWords);
        std::vector<double> mass(kNodes, 0.0);
        for (int k = 0; k < kNodes; ++k) mass[static_cast<std::size_t>(k)] = 1.0 + 0.25 * k;
        elementtest::fill(ip_node_mass, mass);
        elementtest::zeros(ip_node_force, 3 * kNodes);
        elementtest::zeros(ip_node_acc, 3 * kNodes);
        sms_mode = 1;
        rigid_body_count = 0;
    }
    void TearDown() override {
        sms_mode = 0;
        sms_reset();
        ElementModel::TearDown();
    }
    void scale_part(double sf, double rms) {
        part_real(1, PartReal::sms_factor) = sf;
        part_real(1, PartReal::sms_lumped_factor) = rms;
    }
    // The full matrix M from the stored D M D (upper triangle, halved diagonal).
    std::vector<double> full_matrix() const {
        const std::int32_t n = node_total;
        std::vector<double> m(static_cast<std::size_t>(n * n), 0.0);
        for (std::int32_t a = 1; a <= n; ++a)
            for (std::int32_t k = at(ip_sms_row, a); k < at(ip_sms_row, a + 1); ++k) {
                const std::int32_t b = at(ip_sms_col, k);
                const double v = at(ip_sms_val, k) / (at(ip_sms_precon, a) * at(ip_sms_precon, b));
                if (a == b) {
                    m[static_cast<std::size_t>((a - 1) * n + a - 1)] += 2.0 * v;
                } else {
                    m[static_cast<std::size_t>((a - 1) * n + b - 1)] += v;
                    m[static_cast<std::size_t>((b - 1) * n + a - 1)] += v;
                }
            }
        return m;
    }
};

TEST_F(SmsModel, ElementMatrixCases) {
    struct Case {
        double s, r, c1, c2;
        double off;  // every coupling
        double diag; // every diagonal (weights 1/4 of the tetrahedron)
    };
    // m_e = 12: couplings kappa s m_e r / 12; extra mass w s (r - 1) m_e / max(s, 1).
    const Case cases[] = {
        {2.0, 1.0, 1.0, 0.0, 2.0, 0.0},     // couplings only
        {0.0, 1.0, 1.0, 0.0, 0.0, 0.0},     // nothing at all
        {0.0, 3.0, 1.0, 0.0, 0.0, 6.0},     // extra mass alone, not multiplied by s = 0
        {0.5, 3.0, 1.0, 0.0, 1.5, 3.0},     // s < 1: extra mass s w (r - 1) m_e
        {2.0, 3.0, 1.0, 0.0, 6.0, 6.0},     // s > 1: the extra mass stays w (r - 1) m_e
        {2.0, 3.0, 0.0, 1.5, -9.0, -6.0},   // taken out: the extra mass leaves with the element
        {2.0, 0.5, 1.0, 0.0, 2.0, 0.0},     // r below 1 counts as 1
    };
    for (const Case& c : cases) {
        float matrix[64 * 64];
        std::fill(std::begin(matrix), std::end(matrix), 7.0f);
        std::int32_t nodes[64] = {};
        double s = c.s, r = c.r;
        sms_element_matrix(1, kTetLinear, s, r, c.c1, c.c2, nodes, matrix);
        EXPECT_GE(r, 1.0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(nodes[i], tet_nodes[static_cast<std::size_t>(i)]);
            for (int j = 0; j < 4; ++j)
                EXPECT_FLOAT_EQ(matrix[64 * i + j], i == j ? c.diag : c.off)
                    << "s " << c.s << " r " << c.r << " kappa " << c.c1 - c.c2;
        }
    }
}

// Weights of the extra lumped mass sum to 1 for every element type.
TEST(SmsWeights, SumToOne) {
    for (std::int32_t t = 1; t <= 9; ++t) {
        double sum = 0.0;
        for (std::int32_t k = 1; k <= element_node_count(t); ++k) sum += sms_node_weight(t, k);
        // The cubic pentahedron's centre weights are given to a few digits: 1.4e-5 short.
        EXPECT_NEAR(sum, 1.0, 2e-5) << "type " << t;
    }
}

TEST_F(SmsModel, SystemKeepsTranslationMass) {
    scale_part(2.0, 1.0);
    sms_system_build();
    const std::int32_t n = node_total;
    const std::vector<double> m = full_matrix();
    for (std::int32_t a = 1; a <= n; ++a) {
        double row = 0.0;
        for (std::int32_t b = 1; b <= n; ++b) row += m[static_cast<std::size_t>((a - 1) * n + b - 1)];
        EXPECT_NEAR(row, at(ip_node_mass, a), 1e-5 * at(ip_node_mass, a)) << "node " << a;
        // Unit diagonal of D M D, stored halved.
        EXPECT_NEAR(at(ip_sms_val, at(ip_sms_row, a)), 0.5, 1e-6);
        EXPECT_EQ(at(ip_sms_col, at(ip_sms_row, a)), a) << "diagonal first";
    }
    // The tetrahedron couples node 5 with 13 by -2; nodes 1 and 13 share no element.
    EXPECT_NEAR(m[static_cast<std::size_t>(4 * n + 12)], -2.0 - 0.0, 1e-5);
    EXPECT_EQ(m[static_cast<std::size_t>(0 * n + 12)], 0.0);
    // The elements start without conventional mass scaling and with their factors.
    EXPECT_EQ(at(solid_family(kTetLinear).mscale, 1), 1.0);
    EXPECT_EQ(at(solid_family(kTetLinear).sms, 1), 2.0f);
    EXPECT_EQ(at(solid_family(kTetLinear).sms, 3), 1.0f);
}

// Taking every element out (kappa = -1 against the set-up's 1) leaves the lumped masses alone:
// no coupling and no extra lumped mass stays behind.
TEST_F(SmsModel, RemovalRestoresTheLumpedMasses) {
    scale_part(2.0, 3.0);
    sms_system_build();
    const std::int32_t n = node_total;
    const std::vector<double> before = full_matrix();
    EXPECT_GT(before[0], at(ip_node_mass, 1)) << "the extra lumped mass is in";
    float matrix[64 * 64];
    std::int32_t nodes[64];
    for (const std::int32_t t : {kTetLinear, kHexLinear})
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            double s = at(solid_family(t).sms, 3 * e - 2), r = at(solid_family(t).sms, 3 * e);
            sms_element_matrix(e, t, s, r, 0.0, 1.0, nodes, matrix);
            sms_element_assemble(t, nodes, matrix, true, 1);
        }
    const std::vector<double> after = full_matrix();
    for (std::int32_t a = 1; a <= n; ++a)
        for (std::int32_t b = 1; b <= n; ++b) {
            const double v = after[static_cast<std::size_t>((a - 1) * n + b - 1)];
            EXPECT_NEAR(v, a == b ? at(ip_node_mass, a) : 0.0, 1e-5 * at(ip_node_mass, a))
                << a << ", " << b;
        }
}

// A uniform acceleration field needs the force m_i g: the solve must return g everywhere,
// however strongly the elements are scaled, and leave constrained directions at 0.
TEST_F(SmsModel, SolveGivesRigidAcceleration) {
    scale_part(50.0, 2.0);
    sms_system_build();
    // The extra lumped mass (sf_rms 2) adds to the lumped masses: use the diagonal row sums.
    const std::int32_t n = node_total;
    const std::vector<double> m = full_matrix();
    const double g[3] = {3.0, -1.0, 0.5};
    for (std::int32_t a = 1; a <= n; ++a) {
        double row = 0.0;
        for (std::int32_t b = 1; b <= n; ++b) row += m[static_cast<std::size_t>((a - 1) * n + b - 1)];
        for (int d = 0; d < 3; ++d) at(ip_node_force, 3 * a - 2 + d) = row * g[d];
    }
    at(ip_sms_bc, 3 * 13 - 1) = 0; // node 13 held in y
    sms_solve();
    // Holding node 13 in y changes the y field through the couplings; x and z stay rigid.
    for (std::int32_t a = 1; a <= n; ++a)
        for (const int d : {0, 2})
            EXPECT_NEAR(at(ip_node_acc, 3 * a - 2 + d), g[d], 2e-3 * std::abs(g[d]))
                << "node " << a << " direction " << d;
    EXPECT_EQ(at(ip_node_acc, 3 * 13 - 1), 0.0);
    for (std::int32_t a = 1; a <= n; ++a) EXPECT_TRUE(std::isfinite(at(ip_node_acc, 3 * a - 1)));
}

// Conjugate gradients on hand-made host storage (rows from 1, halved diagonal).
TEST(SmsConjugateGradient, Cases) {
    // Two nodes, D M D = [[1, -0.5], [-0.5, 1]], and a third row without entries.
    const std::vector<std::int32_t> row = {1, 3, 4, 4};
    const std::vector<std::int32_t> col = {1, 2, 2};
    const std::vector<float> val = {0.5f, -0.5f, 0.5f};
    struct Case {
        std::vector<double> b;
        std::vector<std::int32_t> flag;
        std::vector<double> y;
        std::int32_t max_iterations;
    };
    const Case cases[] = {
        {{1.0, 0.0, 0.0}, {1, 1, 1}, {4.0 / 3.0, 2.0 / 3.0, 0.0}, -1},
        {{0.0, 0.0, 0.0}, {1, 1, 1}, {0.0, 0.0, 0.0}, 0},       // nothing to solve
        {{1.0, 2.0, 0.0}, {1, 0, 1}, {1.0, 0.0, 0.0}, -1},     // second node held
        // The whole force on the row without entries: p.q = 0 must not divide.
        {{0.0, 0.0, 5.0}, {1, 1, 1}, {0.0, 0.0, 0.0}, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> y(3), r(3), p(3), q(3);
        const std::int32_t it =
            sms_conjugate_gradient(3, row.data(), col.data(), val.data(), c.b.data(), c.flag.data(),
                                   y.data(), r.data(), p.data(), q.data(), 1e-8, 200);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(y[static_cast<std::size_t>(i)]));
            EXPECT_NEAR(y[static_cast<std::size_t>(i)], c.y[static_cast<std::size_t>(i)], 1e-6);
        }
        if (c.max_iterations >= 0) EXPECT_EQ(it, c.max_iterations);
        else EXPECT_LE(it, 2);
    }
}

// An iteration limit that is reached is reported by the count.
TEST(SmsConjugateGradient, LimitReached) {
    const std::vector<std::int32_t> row = {1, 3, 4};
    const std::vector<std::int32_t> col = {1, 2, 2};
    const std::vector<float> val = {0.5f, -0.25f, 0.5f};
    const std::vector<double> b = {1.0, 1.0};
    const std::vector<std::int32_t> flag = {1, 1};
    std::vector<double> y(2), r(2), p(2), q(2);
    EXPECT_EQ(sms_conjugate_gradient(2, row.data(), col.data(), val.data(), b.data(), flag.data(),
                                     y.data(), r.data(), p.data(), q.data(), 0.0, 1),
              1);
}

// Breadth-first positions: two bodies, the second numbered when the front runs empty.
void chain_nodes(const std::int32_t& e, const std::int32_t&, std::int32_t* nodes) {
    // Tetrahedra 1: 1 9 3 10, 2: 3 10 5 6 (body one); 3: 2 4 7 8 (body two).
    static const std::int32_t list[3][4] = {{1, 9, 3, 10}, {3, 10, 5, 6}, {2, 4, 7, 8}};
    for (int k = 0; k < 4; ++k) nodes[k] = list[e - 1][k];
}

TEST(SmsNumbering, BreadthFirstAndZeroBase) {
    // Incidence of nodes 1..11 (node 11 is in no element).
    std::vector<std::int32_t> ccon1 = {1}, ccon2;
    const std::vector<std::vector<std::int32_t>> around = {
        {1}, {3}, {1, 2}, {3}, {2}, {2}, {3}, {3}, {1}, {1, 2}, {}};
    for (const auto& elements : around) {
        for (const std::int32_t e : elements) {
            ccon2.push_back(e);
            ccon2.push_back(kTetLinear);
        }
        ccon1.push_back(static_cast<std::int32_t>(ccon2.size() / 2 + 1));
    }
    const std::vector<std::int32_t> offset = {0, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    const SmsIncidence inc{ccon1, ccon2, offset, chain_nodes};
    // Body one from node 1 through its elements, then body two from its lowest node 2, then
    // node 11 alone.
    std::vector<std::int32_t> reorder(22, -1);
    sms_dof_numbering(inc, 11, true, reorder);
    const std::vector<std::int32_t> order = {1, 9, 3, 10, 5, 6, 2, 4, 7, 8, 11};
    for (std::int32_t p = 1; p <= 11; ++p) {
        const std::int32_t k = reorder[static_cast<std::size_t>(2 * p - 1)];
        EXPECT_EQ(k, order[static_cast<std::size_t>(p - 1)]);
        EXPECT_EQ(reorder[static_cast<std::size_t>(2 * k - 2)], p);
    }
    std::vector<std::int32_t> row = {1, 3, 4}, col = {1, 2, 2};
    sms_matrix_zero_base(row, col);
    EXPECT_EQ(row, (std::vector<std::int32_t>{0, 2, 3}));
    EXPECT_EQ(col, (std::vector<std::int32_t>{0, 1, 1}));
}

} // namespace
