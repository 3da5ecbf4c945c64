// The particle domain set-up: the clamp codes of SPH particles near the box faces, the lighting
// times of a point detonation, the velocity SPH particles take from a part, a whole set-up from
// the commands (slices, records, groups, repeatable draws) and, in whole runs, the echo of air
// and SPH fills and the numbered stops.
#include "model/part_set_fixture.hpp"

#include "components/initial_velocity.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/field_reader.hpp"
#include "model/element_types.hpp"
#include "model/geometries.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"
#include "particles/pdomain_setup.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace tervane;
using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;

// Reading the codes off the rows: 1, 2 and 3 stand for x, y and z alone, 5 for y with z, 6 for x
// with z, and 7 for all three. A face with code 2 gives 7 on its own and is not affected by a
// symmetry plane, while a code-1 face on a symmetry axis gives nothing.
TEST(PdomainClampCode, FacesNearerThanNineTenthsOfTheSizeGiveTheirAxes) {
    const double box[6] = {0, 0, 0, 1, 1, 1};
    const std::array<std::int32_t, 3> none{0, 0, 0}, x_plane{1, 0, 0};
    struct Case {
        double x[3];
        std::int32_t codes[6]; // bcx0, bcx1, bcy0, bcy1, bcz0, bcz1
        std::array<std::int32_t, 3> symmetry;
        std::int32_t expected;
    };
    // With d = 0.1 a face acts on a particle nearer than 0.09 to it: y = 0.95 lies 0.05 from the
    // upper face and is caught, as is z = 0.97 at 0.03.
    const double d = 0.1;
    const Case cases[] = {
        {{0.5, 0.5, 0.5}, {1, 1, 1, 1, 1, 1}, none, 0},
        {{0.05, 0.5, 0.5}, {1, 0, 0, 0, 0, 0}, none, 1},    // 0.5 d from the lower x face
        {{0.09, 0.5, 0.5}, {1, 0, 0, 0, 0, 0}, none, 0},    // 0.9 d: strict, single precision
        {{0.05, 0.5, 0.05}, {1, 0, 0, 0, 1, 0}, none, 6},   // x and z
        {{0.5, 0.95, 0.5}, {0, 0, 0, 1, 0, 0}, none, 2},    // upper y
        {{0.5, 0.95, 0.05}, {0, 0, 0, 1, 1, 0}, none, 5},   // y and z
        {{0.05, 0.95, 0.05}, {1, 0, 0, 1, 1, 0}, none, 7},  // all three
        {{0.5, 0.5, 0.97}, {0, 0, 0, 0, 0, 2}, none, 7},    // a code-2 face
        {{0.05, 0.5, 0.5}, {1, 0, 0, 0, 0, 0}, x_plane, 0}, // a symmetry plane along x
        {{0.05, 0.5, 0.5}, {2, 0, 0, 0, 0, 0}, x_plane, 7}, // code 2 regardless
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdomain_clamp_code(c.x, box, d, c.codes, c.symmetry), c.expected)
            << c.x[0] << " " << c.x[1] << " " << c.x[2];
}

// Particle arrays and commands filled straight in, as the input check leaves them.
class PdomainFixture : public modeltest::CommandDataFixture {
  protected:
    void SetUp() override {
        modeltest::CommandDataFixture::SetUp();
        // Each triple gives the integers, reals and characters of one record, indexed by keyword
        // number minus 1. The helpers below must pass vectors of just these lengths to
        // modeltest::add; a detonation, for example, brings 5 integers, 5 reals and 80 characters.
        keyword_record_sizes[kPdomainKeyword - 1] = {11, 13, 0};
        keyword_record_sizes[kSubdomainKeyword - 1] = {5, 23, 80};
        keyword_record_sizes[134 - 1] = {5, 5, 80};
        keyword_record_sizes[kGeometryKeyword - 1] = {4, 20, 80};
        echo_enabled = 0;
        current_unit_system = 1;
    }
    // n high-explosive particles on a lattice of spacing h, radius h / 2, velocity D.
    static void explosive_lattice(std::int32_t m, double h, float D) {
        // The first factor is widened so that the whole product is formed in 64 bits.
        const std::int64_t n = std::int64_t{m} * m * m;
        db_resize(ip_pdomain_idata, 0, 100);
        // at() counts words from 1 while ptr() gives the address of the first word, so word 2, the
        // explosive count, would be ptr(...)[1].
        at(ip_pdomain_idata, 2) = static_cast<std::int32_t>(n);
        db_resize(ip_pdomain_coord, 0, 8 * n);
        for (auto a : {ip_pdomain_tdet, ip_pdomain_vdet, ip_pdomain_rad})
            db_resize(a, 0, n);
        for (auto a : {ip_pdomain_leak, ip_pdomain_type, ip_pdomain_fdet})
            db_resize(a, 0, n);
        db_resize(ip_pdomain_xdet, 0, 3 * n);
        std::int64_t a = 0;
        for (std::int32_t i = 0; i < m; ++i)
            for (std::int32_t j = 0; j < m; ++j)
                for (std::int32_t k = 0; k < m; ++k, ++a) {
                    // Each particle owns 8 floats, with the position in the first three, so
                    // particle a counted from 0 starts at float 8 a.
                    float* c = ptr(ip_pdomain_coord) + 8 * a;
                    // Particles sit at cell centres: with h = 0.01 the first is at 0.005 and the
                    // next at 0.015, so two neighbours of radius h / 2 just touch.
                    c[0] = static_cast<float>(h * (i + 0.5));
                    c[1] = static_cast<float>(h * (j + 0.5));
                    c[2] = static_cast<float>(h * (k + 0.5));
                    ptr(ip_pdomain_rad)[a] = static_cast<float>(h / 2);
                    ptr(ip_pdomain_vdet)[a] = D;
                    // A recognisable starting time: the test without commands expects to find this
                    // value unchanged on particles that have a detonation velocity.
                    ptr(ip_pdomain_tdet)[a] = 1e10f;
                }
    }
    static void detonation(std::int32_t id, std::vector<double> reals, std::int32_t sphere = 0,
                           std::int32_t geometry = 0, std::int32_t subdomain = 0) {
        // Callers give the point and, where needed, the time; missing reals become 0, so that the
        // record always has its 5 reals.
        reals.resize(5, 0.0);
        modeltest::add(134, {id, 0, sphere, geometry, subdomain}, reals, std::string(80, ' '));
    }
};

// Near the point the front travels straight, so the time is td + d / D exactly. Farther out it is
// passed on from particle to particle, and since no such path is shorter than the straight line,
// the time may be later but never earlier.
TEST_F(PdomainFixture, PointDetonationLightsEveryParticleNoEarlierThanTheStraightFront) {
    constexpr std::int32_t m = 10;
    constexpr double h = 0.01, td = 0.001, D = 8000.0;
    explosive_lattice(m, h, static_cast<float>(D));
    // Close to the lattice point (0.045, 0.045, 0.045) but off it by a different amount along each
    // axis, so that directions which mirror each other on the lattice do not get equal distances.
    const double point[3] = {0.0451, 0.0452, 0.0453};
    detonation(100, {point[0], point[1], point[2], td});
    double t1 = 1e20, t2 = 1e20;
    pdomain_detonation_setup(1, m * m * m, t1, t2);
    // Reach of the direct lighting, 8 radii: 8 x 0.005 = 0.04. At that distance the time is 0.001
    // + 0.04 / 8000 = 0.001005.
    const double Dl = 8.0 * h / 2;
    double t_max = 0.0;
    std::int32_t direct = 0;
    for (std::int32_t a = 1; a <= m * m * m; ++a) {
        const float* c = ptr(ip_pdomain_coord) + 8 * (a - 1);
        const double d = std::hypot(c[0] - point[0], c[1] - point[1], c[2] - point[2]);
        const double t = at(ip_pdomain_tdet, a);
        ASSERT_LT(t, 1e19) << "particle " << a << " not lit";
        // The stored times are single precision, so the bound is loosened by one part in a million
        // to keep rounding from failing it.
        EXPECT_GE(t, (td + d / D) * (1.0 - 1e-6)) << a;
        if (d <= Dl) {
            ++direct;
            // Exact equality can be asked for because d is computed from the stored single
            // precision coordinates, not from the lattice formula in double precision.
            EXPECT_EQ(at(ip_pdomain_tdet, a), static_cast<float>(td + d / D)) << a;
        }
        t_max = std::max(t_max, t);
    }
    // Guards against the exact check above passing for want of particles. A sphere of radius 0.04
    // has the volume of about 268 lattice cells and lies within the cube, so 100 is a low bar.
    EXPECT_GT(direct, 100);
    // The burn lasts t_max - td; t1 lies two such spans after td and t2 four. With t_max = 0.00101
    // and td = 0.001, t1 is 0.00102 and t2 is 0.00104.
    EXPECT_DOUBLE_EQ(t1, 2.0 * t_max - td);
    EXPECT_DOUBLE_EQ(t2, t1 + 2.0 * (t_max - td));
}

TEST_F(PdomainFixture, WithoutCommandsOnlyParticlesWithoutVelocityGetTheirNeverMark) {
    explosive_lattice(3, 0.01, 8000.0f);
    // One particle of the 27 has no detonation velocity and must come out with -1. Its neighbour 6
    // keeps the lattice's time, and t1 and t2 keep the odd values 7 and 8, which shows that the
    // call leaves them alone when there is nothing to light.
    at(ip_pdomain_vdet, 5) = 0.0f;
    double t1 = 7.0, t2 = 8.0;
    pdomain_detonation_setup(1, 27, t1, t2);
    EXPECT_EQ(at(ip_pdomain_tdet, 5), -1.0f);
    EXPECT_EQ(at(ip_pdomain_tdet, 6), 1e10f);
    EXPECT_EQ(t1, 7.0);
    EXPECT_EQ(t2, 8.0);
}

// Two unit hexahedra of part 1 side by side along x, nodal velocity (1, x, 0).
TEST_F(PdomainFixture, SphParticlesTakeThePartVelocityOrAreDroppedOutsideIt) {
    std::vector<double> x;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i)
                x.insert(x.end(), {double(i), double(j), double(k)});
    // Node numbers count from 1, x fastest, then y, then z, in the same order as the coordinates
    // above: node(2, 1, 1) = 1 + 2 + 3 + 6 = 12, the last one.
    const auto node = [](int i, int j, int k) { return 1 + i + 3 * j + 6 * k; };
    std::vector<std::int32_t> nodes;
    for (int e = 0; e < 2; ++e)
        for (int k = 0; k < 2; ++k)
            nodes.insert(nodes.end(),
                         {node(e, 0, k), node(e + 1, 0, k), node(e + 1, 1, k), node(e, 1, k)});
    node_total = 12;
    db_resize(ip_node_coord, 0, 36);
    db_resize(ip_node_velo, 0, 36);
    for (int q = 0; q < 36; ++q)
        at(ip_node_coord, q + 1) = x[static_cast<std::size_t>(q)];
    for (int n = 0; n < 12; ++n) {
        at(ip_node_velo, 3 * n + 1) = 1.0;
        // The y velocity equals the node's x coordinate. A field linear in x is reproduced exactly
        // by the element's interpolation, so inside the part the expected value is simply the
        // particle's own x.
        at(ip_node_velo, 3 * n + 2) = x[static_cast<std::size_t>(3 * n)];
    }
    const SolidFamilyArrays& hex = solid_family(2);
    db_resize(hex.node, 0, 16);
    for (int q = 0; q < 16; ++q)
        at(hex.node, q + 1) = nodes[static_cast<std::size_t>(q)];
    db_resize(hex.pid, 0, 2);
    db_resize(hex.fail, 0, 2);
    at(hex.pid, 1) = at(hex.pid, 2) = 1;
    db_resize(hex.i2u, 0, 2);
    at(hex.i2u, 1) = 1;
    at(hex.i2u, 2) = 2;
    // Hexahedra are family 2, but the counts are indexed from 0, hence entry 1.
    element_counts.solid[1] = 2;
    modeltest::parts_built({1});

    // Inside, on the shared face, excess 0.0005 and 0.003 in natural coordinates, far away.
    const double px[5] = {0.5, 1.0, 2.00025, 2.0015, 5.0};
    db_resize(ip_pdomain_coord, 0, 40);
    db_resize(ip_pdomain_velo, 0, 40);
    db_resize(ip_pdomain_leak, 0, 5);
    for (int a = 0; a < 5; ++a) {
        float* c = ptr(ip_pdomain_coord) + 8 * a;
        c[0] = static_cast<float>(px[a]);
        c[1] = c[2] = 0.25f;
    }
    // The second element spans x from 1 to 2, so its natural coordinate is 2x - 3. The particle at
    // 2.00025 gives 1.0005 and is still taken as inside; the one at 2.0015 gives 1.003 and is
    // dropped, so the tolerance lies between the two excesses.
    pdomain_part_velocity(1, 5, 1);
    const float* v = ptr(ip_pdomain_velo);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(at(ip_pdomain_leak, a + 1), 0) << a;
        EXPECT_FLOAT_EQ(v[8 * a], 1.0f) << a;
        // The third particle is slightly beyond x = 2, where the field ends. The margin of 1e-3
        // accepts the value at the face as well as one carried on to 2.00025.
        EXPECT_NEAR(v[8 * a + 1], std::min(px[a], 2.0), 1e-3)
            << a; // within the inverse map's reach
        EXPECT_EQ(v[8 * a + 2], 0.0f) << a;
    }
    EXPECT_EQ(at(ip_pdomain_leak, 4), 1);
    EXPECT_EQ(at(ip_pdomain_leak, 5), 1);
}

// Adds helpers that write domain, sub-domain and geometry records as input would leave them, and
// runs the set-up on them. Commands have to be added before check_and_fill, which reads them.
class PdomainSetupRun : public PdomainFixture {
  protected:
    static void domain(double total) {
        modeltest::add(kPdomainKeyword, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                       {total, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0});
    }
    static void subdomain(std::int32_t id, std::int32_t kind, std::int32_t material,
                          std::int32_t geometry = 0, double wanted = 0.0) {
        // A wanted count of 0 leaves the number open, as for the air in the test below. The
        // vector's length must agree with the reals declared for this keyword in SetUp.
        std::vector<double> r(kSubdomainReals, 0.0);
        r[0] = wanted;
        modeltest::add(kSubdomainKeyword, {id, kind, 0, material, geometry}, r,
                       std::string(80, ' '));
    }
    static void box_geometry(std::int32_t id, std::vector<double> corners) {
        std::vector<double> r(20, 0.0);
        // The corners go in from the sixth real on; a box uses six, lower corner first, and the
        // rest of the 20 stay 0.
        std::copy(corners.begin(), corners.end(), r.begin() + 5);
        modeltest::add(kGeometryKeyword, {id, 0, geo_kind::box, 0}, r, std::string(80, ' '));
    }
    static void check_and_fill() {
        PdomainSizes s;
        // The order matters: the first pass hands its sizes over in s, the arrays are given room
        // from them, and only then can the second pass and the fill write into those arrays.
        pdomain_input_check(1, s);
        pdomain_arrays_size(s);
        pdomain_input_check(2, s);
        pdomain_setup();
    }
    // Copies the full room of an array, so the snapshot outlives a later set-up that overwrites
    // it. Comparing bytes also tells -0 from +0 and lets equal NaN patterns match, which comparing
    // floats would not.
    template <Pool P> static std::vector<char> bytes(NamedArray<P> a) {
        const auto n = static_cast<std::size_t>(room(a)) * sizeof(pool_elem_t<P>);
        std::vector<char> v(n);
        std::memcpy(v.data(), ptr(a), n);
        return v;
    }
};

TEST_F(PdomainSetupRun, AirAroundAnExplosiveBoxFillsSlicesRecordsGroupsAndRepeats) {
    domain(2000.0);
    // "AIR" everywhere but in the later sub-domain's box, which holds 300 "C4" particles.
    subdomain(1, subdomain_kind::air, -2);
    // The id 3 differs from the record's position 2 on purpose of the checks below: a lookup by
    // position instead of id would show.
    subdomain(3, subdomain_kind::explosive, -3, 1, 300.0);
    box_geometry(1, {0.2, 0.2, 0.2, 0.4, 0.4, 0.4});
    detonation(100, {0.3, 0.3, 0.3, 0.0});
    check_and_fill();

    const std::int32_t A = at(ip_pdomain_idata, 1), H = at(ip_pdomain_idata, 2);
    ASSERT_EQ(H, 300);
    // The 300 explosive particles do not come out of the 2000 asked for: with more than 1900 of
    // air, the two kinds hold over 2200 slots together.
    ASSERT_GT(A, 1900);
    // Records by kind: air first, then the explosive.
    const std::int32_t* rec = ptr(ip_pdomain_ipart);
    // Records are 10 words apart and begin with the sub-domain id, a code and the particle count.
    // The code is 1000 times the kind plus the material number without its sign: air with material
    // -2 gives 1002, the explosive with -3 gives 2003.
    EXPECT_EQ((std::vector<std::int32_t>{rec[0], rec[1], rec[2]}),
              (std::vector<std::int32_t>{1, 1002, A}));
    EXPECT_EQ((std::vector<std::int32_t>{rec[10], rec[11], rec[12]}),
              (std::vector<std::int32_t>{3, 2003, H}));

    std::int32_t air_used = 0, he_used = 0;
    for (std::int32_t a = 1; a <= A + H; ++a) {
        const float* x = ptr(ip_pdomain_coord) + 8 * (a - 1);
        const bool in_box = x[0] >= 0.2f && x[0] <= 0.4f && x[1] >= 0.2f && x[1] <= 0.4f &&
                            x[2] >= 0.2f && x[2] <= 0.4f;
        EXPECT_EQ(at(ip_pdomain_crad, a), -at(ip_pdomain_rad, a));
        EXPECT_EQ(at(ip_pdomain_tdeath, a), 1e20f);
        // Slots out of play still carry a radius and a death time, checked above, but their
        // position and type mean nothing for the fill. The counts after the loop make sure that
        // few slots are skipped here.
        if (at(ip_pdomain_leak, a) != 0) continue;
        if (a <= A) {
            ++air_used;
            EXPECT_FALSE(in_box) << a;
            EXPECT_EQ(at(ip_pdomain_type, a), 1);
            EXPECT_EQ(at(ip_pdomain_active, a), 1);
        } else {
            ++he_used;
            EXPECT_TRUE(in_box) << a;
            EXPECT_EQ(at(ip_pdomain_type, a), 2);
            EXPECT_LT(at(ip_pdomain_tdet, a), 1e19f) << a;
            EXPECT_GE(at(ip_pdomain_tdet, a), 0.0f) << a;
        }
    }
    EXPECT_GE(air_used, 0.98 * A * 0.99);
    EXPECT_GE(he_used, 0.95 * H);
    // C4: m0 = rho V / n over the sampled volume of the box.
    const double V = pdomain_entries.volume[1];
    EXPECT_NEAR(V, 0.008, 0.0004);
    EXPECT_FLOAT_EQ(at(ip_pdomain_mass, A + 1), static_cast<float>(1601.0 * V / H));
    EXPECT_LT(at(ip_pdomain_rdata, 47), 1e20f); // a particle time-step limit

    // *INITIAL_VELOCITY reaches the particles of a sub-domain by its id.
    keyword_record_sizes[kInitialVelocityKeyword - 1] = {5, 12, 160};
    std::vector<double> v(12, 0.0);
    v[0] = 1.0;
    modeltest::add(kInitialVelocityKeyword, {-7, 3, 0, 1, 0}, v, std::string(160, ' '));
    const auto air_velocity = bytes(ip_pdomain_velo);
    initial_velocity_input(2);
    for (std::int32_t a = A + 1; a <= A + H; ++a) {
        if (at(ip_pdomain_leak, a) != 0) continue;
        const float* pv = ptr(ip_pdomain_velo) + 8 * (a - 1);
        EXPECT_EQ((std::vector<float>{pv[0], pv[1], pv[2]}), (std::vector<float>{1, 0, 0})) << a;
    }
    // Air comes first in the arrays, so the first 8 A floats are its velocities. They must be
    // untouched, since the command names sub-domain 3 only.
    EXPECT_EQ(std::memcmp(ptr(ip_pdomain_velo), air_velocity.data(), 8 * sizeof(float) * A), 0);
    // Takes the velocity command out again before the set-up is repeated below.
    keyword_counts[kInitialVelocityKeyword - 1] = 0;

    // The same seed and input give the same particles, byte for byte.
    std::fill_n(ptr(ip_pdomain_velo), room(ip_pdomain_velo), 0.0f);
    std::fill_n(ptr(ip_pdomain_type), room(ip_pdomain_type), 0);
    pdomain_setup();
    const auto coord = bytes(ip_pdomain_coord), velo = bytes(ip_pdomain_velo),
               tdet = bytes(ip_pdomain_tdet);
    std::fill_n(ptr(ip_pdomain_type), room(ip_pdomain_type), 0);
    pdomain_setup();
    EXPECT_EQ(bytes(ip_pdomain_coord), coord);
    EXPECT_EQ(bytes(ip_pdomain_velo), velo);
    EXPECT_EQ(bytes(ip_pdomain_tdet), tdet);
}

} // namespace

// ---- whole runs --------------------------------------------------------------------------

namespace {

const std::string kDecks = TERVANE_TEST_DECKS;

// The value of the first echo line with the label after the block title.
double echo_value(const std::string& info, const std::string& block, const std::string& label) {
    // Both failed searches return -1, which no caller accepts, so a missing block or label fails
    // the test that asked for it.
    const std::size_t b = info.find(block);
    if (b == std::string::npos) return -1.0;
    const std::size_t p = info.find("\n" + label, b);
    if (p == std::string::npos) return -1.0;
    // p stands on the line break before the label. Labels are padded to 30 characters, so the
    // value field starts 31 further on, and callers must pass the label with its padding.
    return std::stod(info.substr(p + 1 + 30, 20));
}

TEST(PdomainSetupDeck, AirBoxIsFilledWithItsMassAndRuns) {
    DeckRun r;
    run_deck_text(r, tervane::testing::slurp(kDecks + "/particles/air_box.k"));
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    // 2000 asked for: the budget's N' = int(1.02 N) plus one slot.
    EXPECT_EQ(echo_value(info, "[ PARTICLE DOMAIN ]", "  Total number of particles   "), 2041.0)
        << info;
    EXPECT_NEAR(echo_value(info, "[ PARTICLE SUB-DOMAINS ]", "  Mass                        "),
                1.2 * 0.008, 0.03 * 1.2 * 0.008)
        << info;
    const double n = echo_value(info, "[ PARTICLE SUB-DOMAINS ]", "  Number of particles         ");
    // 0.98 x 2041 is 2000.18, so at least 2001 slots must be filled and at most 40 may stay empty.
    EXPECT_GE(n, 0.98 * 2041);
    EXPECT_LE(n, 2041);
}

TEST(PdomainSetupDeck, SphWaterCubeEchoesItsCountAndMass) {
    DeckRun r;
    run_deck_text(r, tervane::testing::slurp(kDecks + "/particles/sph_cube.k"));
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    const double n = echo_value(info, "[ PARTICLE SUB-DOMAINS ]", "  Number of particles         ");
    EXPECT_GE(n, 980.0) << info;
    EXPECT_LE(n, 1000.0) << info;
    EXPECT_NEAR(echo_value(info, "[ PARTICLE SUB-DOMAINS ]", "  Mass                        "), 1.0,
                0.03)
        << info;
}

// Common start of the decks below: a unit cube with 1000 particles and box 1 from 0.2 to 0.4. It
// has no *END, so each test appends its own commands and closes the deck itself.
const std::string kHead = "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-5\n*PARTICLE_DOMAIN\n0, 0, 1000\n"
                          "0, 0, 0, 1, 1, 1\n*GEOMETRY_BOX\n1\n0.2, 0.2, 0.2, 0.4, 0.4, 0.4\n";

TEST(PdomainSetupDeck, BadInputStopsWithItsMessage) {
    struct Case {
        const char* name;
        std::string rest;
        const char* text;
    };
    // The rows sit on or past a limit: gamma 1.0 shows that the limit itself is refused, and 0.8
    // is above 0.74. In the last row box 2, from 0.7 to 0.8, is clear of box 1 that holds the C4,
    // so the detonation finds nothing to light.
    const Case cases[] = {
        // Soil covers the whole domain: nothing is left for the air that wants 100 particles.
        {"empty free sub-domain",
         "*PARTICLE_AIR\n1, 100\nAIR\n*PARTICLE_SOIL\n2\nDRY, 2\n*GEOMETRY_BOX\n2\n"
         "-1, -1, -1, 2, 2, 2\n",
         " Failed to fill particles in specified geometry"},
        {"explosive gamma 1", "*PARTICLE_HE\n1\nUSER, 1\n1600, 4e9, 1.0, 0.3, 7000\n",
         " High explosive gamma must be larger than 1"},
        {"explosive co-volume", "*PARTICLE_HE\n1\nUSER, 1\n1600, 4e9, 1.3, 0.8, 7000\n",
         " High explosive co-volume must be smaller than 0.74"},
        {"time function with a geometry",
         "*PARTICLE_HE\n1\nC4, 1\n*FUNCTION\n7\n0.001\n*PARTICLE_DETONATION\n100\n"
         "0.3, 0.3, 0.3, fcn(7), 0, 0, 1\n",
         " Not possible to combine function with a geometry"},
        {"unknown deactivation curve", "*PARTICLE_AIR\n1\nAIR, 1, 0, 0, 0, 0, 0, -3\n",
         " Invalid function ID"},
        {"detonation geometry without particles",
         "*PARTICLE_HE\n1\nC4, 1\n*GEOMETRY_BOX\n2\n0.7, 0.7, 0.7, 0.8, 0.8, 0.8\n"
         "*PARTICLE_DETONATION\n100\n0.3, 0.3, 0.3, 0, 0, 0, 2\n",
         " No particles inside geometry"},
    };
    for (const Case& c : cases) {
        DeckRun r;
        run_deck_text(r, kHead + c.rest + "*END\n");
        // A numbered stop is an orderly end: exit code 1, with the message on standard output.
        EXPECT_EQ(r.res.exitCode, 1) << c.name;
        EXPECT_NE(r.res.out.find(c.text), std::string::npos) << c.name << "\n"
                                                             << r.res.out << r.res.err;
    }
}

TEST(PdomainSetupDeck, SoilGrainsAreWrittenAsComponentSpheres) {
    const std::string deck = kHead + "*PARTICLE_SOIL\n1\nDRY, 1, 0, 0, 0, 0, 50\n*END\n";
    DeckRun r;
    run_deck_text(r, deck);
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string grains = r.file("grains_1.k");
    // rfind with start 0 can match only at the beginning, so this asks that the file starts with
    // this text; the 50 is the last field of the soil command.
    EXPECT_EQ(grains.rfind("*PARAMETER_DEFAULT\nN =       50\nR = ", 0), 0u) << grains;
    EXPECT_NE(grains.find("*COMPONENT_SPHERE\n"), std::string::npos);
    EXPECT_EQ(grains.substr(grains.size() - 5), "*END\n");

    // A grain file that cannot be written is named.
    DeckRun b;
    // A directory already bearing the file's name makes opening it for writing fail, whatever
    // rights the test runs with.
    std::filesystem::create_directories(b.dir.path() / "out" / "grains_1.k");
    run_deck_text(b, deck);
    EXPECT_EQ(b.res.exitCode, 1);
    EXPECT_NE(b.res.out.find("grains_1.k cannot be written"), std::string::npos)
        << b.res.out << b.res.err;
}

} // namespace

namespace {

// In check mode the files of a stopped build stay: the title table of the sub-domain records.
TEST(PdomainSetupDeck, SubDomainTitleTableListsTheRecordsByKind) {
    DeckRun r;
    // Also creates the run's own directory if needed, which the copy below relies on. The program
    // is started directly here because the run needs an extra argument.
    std::filesystem::create_directories(r.dir.path() / "out");
    std::filesystem::copy_file(kDecks + "/particles/air_explosive_titles.k",
                               r.dir.path() / "deck.k");
    r.res = tervane::testing::run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out", "m=255"},
                                          r.dir.str());
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string table = r.file("particle_sub_domain.out");
    // The title column is 102 characters wide: 48 blanks, the word and 49 blanks in the header, or
    // "%" style rows with a 100-character title field. Ids are right-aligned in 10 characters, and
    // a record without a title, id 7, prints blanks.
    const std::string rule = "#" + std::string(102, '-') + "|--------|\n";
    const std::string rows = rule + "#" + std::string(48, ' ') + "title" + std::string(49, ' ') +
                             "|   id   |\n" + rule + "#%" +
                             tervane::text::field("Outer air (5)", 100) + "         5\n#%" +
                             std::string(100, ' ') + "         7\n#\n";
    // The column header and the data lines of the run follow the table.
    EXPECT_NE(table.find(rows + "#. Time"), std::string::npos) << table;
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ PARTICLE DETONATION ]"), std::string::npos);
    EXPECT_EQ(echo_value(info, "[ PARTICLE DETONATION ]", "  Point ID                    "), 100.0);
}

} // namespace
