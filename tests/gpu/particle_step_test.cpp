// The device particle step on a host device: grid sizing, hashing and cell tables, the
// collision search, the pair law, the velocity kernels, the coordinate update and whole steps.
#include "core/smp.hpp"
#include "gpu/device_sort.hpp"
#include "gpu/particle_step.hpp"
#include "support/host_devices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace tervane;
using namespace tervane::gpu;

// Builds a cubic domain from 0 to box_edge with every wall closed. The four counts fix the index
// order the tests rely on: air first, then he, soil and sph. The radius matters beyond the
// particles themselves, because a grid for discrete particles takes cells of at least twice that
// size.
ParticleGridSetup setup_of(std::uint64_t air, std::uint64_t he, std::uint64_t soil,
                           std::uint64_t sph, float radius, float box_edge) {
    ParticleGridSetup s;
    s.air_count = air, s.he_count = he, s.soil_count = soil, s.sph_count = sph;
    s.largest_radius = radius;
    // This is the base cell limit. It applies as it stands to an air-only setup and comes out ten
    // times larger once he particles are present.
    s.max_cells_base = 1000000;
    for (int a = 0; a < 3; ++a) {
        s.domain_box[a] = 0.0f;
        s.domain_box[a + 3] = box_edge;
    }
    for (int& w : s.wall_flags)
        w = 1;
    return s;
}

// ---- grid sizing ----

TEST(ParticleGrid, CellCountsAreLimitedByCoarseningThenTheDecrementLoop) {
    struct Case {
        const char* what;
        double length[3], edge;
        std::uint64_t limit;
        std::uint32_t expected[3];
    };
    // Each row isolates one stage. A length of 0.5 over an edge of 1 floors to 0 and must still
    // give one cell. In the flat box 22 x 22 x 1 = 484 is over 450, and 21 x 21 x 1 = 441 is the
    // first size that fits. In the cube, a volume of 1e6 over 1000 cells gives a cell edge of 10,
    // so 10 per axis. With a zero edge, 64 / 64 gives an edge of 1 and 4 cells per axis.
    const Case cases[] = {
        {"edge shorter than a cell", {0.5, 10.0, 10.0}, 1.0, 1000, {1, 10, 10}},
        {"flat box: coarsened, then decremented", {100.0, 100.0, 0.001}, 0.01, 450, {21, 21, 1}},
        {"cube-root cells first", {100.0, 100.0, 100.0}, 1.0, 1000, {10, 10, 10}},
        {"zero edge takes the limit", {4.0, 4.0, 4.0}, 0.0, 64, {4, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t n[3];
        particle_grid_counts(c.length, c.edge, c.limit, n);
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(n[a], c.expected[a]);
    }
    // Ties all drop at once: one round takes 10 x 10 x 5 to 405 cells.
    std::uint32_t n[3] = {10, 10, 5};
    // The limit itself is an allowed size, so dropping only one axis would stop at 9 x 10 x 5 =
    // 450. The expected 9, 9, 5 therefore proves that both tied axes go down in the same round.
    particle_grid_decrement(n, 450);
    EXPECT_EQ(n[0], 9u);
    EXPECT_EQ(n[1], 9u);
    EXPECT_EQ(n[2], 5u);
}

// Compares one box under different mixes of kinds. Sph alone may use fine cells of the smoothing
// length, while a single gas particle forces cells of a full particle diameter. Gas alone leaves
// the box at the size of the domain.
TEST(ParticleGrid, CellEdgeFollowsTheKindsPresentAndTheBoxIsWidenedForSolids) {
    ParticleGridSetup sph = setup_of(0, 0, 0, 10, 1.0f, 9.0f);
    sph.largest_smoothing_length = 0.3f;
    ParticleGrid only_sph(sph);
    // Widened by max(r, h / 2) = 1 on every side: 11 long, cells of at least h.
    EXPECT_FLOAT_EQ(only_sph.current().hash_min.x, -1.0f);
    EXPECT_EQ(only_sph.current().grid_dims[0], 36u); // floor(11 / 0.3)
    ParticleGridSetup mixed = sph;
    mixed.air_count = 1;
    ParticleGrid with_gas(mixed);
    // Here 2 r = 2 exceeds h = 0.3, and 11 / 2 = 5.5 floors to 5.
    EXPECT_EQ(with_gas.current().grid_dims[0], 5u); // floor(11 / max(2 r, h))
    ParticleGrid gas(setup_of(5, 0, 0, 0, 0.5f, 9.0f));
    EXPECT_FLOAT_EQ(gas.current().hash_min.x, 0.0f);
    EXPECT_EQ(gas.current().grid_dims[2], 9u);
    // The end indices are running sums over the kinds, so with 5 air and no he particles the he
    // range is empty and ends at 5 as well.
    EXPECT_EQ(gas.current().he_end, 5u);
    EXPECT_EQ(gas.maxCells(), 1000000u);
    ParticleGrid he(setup_of(5, 5, 0, 0, 0.5f, 9.0f));
    EXPECT_EQ(he.maxCells(), 10000000u);
}

// The dynamic grid fits the hash box to the active particles. The steps below go through each
// condition that ends this, and check which box the sort of that same call still gets.
TEST(ParticleGrid, DynamicGridSwitchesOffForGood) {
    std::vector<Float4> pos(4, Float4{4.0f, 4.0f, 4.0f, 0.1f});
    pos[1] = {5.0f, 5.0f, 5.0f, 0.1f};
    std::vector<std::uint32_t> inactive(4, 0u);
    ParticleGrid g(setup_of(4, 0, 0, 0, 0.25f, 10.0f));
    // The cloud runs from 4 to 5 on each axis. Cells of 2 r = 0.5 then give 2 per axis, against 20
    // for the whole domain.
    g.updateDynamicGrid(inactive.data(), pos.data(), 4);
    EXPECT_TRUE(g.dynamicGrid());
    EXPECT_FLOAT_EQ(g.current().hash_min.x, 4.0f);
    EXPECT_EQ(g.current().grid_dims[0], 2u);

    // An active particle outside the domain: off, and the domain grid for this sort.
    pos[2] = {11.0f, 5.0f, 5.0f, 0.1f};
    g.updateDynamicGrid(inactive.data(), pos.data(), 4);
    EXPECT_FALSE(g.dynamicGrid());
    EXPECT_FLOAT_EQ(g.current().hash_max.x, 10.0f);
    // Back inside, the grid stays that of the domain.
    pos[2] = pos[0];
    // The cloud would fit a small box again, but hash_min is 0 and not 4, so the switch is not
    // turned back on by later good positions.
    g.updateDynamicGrid(inactive.data(), pos.data(), 4);
    EXPECT_FLOAT_EQ(g.current().hash_min.x, 0.0f);

    // A cloud beyond 0.6 of the domain volume keeps its grid once, then the switch is off.
    ParticleGrid wide(setup_of(4, 0, 0, 0, 0.25f, 10.0f));
    // The initializer list is complete before the vector is assigned, so both pos[0] entries still
    // read the old (4, 4, 4). That point lies inside the cloud and leaves its bounds alone. The
    // cloud is 9 long per axis, so it fills 729 of 1000, or 0.729 of the domain.
    pos = {{0.5f, 0.5f, 0.5f, 0.1f}, {9.5f, 9.5f, 9.5f, 0.1f}, pos[0], pos[0]};
    wide.updateDynamicGrid(inactive.data(), pos.data(), 4);
    EXPECT_FALSE(wide.dynamicGrid());
    EXPECT_FLOAT_EQ(wide.current().hash_min.x, 0.5f);
    // Without active particles the switch goes off too.
    ParticleGrid none(setup_of(4, 0, 0, 0, 0.25f, 10.0f));
    // A nonzero flag marks a particle as out, so this leaves no position from which bounds could
    // be formed.
    std::vector<std::uint32_t> all_out(4, 1u);
    none.updateDynamicGrid(all_out.data(), pos.data(), 4);
    EXPECT_FALSE(none.dynamicGrid());
}

// The limit of 30 holds separately for the sph sub parts and for the sub parts. Each failing setup
// therefore starts from the accepted one and lengthens a single list, so that only the intended
// check can fire.
TEST(ParticleGrid, ThirtySubPartsFitAndThirtyOneStop) {
    ParticleGridSetup s = setup_of(30, 0, 0, 30, 0.1f, 1.0f);
    s.sph_sub_parts.resize(30);
    s.sub_part_sizes.assign(30, 2);
    s.collision_groups.assign(30, 1);
    ParticleGrid ok(s);
    // The ends accumulate the part sizes: 30 parts of 2 particles end at 60.
    EXPECT_EQ(ok.current().sub_part_end[29], 60u);
    EXPECT_EQ(ok.current().sph_sub_part_count, 30u);
    ParticleGridSetup sph = s;
    sph.sph_sub_parts.resize(31);
    // The constructor ends the process with code 1 instead of throwing, so it has to run inside a
    // death test. The text is matched against what the child writes to stderr.
    EXPECT_EXIT(ParticleGrid{sph}, ::testing::ExitedWithCode(1),
                " Number of SPH sub parts exceeds the GPU limit.");
    ParticleGridSetup parts = s;
    parts.sub_part_sizes.resize(31, 1);
    EXPECT_EXIT(ParticleGrid{parts}, ::testing::ExitedWithCode(1),
                " Number of sub parts exceeds the GPU limit.");
}

// ---- hashing ----

struct Hashed {
    // The start and end tables are indexed by cell key, while hash and index have one entry per
    // particle.
    std::vector<std::uint32_t> hash, index, start, end;
};

// Runs the passes in the order they depend on: hash, sort by key, then cell ranges, which can only
// be read off sorted keys. The sort may use h.hash as one of its two key buffers, so hash[i] is
// certain to belong to particle i only when n = 1.
Hashed grid_hash(const std::vector<Float4>& pos, const std::vector<std::uint32_t>& tags,
                 const HashCriterion& c) {
    // The unit box has 4 x 4 x 4 cells of edge 0.25, and a key is x + 4 y + 16 z. Keys 0 to 63 are
    // cells and 65 collects the excluded particles, which is why the tables below need 66 entries.
    const GridBox g{{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.25f, 0.25f, 0.25f}, {4, 4, 4}};
    const auto n = static_cast<std::uint32_t>(pos.size());
    Hashed h{std::vector<std::uint32_t>(n), std::vector<std::uint32_t>(n),
             std::vector<std::uint32_t>(66, 0u), std::vector<std::uint32_t>(66, 0u)};
    launch_grid_calculate_hash(h.hash.data(), h.index.data(), pos.data(), tags.data(), g, c, n);
    std::vector<std::uint32_t> k2(n), v2(n);
    DeviceDoubleBuffer<unsigned> keys(h.hash.data(), k2.data()), values(h.index.data(), v2.data());
    CubStorage storage;
    radix_sort_pairs(keys, values, storage, static_cast<std::int32_t>(n), nullptr);
    // current() names whichever of the two buffers holds the sorted keys, so neither h.hash nor k2
    // may be assumed here.
    launch_grid_find_cell_start(h.start.data(), h.end.data(), keys.current(), n);
    return h;
}

TEST(GridHash, FacesNansSelectionAndCellRanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {2.0f, 0.5f, nan};
    struct Case {
        const char* what;
        Float4 p;
        HashCriterion c;
        std::uint32_t tag, expected;
    };
    HashCriterion plain;
    HashCriterion odd_kind;
    odd_kind.kind = 9; // runs as kind 0: values (null) are not read
    // Selects particles by a value compared with the threshold 1. With particle index 0 the entry
    // read is values[offset], so offsets 0, 1 and 2 pick 2.0, 0.5 and NaN. A NaN compares false
    // with everything and so fails the test.
    auto above = [&](std::uint32_t offset) {
        HashCriterion c;
        c.values = values, c.kind = 1, c.stride = 1, c.offset = offset, c.threshold = 1.0f;
        return c;
    };
    // For the upper face, 1.0 / 0.25 = 4 wraps to 0 on x and 0.6 / 0.25 = 2.4 gives row 2, so the
    // key is 0 + 2 x 4 = 8. The point (0.3, 0.3, 0.3) lies in cell (1, 1, 1), so its key is 1 + 4
    // + 16 = 21.
    const Case cases[] = {
        {"upper face wraps to cell 0", {1.0f, 0.6f, 0.0f, 0.0f}, plain, 0, 8},
        {"lower corner", {0.0f, 0.0f, 0.0f, 0.0f}, plain, 0, 0},
        {"outside the box", {1.01f, 0.0f, 0.0f, 0.0f}, plain, 0, 65},
        {"NaN coordinate excluded", {nan, 0.3f, 0.3f, 0.0f}, plain, 0, 65},
        {"other tag", {0.3f, 0.3f, 0.3f, 0.0f}, plain, 1, 65},
        {"unknown kind as kind 0", {0.3f, 0.3f, 0.3f, 0.0f}, odd_kind, 0, 21},
        {"value above threshold", {0.3f, 0.3f, 0.3f, 0.0f}, above(0), 0, 21},
        {"value below threshold", {0.3f, 0.3f, 0.3f, 0.0f}, above(1), 0, 65},
        {"NaN value never passes", {0.3f, 0.3f, 0.3f, 0.0f}, above(2), 0, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One point per call (its value at index 0 of the selection), so n = 1 each time.
        std::vector<Float4> pos{c.p};
        const HashCriterion crit = c.c;
        const Hashed h = grid_hash(pos, {c.tag}, crit);
        EXPECT_EQ(h.hash[0], c.expected);
        // The lone particle forms the range [0, 1) under its key, and this holds for the excluded
        // key 65 too.
        EXPECT_EQ(h.start[c.expected], 0u);
        EXPECT_EQ(h.end[c.expected], 1u);
    }
}

TEST(GridHash, AllExcludedGiveOneRunBehindTheCells) {
    std::vector<Float4> pos(5, Float4{0.3f, 0.3f, 0.3f, 0.0f});
    // Tag 7 differs from the tag 0 that a default criterion selects, so all five points get key
    // 65.
    const Hashed h = grid_hash(pos, std::vector<std::uint32_t>(5, 7u), HashCriterion{});
    EXPECT_EQ(h.start[65], 0u);
    EXPECT_EQ(h.end[65], 5u);
    // Neither bound can be negative, so a zero sum means both are 0, which is how an empty cell
    // reads here.
    for (std::uint32_t c = 0; c < 65; ++c)
        ASSERT_EQ(h.start[c] + h.end[c], 0u) << c;
    // Three in a cell and two in another: stable order and half-open ranges.
    pos[1] = pos[3] = {0.9f, 0.9f, 0.9f, 0.0f};
    const Hashed m = grid_hash(pos, std::vector<std::uint32_t>(5, 0u), HashCriterion{});
    // Points at 0.9 lie in cell (3, 3, 3) with key 3 + 12 + 48 = 63. Three entries of key 21 come
    // first, then two of key 63, so one range ends where the next begins.
    EXPECT_EQ(m.start[21], 0u);
    EXPECT_EQ(m.end[21], 3u);
    EXPECT_EQ(m.start[63], 3u);
    EXPECT_EQ(m.end[63], 5u);
}

// ---- a small domain on the device step ----

struct Domain {
    ParticleParams P{};
    ParticleStepArrays a;
    Domain(std::uint64_t air, std::uint64_t he, std::uint64_t soil, float radius, float edge,
           std::uint64_t max_contacts = 8) {
        // The radius passed here is the largest one allowed for and sets the cell edge to 2 r.
        // Particles placed later may be smaller, as the gas in the search tests is.
        ParticleGridSetup s = setup_of(air, he, soil, 0, radius, edge);
        s.soil_uniform = true;
        s.soil_values[0] = 1.0e4f; // kn, mu, c, overlap limit
        s.soil_values[1] = 0.5f;
        s.soil_values[2] = 0.1f;
        s.soil_values[3] = 1.0f;
        ParticleGrid g(s);
        // The grid object lives only in this constructor. The tests go on with the copy of its
        // parameters in P.
        P = g.current();
        a.resize(air + he + soil, soil, max_contacts, 1u << 20);
        std::fill(a.mass.begin(), a.mass.end(), 1.0f);
    }
    // The fourth component of a position is the radius and that of a velocity is the mass. The
    // mass is stored a second time in its own array, so writing vel directly would let the two
    // disagree.
    void set(std::size_t i, Float4 p, Float4 v) {
        a.pos[i] = p;
        a.vel[i] = v;
        a.mass[i] = v.w;
    }
    // The search reads the sorted records and cell tables, so the neighbour grid has to be rebuilt
    // first for the current positions. It also returns the sorted index list that leads back to
    // the particles.
    void search(float dt) {
        ParticleStepSettings s;
        s.dt = s.dt2 = dt;
        const std::uint32_t* sorted = particle_neighbour_grid(a, P);
        particle_collision_search(a, P, sorted, s);
    }
};

// Checks the keys of a real domain: 4 x 4 x 4 cells, with key 65 for the particle that is switched
// off. A particle outside the box is not excluded here but lands in some cell.
TEST(ParticleHash, InactiveAndOutsideParticlesAndNullOutputs) {
    Domain d(3, 0, 0, 0.5f, 4.0f); // cells of edge 1, 4 per axis
    d.set(0, {0.5f, 0.5f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f, 1.0f});
    d.set(1, {-0.1f, 0.5f, 0.5f, 0.5f}, {2.0f, 0.0f, 0.0f, 1.0f});
    d.set(2, {2.5f, 2.5f, 2.5f, 0.5f}, {3.0f, 0.0f, 0.0f, 1.0f});
    d.a.inactive[2] = 1;
    particle_neighbour_grid(d.a, d.P);
    // Below the box: floor(-0.1) = -1 taken as unsigned lands in the last cell of the axis.
    EXPECT_EQ(d.a.hash[0], 0u);
    // The index -1 masked to 4 cells is 3, so the particle at x = -0.1 shares key 3 with the cell
    // at the far end of the axis.
    EXPECT_EQ(d.a.hash[1], 3u);
    EXPECT_EQ(d.a.hash[2], 65u);
    // The inactive particle sorts behind all cells and takes slot 2 alone, the range [2, 3).
    EXPECT_EQ(d.a.cell_start[65], 2u);
    EXPECT_EQ(d.a.cell_end[65], 3u);
    EXPECT_FLOAT_EQ(d.a.sorted_vel[2].x, 3.0f); // an inactive particle's records are copied
    // Without a velocity output only the positions and tables are filled.
    std::vector<std::uint32_t> start(66, 0u), end(66, 0u);
    std::vector<Float4> sorted_pos(3), sorted_vel(3, Float4{9.0f, 9.0f, 9.0f, 9.0f});
    // These are the sorted keys and particle indices that the grid pass above would hand on,
    // written out so that one body can be called slot by slot.
    const std::uint32_t sh[3] = {0, 3, 65}, si[3] = {0, 1, 2};
    for (std::uint64_t s = 0; s < 3; ++s)
        reorder_body(s, start.data(), end.data(), sorted_pos.data(), nullptr, sh, si,
                     d.a.pos.data(), d.a.vel.data(), 3);
    EXPECT_FLOAT_EQ(sorted_vel[1].x, 9.0f);
    EXPECT_FLOAT_EQ(sorted_pos[1].x, -0.1f);
    // Key 3 occupies slot 1 only, so its range ends at 2.
    EXPECT_EQ(end[3], 2u);
}

// Places a few particles by hand and checks which partner particle 0 gets. Air particles take the
// first indices and soil the ones after them, so the position lists must keep that order.
TEST(CollisionSearch, PartnersAndContacts) {
    struct Case {
        const char* what;
        std::uint64_t air, soil;
        std::vector<Float4> pos, vel;
        float dt;
        std::int32_t partner0; // partner of particle 0 (-1 none)
    };
    const float m = 1.0f;
    // In the first two rows a gas radius taken as 0.3 and a soil radius of 1 make contact at 1.3,
    // between the distances 1.25 and 1.35. At speed 1 the remaining gap of 0.05 takes far longer
    // than dt = 1e-3. In the two rows about contact time, the gap is 0.5 - 0.2 = 0.3 and the
    // closing speed 1, so contact comes at 0.3, between dt = 0.2 and dt = 0.4. In the last row dt
    // = 3 is long enough to reach contact, so only the cell search keeps the pair apart.
    const std::vector<Case> cases = {
        {"gas radius 0.1 meets soil radius 1 as 0.3: 1.25 apart",
         1,
         1,
         {{3, 3, 3, 0.1f}, {4.25f, 3, 3, 1}},
         {{1, 0, 0, m}, {0, 0, 0, m}},
         1e-3f,
         1},
        {"gas radius 0.1 meets soil radius 1 as 0.3: 1.35 apart",
         1,
         1,
         {{3, 3, 3, 0.1f}, {4.35f, 3, 3, 1}},
         {{1, 0, 0, m}, {0, 0, 0, m}},
         1e-3f,
         -1},
        {"overlapping gas pair beats a later contact",
         3,
         0,
         {{3, 3, 3, 0.1f}, {3.15f, 3, 3, 0.1f}, {2.7f, 3, 3, 0.1f}},
         {{0, 0, 0, m}, {-1, 0, 0, m}, {10, 0, 0, m}},
         1.0f,
         1},
        {"a different-kind overlap beats the gas overlap",
         2,
         1,
         {{3, 3, 3, 0.1f}, {3.15f, 3, 3, 0.1f}, {2.0f, 3, 3, 1}},
         {{0, 0, 0, m}, {-1, 0, 0, m}, {1, 0, 0, m}},
         1.0f,
         2},
        {"moving apart while overlapping",
         2,
         0,
         {{3, 3, 3, 0.1f}, {3.15f, 3, 3, 0.1f}},
         {{0, 0, 0, m}, {1, 0, 0, m}},
         1.0f,
         -1},
        {"contact time beyond dt",
         2,
         0,
         {{3, 3, 3, 0.1f}, {3.5f, 3, 3, 0.1f}},
         {{0, 0, 0, m}, {-1, 0, 0, m}},
         0.2f,
         -1},
        {"contact time within dt",
         2,
         0,
         {{3, 3, 3, 0.1f}, {3.5f, 3, 3, 0.1f}},
         {{0, 0, 0, m}, {-1, 0, 0, m}},
         0.4f,
         1},
        {"boundary cell searches inside the grid only",
         2,
         0,
         {{0.05f, 0.05f, 0.05f, 0.1f}, {5.95f, 0.05f, 0.05f, 0.1f}},
         {{1, 0, 0, m}, {-1, 0, 0, m}},
         3.0f,
         -1}, // would meet at t = 2.84 across a wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With soil the largest radius is 1, giving cells of edge 2, which covers the 1.3 reach of
        // a gas and soil pair within neighbouring cells.
        Domain d(c.air, 0, c.soil, c.soil > 0 ? 1.0f : 0.5f, 6.0f); // cells of 2 or 1
        for (std::size_t i = 0; i < c.pos.size(); ++i)
            d.set(i, c.pos[i], c.vel[i]);
        d.search(c.dt);
        EXPECT_EQ(d.a.partner[0], c.partner0);
    }
}

// Runs the same three grains without and with an air particle, which covers the soil and the mixed
// variant. The grains start at index 1 in the mixed case, and the contact list holds these overall
// particle indices.
TEST(CollisionSearch, SoilContactListsAndNoSearchWithoutSlots) {
    for (const std::uint64_t air : {0u, 1u}) {
        Domain d(air, 0, 3, 0.5f, 6.0f, 4);
        const std::size_t s0 = air;
        d.set(s0, {3.0f, 3.0f, 3.0f, 0.5f}, {0, 0, 0, 1});
        d.set(s0 + 1, {3.9f, 3.0f, 3.0f, 0.5f}, {0, 0, 0, 1});
        d.set(s0 + 2, {3.0f, 4.2f, 3.0f, 0.5f}, {0, 0, 0, 1});
        // The air particle is 0.5 from the first grain and moves towards it. It takes that grain
        // as its partner but must not use up one of the grain's contact slots.
        if (air == 1) d.set(0, {2.5f, 3.0f, 3.0f, 0.1f}, {5, 0, 0, 1});
        d.search(1e-3f);
        const std::uint64_t n = d.a.n;
        EXPECT_EQ(d.a.contacts[s0], static_cast<std::int32_t>(s0 + 1));
        // Slot k of particle i is at k * n + i, so this is the second slot of the first grain. A
        // free slot holds -1.
        EXPECT_EQ(d.a.contacts[n + s0], -1); // 1.2 apart is no contact
        if (air == 1) {
            EXPECT_EQ(d.a.partner[0], 1);
        }
    }
    // With max_contacts 0 nothing is searched, in the gas, soil and mixed variants.
    for (const auto& [air, soil] : {std::pair<int, int>{2, 0}, {0, 2}, {1, 1}}) {
        Domain d(air, 0, soil, 0.5f, 6.0f, 0);
        // The two particles overlap and close in on each other, so with slots available they would
        // qualify. The absence of results comes from max_contacts alone.
        d.set(0, {3.0f, 3.0f, 3.0f, 0.5f}, {1, 0, 0, 1});
        d.set(1, {3.5f, 3.0f, 3.0f, 0.5f}, {-1, 0, 0, 1});
        d.search(1.0f);
        EXPECT_EQ(d.a.partner[0], -1);
        EXPECT_EQ(d.a.partner[1], -1);
        EXPECT_EQ(d.a.contacts[0], -1);
    }
}

TEST(CollisionSearch, AFullContactListStopsTheRun) {
    // The whole domain is built inside the statement, so only the child process runs the search
    // and stops. The grains are 0.1 or 0.2 apart with a radius sum of 1, so each one has two
    // contacts for a single slot. The parentheses of the message are escaped because it is matched
    // as a pattern.
    EXPECT_EXIT(
        {
            Domain d(0, 0, 3, 0.5f, 6.0f, 1);
            for (std::size_t i = 0; i < 3; ++i)
                d.set(i, {3.0f + 0.1f * static_cast<float>(i), 3.0f, 3.0f, 0.5f}, {0, 0, 0, 1});
            d.search(1e-3f);
        },
        ::testing::ExitedWithCode(1),
        "the contact list of particle 1 is full \\(max_contacts 1\\)");
}

// ---- pair law and velocity kernels ----

TEST(PairCollisionLaw, ImpulseCases) {
    struct Case {
        const char* what;
        float k, vy; // energy ratio of both, transverse speed
        float e;     // internal energy of both
        bool applied;
        float w_new_x, w_new_y, e_new;
        float gx; // impulse force times dt
    };
    // In the second row each side starts with a kinetic energy of (1 + 4) / 2 = 2.5, together 5.
    // Afterwards the normal motion is gone and each keeps 2 of kinetic and 0.5 of internal energy,
    // again 5 together.
    const Case cases[] = {
        // E = 0: J = -s reverses the normal relative velocity.
        {"E = 0", 0.0f, 0.0f, 0.0f, true, -1.0f, 0.0f, 0.0f, 2.0f},
        // D < 0: the vertex impulse -s / 2 and the missing energy Q = mu D / 2 = -1.5.
        {"D < 0", 1.0f, 2.0f, 0.0f, true, 0.0f, 2.0f, 0.5f, 1.0f},
    };
    const float u[3] = {0.0f, 0.0f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairSide a, b;
        a.p = {0.0f, 0.0f, 0.0f, 0.1f};
        a.v = {1.0f, c.vy, 0.0f, 1.0f};
        b.p = {0.15f, 0.0f, 0.0f, 0.1f};
        b.v = {-1.0f, -c.vy, 0.0f, 1.0f};
        a.k = b.k = c.k;
        a.e = b.e = c.e;
        a.gas = b.gas = true;
        // The vector u is the frame velocity, zero here, so w_new can be compared directly with a
        // velocity. The last argument is the time step.
        const PairResult r = pair_collision_law(a, b, false, u, 0.5f);
        ASSERT_EQ(r.applied, c.applied);
        EXPECT_FLOAT_EQ(r.w_new[0], c.w_new_x);
        EXPECT_FLOAT_EQ(r.w_new[1], c.w_new_y);
        EXPECT_FLOAT_EQ(r.e_new, c.e_new);
        // The law returns a force, so it is multiplied by the same dt of 0.5 to get the impulse.
        // For E = 0 that impulse is 2, which takes side a from +1 to -1.
        EXPECT_FLOAT_EQ(r.g[0] * 0.5f, c.gx);
    }
    // Coincident contact points give no direction: no collision.
    PairSide a, b;
    // Only the positions coincide. The velocities still close in, so the missing direction is what
    // rejects the pair.
    a.p = b.p = {1.0f, 1.0f, 1.0f, 0.1f};
    a.v = {1.0f, 0.0f, 0.0f, 1.0f};
    b.v = {-1.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_FALSE(pair_collision_law(a, b, false, u, 1.0f).applied);
    // Separating with E >= 0: J > 0, nothing changes.
    b.p = {0.15f, 1.0f, 1.0f, 0.1f};
    a.p.x = 0.0f;
    b.v.x = 1.0f, a.v.x = -1.0f;
    a.k = b.k = 1.0f;
    EXPECT_FALSE(pair_collision_law(a, b, false, u, 1.0f).applied);
}

// Air particle 0, explosive particle 1, a far soil grain 2 (so the mixed kernel runs with
// its afterburn), colliding head on; the explosive releases rate x min(A, a_air / a_he).
struct AfterburnPair {
    Domain d{1, 1, 1, 0.1f, 6.0f};
    VelInputs in{};
    explicit AfterburnPair(float rate) {
        d.set(0, {3.0f, 3.0f, 3.0f, 0.1f}, {1.0f, 0.0f, 0.0f, 1.0f});
        d.set(1, {3.15f, 3.0f, 3.0f, 0.1f}, {-1.0f, 0.0f, 0.0f, 1.0f});
        d.set(2, {0.5f, 0.5f, 0.5f, 0.1f}, {0.0f, 0.0f, 0.0f, 1.0f});
        ParticleStepArrays& a = d.a;
        // The partners are entered by hand and name each other, which the kernels require before
        // they treat two particles as a colliding pair.
        a.partner = {1, 0, -1};
        a.energy_ratio = {1.0f, 1.0f, 0.0f};
        a.internal_in = {0.0f, 1.0f, 0.0f};
        a.afterburn_energy = {0.0f, 1.0f, 0.0f};
        a.air_ratio = {0.5f, 1.0f, 0.0f};
        a.afterburn_rate = {0.0f, rate, 0.0f};
        a.afterburn_threshold = {0.0f, 0.5f, 0.0f};
        a.pos_out = a.pos;
        a.vel_out = a.vel;
        // The addresses are taken after all the vector assignments above, since assigning a vector
        // may move its storage.
        in.va = {a.mix_collided.data(), a.inactive.data(), a.collided.data(), a.contacts.data(),
                 a.partner.data(),      a.mass.data(),     a.pos_out.data(),  a.vel_out.data(),
                 a.force.data(),        a.flow_vel.data()};
        in.ga = {a.afterburn_energy.data(), a.air_ratio.data(), a.afterburn_rate.data(),
                 a.afterburn_threshold.data()};
        in.ea.internal_in = a.internal_in.data();
        in.ea.internal_out = a.internal_out.data();
        in.ea.gas_kinetic = a.gas_kinetic.data();
        in.ea.energy_ratio = a.energy_ratio.data();
        in.ea.solid_kinetic = a.solid_kinetic.data();
        in.ea.elastic_energy = a.elastic_energy.data();
        in.ea.damping_energy = a.damping_energy.data();
        in.ea.friction_energy = a.friction_energy.data();
        in.pos = a.pos.data();
        in.vel = a.vel.data();
        in.dt = in.dt2 = 1e-3f;
        in.afterburn = 1;
        in.max_contacts = a.max_contacts;
        in.n = 3;
    }
};

// Only the body of particle 1 is run. The drop in air_ratio[0] thus shows that the explosive side
// also writes the entry of its air partner.
TEST(VelocityKernels, AfterburnIsClampedInBothKernels) {
    for (const bool mixed : {true, false}) {
        for (const float rate : {0.5f, 5.0f}) {
            SCOPED_TRACE(::testing::Message()
                         << (mixed ? "vel_mix" : "vel_gas") << " rate " << rate);
            AfterburnPair t(rate);
            if (mixed) {
                // The second template argument selects the uniform soil values in the parameter
                // block, so the per-grain soil arrays can stay null.
                vel_mix_body<3, true>(1, t.in, t.d.P);
                EXPECT_EQ(t.d.a.mix_collided[1], 1u);
            } else {
                vel_gas_body(1, t.in, t.d.P);
            }
            // Rate 0.5 gives X = 0.25: the afterburn energy falls to 0.75, the air ratio to 0.25,
            // and the internal energy becomes 0.75. Rate 5 gives X = 2.5, more than is left of
            // either stock, so both stop at 0 instead of going negative.
            const float X = rate * 0.5f; // min(A = 1, 0.5 / 1)
            EXPECT_EQ(t.d.a.collided[1], 1u);
            EXPECT_FLOAT_EQ(t.d.a.afterburn_energy[1], std::fmax(1.0f - X, 0.0f));
            EXPECT_FLOAT_EQ(t.d.a.air_ratio[0], std::fmax(0.5f - X, 0.0f));
            // E = 0 here: the velocities swap, e' = k m |w'|^2 / 2 = 0.5 plus what burnt.
            EXPECT_FLOAT_EQ(t.d.a.vel_out[1].x, 1.0f);
            EXPECT_FLOAT_EQ(t.d.a.internal_out[1], 0.5f + X);
        }
    }
    // Below its threshold the explosive releases nothing.
    AfterburnPair cold(0.5f);
    cold.d.a.afterburn_threshold[1] = 2.0f;
    vel_gas_body(1, cold.in, cold.d.P);
    EXPECT_FLOAT_EQ(cold.d.a.afterburn_energy[1], 1.0f);
    // A partner that does not point back: no collision for either.
    AfterburnPair lone(0.5f);
    // Particle 1 still names particle 0, but particle 0 names nobody. Requiring both directions
    // keeps one side from taking an impulse that the other never receives.
    lone.d.a.partner[0] = -1;
    vel_gas_body(1, lone.in, lone.d.P);
    EXPECT_EQ(lone.d.a.collided[1], 0u);
}

// Evaluates the contact force on grain 0 only, with the contact entered by hand. This makes it
// possible to list a pair that does not overlap, which separates the damping from the spring.
TEST(VelocityKernels, SoilContactLaw) {
    struct Case {
        const char* what;
        float gap;     // distance minus the radius sum
        float mu;      // friction coefficient
        bool uniform;  // values from the block, SoilArrays left null
        bool pushes;   // normal force on grain 0 away from grain 1
        bool friction; // friction energy booked
    };
    const Case cases[] = {
        {"overlap with friction", -0.01f, 0.5f, false, true, true},
        {"overlap without friction", -0.01f, 0.0f, false, true, false},
        {"apart: damping only", 0.01f, 0.5f, false, false, false},
        {"uniform values", -0.01f, 0.5f, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Domain d(0, 0, 2, 0.5f, 6.0f, 4);
        ParticleStepArrays& a = d.a;
        d.set(0, {3.0f, 3.0f, 3.0f, 0.5f}, {0.0f, 0.0f, 0.0f, 1.0f});
        // The radius sum is 1, so the distance is 1 + gap. Grain 1 approaches along -x and slides
        // along +y, which gives both a normal and a tangential relative velocity.
        d.set(1, {4.0f + c.gap, 3.0f, 3.0f, 0.5f}, {-1.0f, 1.0f, 0.0f, 1.0f});
        a.contacts[0] = 1;
        for (std::size_t k = 0; k < 2; ++k) {
            // The per-grain values equal those the Domain constructor puts in the block, so the
            // uniform row describes the same contact as the first row.
            a.normal_stiffness[k] = 1.0e4f, a.overlap_limit[k] = 1.0f;
            a.friction[k] = c.mu, a.damping[k] = 0.1f;
        }
        // The block's friction entry is set in every row, but only the uniform variant takes it
        // from here.
        d.P.soil_uniform[1] = c.mu;
        VelInputs in{};
        in.va = {a.mix_collided.data(), a.inactive.data(), a.collided.data(), a.contacts.data(),
                 a.partner.data(),      a.mass.data(),     a.pos_out.data(),  a.vel_out.data(),
                 a.force.data(),        a.flow_vel.data()};
        if (!c.uniform)
            in.sa = {a.normal_stiffness.data(), a.overlap_limit.data(), a.friction.data(),
                     a.damping.data()};
        in.ea.internal_in = a.internal_in.data();
        in.ea.internal_out = a.internal_out.data();
        in.ea.solid_kinetic = a.solid_kinetic.data();
        in.ea.elastic_energy = a.elastic_energy.data();
        in.ea.damping_energy = a.damping_energy.data();
        in.ea.friction_energy = a.friction_energy.data();
        in.pos = a.pos.data();
        in.vel = a.vel.data();
        in.dt = in.dt2 = 1e-3f;
        in.max_contacts = 4;
        in.n = 2;
        if (c.uniform)
            vel_mix_body<2, true>(0, in, d.P);
        else
            vel_mix_body<2, false>(0, in, d.P);
        const Float4 v = a.vel_out[0];
        // Damping pulls grain 0 towards grain 1's normal velocity (-x); the spring pushes -x.
        EXPECT_LT(v.x, 0.0f);
        EXPECT_GT(a.damping_energy[0], 0.0f);
        // The spring stores energy only under overlap, so this must be false when the grains are
        // apart, although damping still acts there.
        EXPECT_EQ(a.elastic_energy[0] > 0.0f, c.pushes);
        EXPECT_EQ(a.friction_energy[0] > 0.0f, c.friction);
        EXPECT_EQ(v.y > 0.0f, c.friction); // dragged along grain 1's tangential motion
        if (!c.pushes) {
            // Without a spring force the result is exact: 0.1 x 1 x 1e-3 / 1 = 1e-4 towards -x.
            EXPECT_FLOAT_EQ(v.x, -0.1f * 1e-3f); // -c vn dt / m with vn = -1
        }
    }
}

// Each gas particle gets the mean velocity of its gas neighbours without itself. Particles 0 and 1
// therefore swap values: 0 sees only 3 and 1 sees only 1, where a mean with itself would give 2
// for both.
TEST(FlowStatistics, NeighboursOnlyGasOnlyWithinTwoCells) {
    Domain d(3, 0, 1, 0.5f, 10.0f);
    d.set(0, {1.2f, 1.2f, 1.2f, 0.5f}, {1.0f, 0.0f, 0.0f, 2.0f});
    d.set(1, {1.4f, 1.2f, 1.2f, 0.5f}, {3.0f, 0.0f, 0.0f, 1.0f});
    d.set(2, {8.5f, 8.5f, 8.5f, 0.5f}, {5.0f, 0.0f, 0.0f, 1.0f});
    d.set(3, {1.3f, 1.3f, 1.3f, 0.5f}, {100.0f, 0.0f, 0.0f, 1.0f}); // soil: ignored
    // A previous value is planted so that keeping it can be told apart from writing a zero.
    d.a.flow_vel[2] = {7.0f, 7.0f, 7.0f, 0.0f};
    // The statistics work on the sorted records and the cell tables, so the grid pass has to come
    // first.
    const std::uint32_t* sorted = particle_neighbour_grid(d.a, d.P);
    const FlowInputs f{d.a.inactive.data(),
                       d.a.flow_kinetic.data(),
                       d.a.flow_variance.data(),
                       d.a.flow_vel.data(),
                       d.a.sorted_pos.data(),
                       d.a.sorted_vel.data(),
                       sorted,
                       d.a.cell_start.data(),
                       d.a.cell_end.data()};
    launch_flow(f, d.P, d.a.n);
    EXPECT_FLOAT_EQ(d.a.flow_vel[0].x, 3.0f);
    EXPECT_FLOAT_EQ(d.a.flow_vel[1].x, 1.0f);
    // A single neighbour does not scatter about its own mean, so the variance is zero.
    EXPECT_FLOAT_EQ(d.a.flow_variance[0], 0.0f);
    // The kinetic energy combines the particle's own mass of 2 with the flow velocity 3, not with
    // its own velocity 1.
    EXPECT_FLOAT_EQ(d.a.flow_kinetic[0], 0.5f * 2.0f * 9.0f);
    EXPECT_FLOAT_EQ(d.a.flow_vel[2].x, 7.0f); // lone: keeps its previous flow velocity
    EXPECT_FLOAT_EQ(d.a.flow_kinetic[2], 0.0f);
    EXPECT_FLOAT_EQ(d.a.flow_vel[3].x, 0.0f); // soil gets no entry
}

// ---- coordinate update ----

TEST(CoordinateUpdate, WallsSpeedLimitAndInactive) {
    struct Case {
        const char* what;
        bool sph;
        int open_x_low; // 1: the lower x face is open
        Float4 p, v;
        float vmax;
        Float4 p_new;
        float vx_new, vy_new, speed;
        std::uint32_t inactive;
    };
    // The first particle reaches -1.1 and comes back to -0.9 with its velocity reversed. The SPH
    // particle would reach -1.2 and is held at -1 + 0.4 x 1 = -0.6 with vx = 0, yet its reported
    // speed stays 1, the value before the wall acted. In the third row, leaving through the open x
    // face ends the wall handling, so y stays at 1.05. In the last row the limit cuts the velocity
    // from 0.8 to 0.5 before the move, so y becomes 0.5.
    const Case cases[] = {
        {"discrete reflects at a closed wall",
         false,
         0,
         {-0.95f, 0.0f, 0.0f, 0.1f},
         {-0.15f, 0.0f, 0.0f, 1.0f},
         10.0f,
         {-0.9f, 0.0f, 0.0f, 0.1f},
         0.15f,
         0.0f,
         0.15f,
         0},
        {"SPH stops 0.4 r inside",
         true,
         0,
         {-0.2f, 0.0f, 0.0f, 1.0f},
         {-1.0f, 0.0f, 0.0f, 1.0f},
         10.0f,
         {-0.6f, 0.0f, 0.0f, 1.0f},
         0.0f,
         0.0f,
         1.0f,
         0},
        {"open face, then a closed face uncorrected",
         false,
         1,
         {-0.95f, 0.95f, 0.0f, 0.1f},
         {-0.1f, 0.1f, 0.0f, 1.0f},
         10.0f,
         {-1.05f, 1.05f, 0.0f, 0.1f},
         -0.1f,
         0.1f,
         std::sqrt(0.02f),
         1},
        {"speed at the limit is not scaled",
         false,
         0,
         {0.0f, 0.0f, 0.0f, 0.1f},
         {0.5f, 0.0f, 0.0f, 1.0f},
         0.5f,
         {0.5f, 0.0f, 0.0f, 0.1f},
         0.5f,
         0.0f,
         0.5f,
         0},
        {"speed above the limit is scaled",
         false,
         0,
         {0.0f, 0.0f, 0.0f, 0.1f},
         {0.0f, 0.8f, 0.0f, 1.0f},
         0.5f,
         {0.0f, 0.5f, 0.0f, 0.1f},
         0.0f,
         0.5f,
         0.5f,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParticleParams P{};
        P.domain_min = {-1.0f, -1.0f, -1.0f};
        P.domain_max = {1.0f, 1.0f, 1.0f};
        for (int& w : P.wall_flags)
            w = 1;
        P.wall_flags[0] = c.open_x_low ? 0 : 1;
        // The kind follows from the index alone. With all ends at 0, particle 0 lies behind the
        // soil range and counts as SPH; with ends at 1 it is an air particle.
        P.air_end = P.he_end = P.soil_end = c.sph ? 0 : 1;
        std::uint32_t inactive = 0;
        Float4 p = c.p, v = c.v;
        // The start value of -1 cannot be a speed, so a missing write would show up.
        float speed = -1.0f;
        update_coord_body(0, &inactive, &p, &v, &speed, 1.0f, c.vmax, c.vmax, P);
        EXPECT_FLOAT_EQ(p.x, c.p_new.x);
        EXPECT_FLOAT_EQ(p.y, c.p_new.y);
        EXPECT_FLOAT_EQ(v.x, c.vx_new);
        EXPECT_FLOAT_EQ(v.y, c.vy_new);
        EXPECT_FLOAT_EQ(speed, c.speed);
        EXPECT_EQ(inactive, c.inactive);
    }
    // An inactive particle is neither moved nor written; its momentum stays cleared.
    ParticleParams P{};
    std::uint32_t inactive[2] = {1, 0};
    Float4 p[2] = {{0.5f, 0.0f, 0.0f, 0.1f}, {0.0f, 0.0f, 0.0f, 0.1f}};
    Float4 v[2] = {{1.0f, 0.0f, 0.0f, 2.0f}, {1.0f, 2.0f, 3.0f, 2.0f}};
    P.domain_max = {9.0f, 9.0f, 9.0f};
    P.air_end = P.he_end = P.soil_end = 2;
    float speed[2] = {-1.0f, -1.0f};
    Float4 momentum[2];
    launch_update_coord(inactive, p, v, speed, 1.0f, 2, 10.0f, 10.0f, P);
    launch_energy_momentum(inactive, v, momentum, 2);
    EXPECT_FLOAT_EQ(p[0].x, 0.5f);
    // The position is left alone, but the speed is set from -1 to 0, so an inactive particle
    // cannot leave a stale value behind.
    EXPECT_FLOAT_EQ(speed[0], 0.0f);
    EXPECT_FLOAT_EQ(momentum[0].x, 0.0f);
    // Momentum is mass times velocity, 2 x 3 = 6 on z.
    EXPECT_FLOAT_EQ(momentum[1].z, 6.0f);
}

// ---- whole steps ----

// Air and explosive gas at random in a closed unit box: every pair collision and wall
// reflection keeps kinetic plus internal energy, and the bytes do not depend on the threads.
TEST(ParticleDeviceStep, GasBoxKeepsItsEnergyForAnyThreadCount) {
    std::vector<Float4> reference;
    for (const std::int32_t threads : {1, 8}) {
        SCOPED_TRACE(::testing::Message() << "threads " << threads);
        smp_start(threads);
        // Both kinds are gas, so there are no soil contacts that could book energy as elastic,
        // damping or friction.
        Domain d(10000, 10000, 0, 0.005f, 1.0f);
        std::mt19937 g(11);
        std::uniform_real_distribution<float> x(0.01f, 0.99f), u(-300.0f, 300.0f);
        for (std::size_t i = 0; i < d.a.n; ++i) {
            // The fixed seed gives both thread counts the same start. With mass 1e-6 and speeds up
            // to 300 per axis the mean kinetic energy is about 0.045, close to the 0.05 of
            // internal energy, so an error in either share would be visible in the sum.
            d.set(i, {x(g), x(g), x(g), 0.005f}, {u(g), u(g), u(g), 1.0e-6f});
            d.a.internal_in[i] = 0.05f;
            d.a.energy_ratio[i] = 1.5f;
        }
        // Sums in double precision, because adding 20000 float terms could lose more than the
        // tolerance is meant to detect.
        auto total = [&] {
            double s = 0.0;
            for (std::size_t i = 0; i < d.a.n; ++i) {
                const Float4 v = d.a.vel[i];
                s += 0.5 * v.w * (double{v.x} * v.x + double{v.y} * v.y + double{v.z} * v.z) +
                     d.a.internal_in[i];
            }
            return s;
        };
        const double e0 = total();
        ParticleStepSettings st;
        st.dt = st.dt2 = 1.0e-5f;
        // The limit is far above the speeds in the box. Scaling a velocity down would take out
        // energy and spoil the balance.
        st.vmax_gas = st.vmax_solid = 1.0e6f;
        std::uint64_t collided = 0;
        for (std::uint64_t step = 0; step < 100; ++step) {
            st.step = step;
            particle_device_step(d.a, d.P, st);
            // A step reads internal_in and writes internal_out, so the result has to be carried
            // over or the next step would start from old energies.
            d.a.internal_in = d.a.internal_out;
            for (const std::uint32_t c : d.a.collided)
                collided += c;
        }
        // Energy would also be conserved if nothing ever met, so the test insists on a fair number
        // of collisions.
        EXPECT_GT(collided, d.a.n / 4);
        EXPECT_NEAR(total(), e0, 1.0e-4 * e0);
        for (const std::uint32_t out : d.a.inactive)
            ASSERT_EQ(out, 0u);
        if (reference.empty()) {
            reference = d.a.pos;
        } else {
            // Comparing bytes is stricter than comparing floats: it also tells 0.0 from -0.0. Any
            // sum or collision whose order depended on the threads would appear here.
            EXPECT_EQ(
                std::memcmp(reference.data(), d.a.pos.data(), reference.size() * sizeof(Float4)),
                0);
        }
        smp_stop();
    }
}

// The step the CUDA branch runs, here on a host device: the arrays go down to the device copy,
// every pass runs on the copy's addresses, and all of it comes back. Over steps of a box of
// air, explosive gas and soil with afterburn it gives the bytes of the step on the host arrays
// (a pass reading or writing a host array, or an array missed on the way, would differ).
class ParticleDeviceCopy : public testing_support::HostDevices {};

TEST_F(ParticleDeviceCopy, StepOnTheCopyGivesTheBytesOfTheHostArraysStep) {
    Domain host(1500, 1000, 800, 0.012f, 1.0f, 16), copy(1500, 1000, 800, 0.012f, 1.0f, 16);
    // Seeding a new generator for each domain makes the two starts identical, which the byte
    // comparison at the end depends on.
    for (Domain* d : {&host, &copy}) {
        std::mt19937 g(23);
        std::uniform_real_distribution<float> x(0.02f, 0.98f), u(-300.0f, 300.0f);
        for (std::size_t i = 0; i < d->a.n; ++i) {
            // Indices 0 to 1499 are air, 1500 to 2499 explosive gas and 2500 to 3299 soil. The
            // soil starts at rest, without internal energy, and overlaps by chance of its
            // placement.
            const bool gas = i < 2500;
            d->set(i, {x(g), x(g), x(g), 0.012f},
                   {gas ? u(g) : 0.0f, gas ? u(g) : 0.0f, gas ? u(g) : 0.0f, 1.0e-6f});
            d->a.internal_in[i] = gas ? 0.05f : 0.0f;
            d->a.energy_ratio[i] = gas ? 1.5f : 0.0f;
            if (i < 1500) d->a.air_ratio[i] = 0.2f;
            if (i >= 1500 && i < 2500) {
                d->a.afterburn_energy[i] = 0.01f, d->a.air_ratio[i] = 0.5f;
                d->a.afterburn_rate[i] = 0.5f, d->a.afterburn_threshold[i] = 0.0f;
            }
        }
    }
    // One device object serves all twelve steps, so arrays left over from an earlier step would
    // also show up as a difference.
    ParticleDeviceArrays device;
    ParticleStepSettings st;
    st.dt = st.dt2 = 1.0e-5f;
    st.vmax_gas = st.vmax_solid = 1.0e6f;
    std::uint64_t collided = 0, contacts = 0;
    for (std::uint64_t step = 0; step < 12; ++step) {
        st.step = step;
        particle_device_step(host.a, host.P, st);
        particle_device_step(copy.a, device, copy.P, st);
        // The energies are carried over on the host side for both domains, so the copy must take
        // the fresh internal_in down again at the next step.
        host.a.internal_in = host.a.internal_out;
        copy.a.internal_in = copy.a.internal_out;
        for (const std::uint32_t c : host.a.collided)
            collided += c;
        // Free slots hold -1, so only entries from 0 upwards count as contacts.
        for (const std::int32_t c : host.a.contacts)
            contacts += c >= 0 ? 1 : 0;
    }
    // Without an allocated device copy, equal results would say nothing about the transfers, so
    // the test stops here in that case.
    ASSERT_TRUE(device.allocated());
    // These two bounds make sure that gas collisions and soil contacts both took place; arrays
    // that nothing had changed would match trivially.
    EXPECT_GT(collided, 100u);
    EXPECT_GT(contacts, 20u);
    // The sizes are compared first, so memcmp never reads past the end of the shorter array.
    const auto same = [](const auto& a, const auto& b) {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
    };
    EXPECT_TRUE(same(host.a.pos, copy.a.pos));
    EXPECT_TRUE(same(host.a.vel, copy.a.vel));
    EXPECT_TRUE(same(host.a.internal_out, copy.a.internal_out));
    EXPECT_TRUE(same(host.a.flow_variance, copy.a.flow_variance));
    EXPECT_TRUE(same(host.a.flow_vel, copy.a.flow_vel));
    EXPECT_TRUE(same(host.a.collided, copy.a.collided));
    // Afterburn energy and air ratio are changed in place and feed the next step, so they must
    // travel in both directions. One missed transfer would make the runs drift apart.
    EXPECT_TRUE(same(host.a.afterburn_energy, copy.a.afterburn_energy));
    EXPECT_TRUE(same(host.a.air_ratio, copy.a.air_ratio));
    EXPECT_TRUE(same(host.a.elastic_energy, copy.a.elastic_energy));
    EXPECT_TRUE(same(host.a.momentum, copy.a.momentum));
    EXPECT_TRUE(same(host.a.contacts, copy.a.contacts));
    EXPECT_TRUE(same(host.a.cell_start, copy.a.cell_start));
    // Some explosive particles burnt part of their afterburn energy.
    float burnt = 0.0f;
    // Each explosive particle started with 0.01, so the sum of the differences is what all of them
    // have released.
    for (std::size_t i = 1500; i < 2500; ++i)
        burnt += 0.01f - host.a.afterburn_energy[i];
    EXPECT_GT(burnt, 0.0f);
    device.release();
    EXPECT_FALSE(device.allocated());
}

} // namespace
