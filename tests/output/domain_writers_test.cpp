// The particle, CFD and vulnerable-area writers on small fixtures: the chunks each sub-domain or
// grid gets, the values they carry and the ranges merged for the legends.
#include "output/cfd_writer.hpp"
#include "output/particle_domain_writer.hpp"
#include "output/trv_reader.hpp"
#include "output/vaa_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace trv_output;
using trv_reader::Chunk;

namespace {

// The stream holds just what a single writeData call produced, so the walk starts at its first
// byte.
std::vector<Chunk> chunksOf(const std::ostringstream& os) {
    const std::string s = os.str();
    return trv_reader::walkChunks(trv_reader::Bytes(s.begin(), s.end()), 0, 0);
}

// Gives the first entry of that name, or null if the slot has none. The pointer refers into the
// slot and goes stale once the slot grows.
const MinMax* findRange(const std::vector<MinMax>& slot, const std::string& name) {
    for (const MinMax& m : slot)
        if (m.name == name) return &m;
    return nullptr;
}

// Sub-domain 7: three discrete particles; sub-domain 9: two SPH particles. Coordinates with the
// solver's stride of 8, initial coordinates with 3.
struct ParticleFixture {
    // N counts the particles of both sub-domains, S the SPH ones. Arrays sized by N are indexed by
    // the particle's place in the whole model, those sized by S by its place among the SPH
    // particles: index 3 of the first is index 0 of the second.
    static constexpr int N = 5, S = 2;
    ParticleFixture() {
        for (int p = 0; p < N; ++p) {
            // Particle p lies at (10p, 10p + 1, 10p + 2) and started at (10p, 10p, 10p), so each
            // displacement is (0, 1, 2). The velocity is (0, 0, p + 1), which makes its magnitude
            // p + 1.
            for (int c = 0; c < 3; ++c) {
                coord[8 * p + c] = float(10 * p + c);
                initial[3 * p + c] = float(10 * p);
                vout[4 * p + c] = float(p + 1) * (c == 2 ? 1.0f : 0.0f);
            }
            surfacePressure[p] = float(100 + p);
            burn[p] = 0.25f * float(p);
            temperature[p] = float(300 + p);
        }
        // History is stored variable by variable, with the S particles side by side within each;
        // variable 3 of the second SPH particle is 3 + 0.5 = 3.5.
        for (int k = 0; k < 23; ++k)
            for (int s = 0; s < S; ++s)
                hist[k * S + s] = float(k) + 0.5f * float(s);
        // Particle 2 of the SPH sub-domain: uniaxial tension 3 with p = -1.
        hist[14 * S + 1] = -1.0f;
        hist[14 * S] = 0.0f; // particle 1 stress free
        stress[0 * S + 1] = 3.0f;
        // The fourth value of a particle decides whether it enters the surface list. The two SPH
        // particles, at 3 and 4 in the whole model, test both edges: 0.6 is exactly on the limit
        // and NaN must fail the comparison.
        for (int s = 0; s < S; ++s)
            surface[4 * (3 + s) + 3] = s == 0 ? 0.6f : std::numeric_limits<float>::quiet_NaN();
        surface[4 * 3] = 1.5f;
        // The view stores pointers to the fixture's own arrays. A test may therefore change an
        // array after construction and the writer sees it, but a copied fixture would still refer
        // to the first one's arrays.
        view.particleCount = N;
        view.subdomainCount = 2;
        view.subdomains = records;
        view.removed = removed;
        view.coordinateStride = 8;
        view.initialStride = 3;
        view.coordinates = coord;
        view.initialCoordinates = initial;
        view.velocities = vout;
        view.surfacePressure = surfacePressure;
        view.burnFraction = burn;
        view.temperature = temperature;
        view.sphHistory = hist;
        view.sphStress = stress;
        view.surfaceDetection = surface;
    }
    // The table needs one slot per sub-domain, in the order of the records: slot 0 for sub-domain
    // 7, slot 1 for sub-domain 9.
    std::vector<Chunk> write(RangeTable& ranges) {
        ParticleDomainWriter w(kFormatVersion, 0, settings, table);
        std::ostringstream os;
        w.writeData(os, 3, ranges, view);
        return chunksOf(os);
    }
    // Ten words per sub-domain, of which the first three are set: id, type code and particle
    // count. The counts 3 and 2 must add up to N.
    std::int32_t records[20] = {7, 1001, 3, 0, 0, 0, 0, 0, 0, 0, 9, 4001, 2, 0, 0, 0, 0, 0, 0, 0};
    std::int32_t removed[N] = {0, 1, 0, 0, 0};
    float coord[8 * N] = {}, initial[3 * N] = {}, vout[4 * N] = {};
    float surfacePressure[N], burn[N], temperature[N];
    float hist[23 * S] = {}, stress[6 * S] = {}, surface[4 * N] = {};
    PdomainView view;
    OutputAttributeSettings settings;
    OutputAttributeTable table;
};

// A scalar chunk's name and its values (n of them).
std::string scalarName(const Chunk& c) {
    return trv_reader::nameAt(c.payload, 20);
}
// The values follow the name at byte 60, four bytes each; i counts from 0 within the sub-domain.
float scalarValue(const Chunk& c, int i) {
    return trv_reader::f32At(c.payload, 60 + 4 * static_cast<std::size_t>(i));
}

} // namespace

TEST(ParticleDomainWriter, ChunksPerSubDomainInOrder) {
    ParticleFixture f;
    RangeTable ranges(2);
    const auto chunks = f.write(ranges);
    std::vector<std::string> got;
    for (const Chunk& c : chunks) {
        EXPECT_EQ(c.state, 3u);
        std::string what =
            std::to_string(c.tag) + " " + std::to_string(trv_reader::i32At(c.payload, 8));
        // Vectors are told apart by the number at byte 16 and scalars by their name; the other
        // chunks need no more than tag and sub-domain id.
        if (c.tag == 1052) what += " " + std::to_string(trv_reader::i32At(c.payload, 16));
        if (c.tag == 1051) what += " " + scalarName(c);
        got.push_back(what);
    }
    // The checks below pick chunks by their place in this list, such as 5 and 14 for the two
    // temperatures, so an inserted quantity shifts them. Lode angle and triaxiality are missing
    // because they are written only when enabled.
    const std::vector<std::string> want = {"1050 7",
                                           "1052 7 2000",
                                           "1052 7 2001",
                                           "1051 7 Surface pressure",
                                           "1051 7 Burn fraction",
                                           "1051 7 Temperature",
                                           "1050 9",
                                           "1052 9 2000",
                                           "1052 9 2001",
                                           "1051 9 Surface pressure",
                                           "1051 9 Burn fraction",
                                           "1051 9 Effective plastic strain",
                                           "1051 9 Effective stress",
                                           "1051 9 Damage",
                                           "1051 9 Temperature",
                                           "1051 9 Volumetric strain",
                                           "1051 9 Inelastic work",
                                           "1051 9 Pressure",
                                           "1063 9"};
    EXPECT_EQ(got, want);

    // Activity: type code, active count 2 of 3, one byte per particle.
    const Chunk& a = chunks[0];
    // The payload is 20 bytes of header and one byte for each of the three particles, 23 in all;
    // the removed second particle keeps its place with a 0.
    EXPECT_EQ(trv_reader::i32At(a.payload, 12), 1001);
    EXPECT_EQ(trv_reader::i32At(a.payload, 16), 2);
    ASSERT_EQ(a.payload.size(), 23u);
    EXPECT_EQ((std::vector<int>{a.payload[20], a.payload[21], a.payload[22]}),
              (std::vector<int>{1, 0, 1}));
    // Coordinates packed to three per particle from the stride of 8.
    EXPECT_EQ(trv_reader::f32At(chunks[1].payload, 20 + 12 * 2 + 4), 21.0f);
    // The discrete temperature comes from the temperature array, the SPH one from history 3.
    EXPECT_EQ(scalarValue(chunks[5], 2), 302.0f);
    EXPECT_EQ(scalarValue(chunks[14], 1), 3.5f);
    // Surface list: only the particle whose fourth value minus 0.6 is not negative (NaN is not).
    const Chunk& s = chunks.back();
    // One entry of 20 bytes after the 16 of the header: the particle's index, counted from 0
    // within the sub-domain, and its four surface values, the last one reduced by the limit of
    // 0.6.
    ASSERT_EQ(s.payload.size(), 16u + 20u);
    EXPECT_EQ(trv_reader::i32At(s.payload, 16), 0);
    EXPECT_EQ(trv_reader::f32At(s.payload, 20), 1.5f);
    EXPECT_EQ(trv_reader::f32At(s.payload, 32), 0.6f - 0.6f);

    // Ranges over active particles only: particle 2 (x = 10) is removed.
    const MinMax* x = findRange(ranges[0], "Coordinate X");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->minimum, 0.0f);
    EXPECT_EQ(x->maximum, 20.0f);
    // The owner, last of the five, is the id of the sub-domain and not its slot.
    EXPECT_EQ((std::vector<int>{x->category, x->attribute, x->quantity, x->location, x->owner}),
              (std::vector<int>{32, 18, 7, 7, 7}));
    const MinMax* vz = findRange(ranges[0], "Velocity Magnitude");
    ASSERT_NE(vz, nullptr);
    EXPECT_EQ(vz->minimum, 1.0f);
    EXPECT_EQ(vz->maximum, 3.0f);
    // Both SPH particles moved by 2 in z: 32 - 30 and 42 - 40. Mixing up the strides of the
    // current and the initial coordinates would spoil this.
    const MinMax* dz = findRange(ranges[1], "Displacement Z");
    ASSERT_NE(dz, nullptr);
    EXPECT_EQ(dz->minimum, 2.0f);
    EXPECT_EQ(dz->maximum, 2.0f);
    const MinMax* burn = findRange(ranges[1], "Burn fraction");
    ASSERT_NE(burn, nullptr);
    EXPECT_EQ(burn->attribute, 53);
    EXPECT_EQ(burn->owner, 9);
    // The SPH particles are 3 and 4 in the whole model: 0.25 x 3 = 0.75 and 0.25 x 4 = 1.
    EXPECT_EQ(burn->minimum, 0.75f);
    EXPECT_EQ(burn->maximum, 1.0f);
}

// Removal changes the activity bytes and the ranges, not the layout: a reader still finds the same
// 19 chunks.
TEST(ParticleDomainWriter, AllRemovedStillWritesEveryChunkWithZeroRanges) {
    ParticleFixture f;
    for (std::int32_t& r : f.removed)
        r = 1;
    RangeTable ranges(2);
    const auto chunks = f.write(ranges);
    EXPECT_EQ(chunks.size(), 19u);
    EXPECT_EQ(trv_reader::i32At(chunks[0].payload, 16), 0);
    // With no active particle there is nothing to take a minimum from; the ranges must then read 0
    // and not some starting value of the search.
    EXPECT_EQ(chunks[1].payload.size(), 20u + 36u);
    for (const auto& slot : ranges) {
        EXPECT_FALSE(slot.empty());
        for (const MinMax& m : slot) {
            EXPECT_EQ(m.minimum, 0.0f) << m.name;
            EXPECT_EQ(m.maximum, 0.0f) << m.name;
        }
    }
}

// Turning velocity off drops both its chunk and its ranges, while the displacement ranges remain.
// The two stress measures are enabled here and appear once each, for the SPH sub-domain.
TEST(ParticleDomainWriter, SettingsSelectQuantities) {
    ParticleFixture f;
    f.settings[AttributeSetting::ParticleVectorVelocity] = AttributeState::Disabled;
    f.settings[AttributeSetting::SphScalarLodeAngle] = AttributeState::Enabled;
    f.settings[AttributeSetting::SphScalarTriaxiality] = AttributeState::Enabled;
    RangeTable ranges(2);
    const auto chunks = f.write(ranges);
    std::vector<const Chunk*> lode, triax;
    for (const Chunk& c : chunks) {
        EXPECT_FALSE(c.tag == 1052 && trv_reader::i32At(c.payload, 16) == 2001);
        if (c.tag == 1051 && scalarName(c) == "Lode angle") lode.push_back(&c);
        if (c.tag == 1051 && scalarName(c) == "Triaxiality") triax.push_back(&c);
    }
    EXPECT_EQ(findRange(ranges[0], "Velocity X"), nullptr);
    EXPECT_NE(findRange(ranges[0], "Displacement X"), nullptr);
    ASSERT_EQ(lode.size(), 1u);
    ASSERT_EQ(triax.size(), 1u);
    // Particle 1 is stress free; particle 2 is in uniaxial tension.
    EXPECT_EQ(scalarValue(*lode[0], 0), 0.0f);
    // The stress (3, 0, 0) with p = -1 has the deviator (2, -1, -1) and the effective stress 3, so
    // the triaxiality is -p / 3 = 1/3; the Lode angle of uniaxial tension is 30 degrees.
    EXPECT_NEAR(scalarValue(*lode[0], 1), 30.0f, 1e-4f);
    EXPECT_EQ(scalarValue(*triax[0], 0), 0.0f);
    EXPECT_NEAR(scalarValue(*triax[0], 1), 1.0f / 3.0f, 1e-6f);
}

// The stresses are total ones and p is positive in compression. The hydrostatic case has no
// deviator, so the effective stress is 0 and neither measure is defined; both are expected as 0
// rather than as NaN or infinity.
TEST(ParticleDomainWriter, StressMeasures) {
    const struct {
        float s[6], p, lode, triax;
    } cases[] = {
        {{3, 0, 0, 0, 0, 0}, -1, 30.0f, 1.0f / 3.0f},   // uniaxial tension
        {{-3, 0, 0, 0, 0, 0}, 1, -30.0f, -1.0f / 3.0f}, // uniaxial compression
        {{-2, -2, -2, 0, 0, 0}, 2, 0.0f, 0.0f},         // hydrostatic
        {{0, 0, 0, 1, 0, 0}, 0, 0.0f, 0.0f},            // pure shear
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(sphLodeAngle(c.s, c.p), c.lode, 1e-4f);
        EXPECT_NEAR(sphTriaxiality(c.s, c.p), c.triax, 1e-6f);
    }
}

TEST(CfdWriter, OneGridWrittenOnceWithItsRanges) {
    const std::int32_t dims[3] = {2, 1, 1};
    const float a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
    // The velocity takes four floats per cell: the first cell has (3, 4, 0) with magnitude 5, the
    // second stands still. The uniform pressure of 5 shows that a minimum is not held down at 0.
    const float pressure[2] = {5.0f, 5.0f}, velo[8] = {3, 4, 0, 0, 0, 0, 0, 0};
    const float other[2] = {1, 2};
    CfdView v;
    v.domainCount = 2;
    v.gridDimensions = dims;
    v.gridBlockA = a;
    v.gridBlockB = b;
    v.pressure = pressure;
    v.velocity = velo;
    v.material = v.gasDensity = v.temperature = other;
    OutputAttributeSettings settings;
    OutputAttributeTable table;
    RangeTable ranges(2);
    std::ostringstream os;
    CfdWriter(kFormatVersion, 0, settings, table).writeData(os, 1, ranges, v);
    const auto chunks = chunksOf(os);
    // The domain count is 2 but there is one grid, so its five chunks appear once and only the
    // first range slot is filled.
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[0].tag, 1068u);
    EXPECT_TRUE(ranges[1].empty());
    const MinMax* p = findRange(ranges[0], "Pressure");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->minimum, 5.0f);
    EXPECT_EQ(p->maximum, 5.0f);
    const MinMax* m = findRange(ranges[0], "Velocity Magnitude");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->minimum, 0.0f);
    EXPECT_EQ(m->maximum, 5.0f);
}

namespace {

// One frame of 3 x 2 cells; cell 1 has two layers, cell 4 one, the others none.
struct VaaFixture {
    // Takes 0 to 2 volumes, as the records below hold two of three words each. Settings 2 and 3
    // are the grid dimensions and setting 14 is the frame count; the angle, origin and direction
    // arrays have room for one frame.
    explicit VaaFixture(std::int32_t volumes) {
        settings[2] = 3;
        settings[3] = 2;
        settings[14] = 1;
        // Without vital volumes the cell data still form one group; otherwise there is one group
        // of six cells per volume.
        const int groups = volumes > 0 ? volumes : 1;
        damage.assign(6 * groups, 1.0f);
        fragment.assign(6 * groups, 0.0f);
        hits.assign(18 * groups, 2.0f);
        pointers.assign(6 * groups, 0);
        for (int g = 0; g < groups; ++g) {
            // Each pointer is the running end of the layers up to its cell, and a cell starts
            // where the one before it ended. Counted from 0, cell 0 owns layers 0 and 1, cell 3
            // owns layer 2, and equal neighbours mean a cell without layers.
            const std::int32_t p[6] = {2, 2, 2, 3, 3, 3};
            for (int c = 0; c < 6; ++c)
                pointers[6 * g + c] = p[c];
        }
        pool_i.assign(60 * groups, 4);
        pool_f.assign(60 * groups, 0.5f);
        damage[2] = 0.0f;                                         // filtered out of 1071
        hits[3 * 3 + 1] = std::numeric_limits<float>::infinity(); // cell 3 as well
        // The fragment damage is 0 in the other cells, so cell 2 is the only one with a hit point
        // in 1073. These spoiled values are all in the first group; a second volume keeps the
        // plain ones.
        fragment[2] = 1.0f;                                       // but kept in 1073
        v.runFlag = 1;
        v.vitalVolumeCount = volumes;
        v.settings = settings;
        v.realSettings = reals;
        v.frameAngles = angles;
        v.frameOrigins = origin;
        v.frameDirections = dirs;
        v.damage = damage.data();
        v.fragmentDamage = fragment.data();
        v.layerPointers = pointers.data();
        v.layerMaterials = v.layerParts = pool_i.data();
        v.layerThicknesses = v.layerAngles = v.layerLineOfFire = pool_f.data();
        v.hitPoints = hits.data();
        v.vitalVolumes = records;
    }
    std::vector<Chunk> write() {
        // Hides the fixture's integer array of the same name; the view already points to that
        // array, so both kinds of settings reach the writer.
        OutputAttributeSettings settings;
        OutputAttributeTable table;
        std::ostringstream os;
        VaaWriter(kFormatVersion, 0, settings, table).writeData(os, v);
        return chunksOf(os);
    }
    std::int32_t settings[20] = {};
    float reals[10] = {}, angles[2] = {0.5f, 1.5f}, origin[3] = {}, dirs[6] = {};
    std::vector<float> damage, fragment, hits, pool_f;
    std::vector<std::int32_t> pointers, pool_i;
    std::int32_t records[6] = {5, 0, 0, 6, 0, 0};
    VaaView v;
};

bool isNan(const Chunk& c, std::size_t at) {
    return std::isnan(trv_reader::f32At(c.payload, at));
}

} // namespace

TEST(VaaWriter, ChunksOfOneFrame) {
    // With vital volumes, 1072 and 1073 are added and the whole sequence is repeated for each
    // volume. Without any, the single group carries the id 1 instead of one from the records.
    const struct {
        std::int32_t volumes;
        std::vector<std::uint32_t> tags;
        std::int32_t firstId;
    } cases[] = {
        {0, {1069, 1071, 1070, 1070}, 1},
        {2, {1069, 1072, 1071, 1073, 1070, 1070, 1069, 1072, 1071, 1073, 1070, 1070}, 5},
    };
    for (const auto& c : cases) {
        VaaFixture f(c.volumes);
        const auto chunks = f.write();
        std::vector<std::uint32_t> tags;
        for (const Chunk& k : chunks)
            tags.push_back(k.tag);
        EXPECT_EQ(tags, c.tags);
        EXPECT_EQ(chunks[0].payload.size(), 104u);
        EXPECT_EQ(trv_reader::i32At(chunks[0].payload, 8), 1);  // constant
        EXPECT_EQ(trv_reader::i32At(chunks[0].payload, 12), 1); // window id
        EXPECT_EQ(trv_reader::i32At(chunks[0].payload, 16), c.firstId);
        EXPECT_EQ(trv_reader::f32At(chunks[0].payload, 32), 1.5f); // theta
        // Hit points: unfiltered without vital volumes, else cells 2 and 3 are NaN.
        const Chunk& hits = *trv_reader::chunksWithTag(chunks, 1071)[0];
        // Three floats per cell start at byte 28. Cell 2 fails because its damage is 0, cell 3
        // because its y is infinite; unfiltered, that infinity is written as it is and is not a
        // NaN.
        EXPECT_EQ(isNan(hits, 28 + 12 * 2), c.volumes > 0);
        EXPECT_EQ(isNan(hits, 28 + 12 * 3 + 4), c.volumes > 0);
        EXPECT_FALSE(isNan(hits, 28));
        // Layers: cell 0 with two, cell 3 with one (its start is cell 2's pointer).
        const auto layers = trv_reader::chunksWithTag(chunks, 1070);
        EXPECT_EQ(trv_reader::i32At(layers[0]->payload, 20), 0);
        // After 24 bytes of header each layer takes 20: material, part, thickness, angle and line
        // of fire at four bytes each. Cells without layers get no chunk, so two are written per
        // group.
        EXPECT_EQ(layers[0]->payload.size(), 24u + 2 * 20);
        EXPECT_EQ(trv_reader::i32At(layers[1]->payload, 20), 3);
        EXPECT_EQ(layers[1]->payload.size(), 24u + 20);
        if (c.volumes > 0) {
            const Chunk& frag = *trv_reader::chunksWithTag(chunks, 1073)[0];
            EXPECT_FALSE(isNan(frag, 28 + 12 * 2));
            EXPECT_TRUE(isNan(frag, 28));
            // Each volume yields six chunks, so chunk 6 opens the second volume, whose id is 6.
            EXPECT_EQ(trv_reader::i32At(chunks[6].payload, 16), 6);
        }
    }
}

TEST(VaaWriter, BadViewsStopWithTheirMessage) {
    const struct {
        void (*spoil)(VaaFixture&);
        const char* message;
    } cases[] = {
        {[](VaaFixture& f) { f.records[3] = 5; }, "VAA vital-volume IDs must be unique."},
        {[](VaaFixture& f) { f.records[0] = 0; }, "VAA vital-volume ID must be positive."},
        {[](VaaFixture& f) { f.settings[14] = 0; }, "Invalid VAA frame count."},
        {[](VaaFixture& f) { f.settings[3] = 0; }, "Invalid VAA grid dimensions."},
        {[](VaaFixture& f) { f.v.vitalVolumes = nullptr; },
         "Incomplete VAA vital-volume output data."},
        {[](VaaFixture& f) { f.pointers[4] = 1; }, "Invalid VAA vital-volume layer pointers."},
        {[](VaaFixture& f) { f.v.vitalVolumeCount = -1; }, "Invalid VAA vital-volume count."},
    };
    for (const auto& c : cases) {
        VaaFixture f(2);
        c.spoil(f);
        // The writer ends the process on bad input, so the call runs in a child process, where the
        // exit code and the text on stderr are checked. The message is matched as a regular
        // expression.
        EXPECT_EXIT(f.write(), ::testing::ExitedWithCode(1), std::string(" Error: ") + c.message);
    }
}
