/*
 * Checks which chunks NodeWriter emits for nodes, in what order and with what bytes, by writing
 * them to memory and parsing them back. The fixture owns one small set of node arrays, and the
 * views handed to the writer point at them. A test changes settings, switches, tie rows or free
 * flags and then calls state(), which builds a new writer from whatever the fixture holds at that
 * moment. Small helpers reduce the parsed chunks to codes, names or words, so that selection and
 * order are compared as whole vectors. The last test fills a ChunkSink directly and compares raw
 * bytes under several thread counts.
 */
#include "output/node_writer.hpp"
#include "output/trv_reader.hpp"

#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "core/smp.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace trv_output;
using trv_reader::Chunk;

namespace {

// Tests below spell out ids 101 to 104 and component 11, the last of 3 * 4, so a different count
// means changing those expectations too.
constexpr std::int32_t kNodes = 4;

// Four nodes with user ids 101..104 and fields whose values name node and component.
class NodeWriterTest : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        // The user ids live in a global named array, not in NodeView. It is indexed from 1, so
        // internal node 1 gets id 101, while the field arrays below start at 0.
        tervane::db_resize(tervane::ip_node_i2u, 0, kNodes);
        for (std::int32_t i = 1; i <= kNodes; ++i)
            tervane::at(tervane::ip_node_i2u, i) = 100 + i;
        for (int i = 0; i < 3 * kNodes; ++i) {
            // At any one index the four arrays differ (1, 10, 20 and 30 at index 0), so a field
            // filled from the wrong array is noticed.
            coords[i] = 1.0 + i;
            velos[i] = 10.0 + i;
            accs[i] = 20.0 + i;
            forces[i] = 30.0 + i;
        }
        for (int i = 0; i < kNodes; ++i) {
            // Halves are exact in float, which lets the tests compare with EXPECT_EQ instead of a
            // tolerance.
            penetration[i] = 0.5f + i;
            added[i] = 1.5f + i;
            friction[i] = 2.5f + i;
            thick[i] = 3.5f + i;
            reduction[i] = 4.5f + i;
            impulse[i] = 5.5f + i;
        }
        // The view refers to the fixture's own arrays, so a later edit such as freeFlags[2] = 1
        // shows up in the next state() without setting the view again.
        nodes.nodeCount = kNodes;
        nodes.coordinates = coords;
        nodes.velocities = velos;
        nodes.accelerations = accs;
        nodes.contactForces = forces;
        nodes.contactPenetration = penetration;
        nodes.addedMass = added;
        nodes.frictionEnergy = friction;
        nodes.thickness = thick;
        nodes.thicknessReduction = reduction;
        nodes.impulseIntensity = impulse;
        nodes.freeNodes = freeFlags;
    }

    // Writes state 3 with the current settings and views and returns the parsed chunks. The same
    // flags go to the writer and to walkChunks, so both sides assume the same chunk form.
    std::vector<Chunk> state(std::int32_t flags = 0) {
        NodeWriter w(kFormatVersion, flags, settings, table);
        std::ostringstream os;
        w.writeState(os, 3, nodes, ties, particles);
        const std::string s = os.str();
        return trv_reader::walkChunks(trv_reader::Bytes(s.begin(), s.end()), 0, flags);
    }

    OutputAttributeSettings settings;
    OutputAttributeTable table;
    NodeView nodes;
    MergeFailureView ties;
    PdomainView particles;
    double coords[3 * kNodes], velos[3 * kNodes], accs[3 * kNodes], forces[3 * kNodes];
    float penetration[kNodes], added[kNodes], friction[kNodes], thick[kNodes];
    float reduction[kNodes], impulse[kNodes];
    std::int32_t freeFlags[kNodes] = {0, 0, 0, 0};
};

// Quantity codes of the 1007 chunks and names of the 1020 chunks, in file order.
std::vector<std::int32_t> vectorCodes(const std::vector<Chunk>& chunks) {
    std::vector<std::int32_t> codes;
    // The code is the int32 at payload byte 8. A 40-byte name follows at byte 12, which puts the
    // first value at 12 + 40 = 52, the offset used throughout these tests.
    for (const Chunk* c : trv_reader::chunksWithTag(chunks, 1007))
        codes.push_back(trv_reader::i32At(c->payload, 8));
    return codes;
}
std::vector<std::string> scalarNames(const std::vector<Chunk>& chunks) {
    std::vector<std::string> names;
    for (const Chunk* c : trv_reader::chunksWithTag(chunks, 1020)) {
        // Scalars all share code 3998, so only the name tells one from another.
        EXPECT_EQ(trv_reader::i32At(c->payload, 8), 3998);
        names.push_back(trv_reader::nameAt(c->payload, 12));
    }
    return names;
}
std::vector<std::int32_t> words(const Chunk& c) {
    std::vector<std::int32_t> w;
    // Skips the first 8 payload bytes and reads int32 words to the end, so the rest must be a
    // multiple of 4 bytes: four ids give 24 bytes, read at 8, 12, 16 and 20.
    for (std::size_t at = 8; at < c.payload.size(); at += 4)
        w.push_back(trv_reader::i32At(c.payload, at));
    return w;
}

} // namespace

TEST_F(NodeWriterTest, GeometryListsUserIds) {
    NodeWriter w(kFormatVersion, 0, settings, table);
    std::ostringstream os;
    w.writeGeometry(os, 0, kNodes);
    const std::string s = os.str();
    const auto chunks = trv_reader::walkChunks(trv_reader::Bytes(s.begin(), s.end()), 0, 0);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].tag, 1004u);
    EXPECT_EQ(chunks[0].payload.size(), 8u + 4 * kNodes);
    EXPECT_EQ(words(chunks[0]), (std::vector<std::int32_t>{101, 102, 103, 104}));
}

TEST_F(NodeWriterTest, DefaultStateFields) {
    const auto chunks = state();
    // No ties and no free nodes: no 1023, 1024 or 1032.
    std::vector<std::uint32_t> tags;
    for (const Chunk& c : chunks) {
        tags.push_back(c.tag);
        EXPECT_EQ(c.state, 3u);
    }
    EXPECT_EQ(tags, (std::vector<std::uint32_t>{1007, 1007, 1020, 1020}));
    EXPECT_EQ(vectorCodes(chunks), (std::vector<std::int32_t>{2000, 2001}));
    EXPECT_EQ(scalarNames(chunks),
              (std::vector<std::string>{"Contact penetration", "Added mass (%)"}));

    const Chunk& velocity = chunks[1];
    // Three doubles a node: 52 + 24 * 4 = 148 bytes.
    EXPECT_EQ(velocity.payload.size(), 52u + 24 * kNodes);
    EXPECT_EQ(trv_reader::nameAt(velocity.payload, 12), "Velocity");
    for (int i = 0; i < 3 * kNodes; ++i)
        EXPECT_EQ(trv_reader::f64At(velocity.payload, 52 + 8 * i), velos[i]);
    EXPECT_EQ(trv_reader::nameAt(chunks[0].payload, 12), "Coordinate");
    // Component 11 is the last one of node 4, 12.0 at byte 140, so this also shows that the field
    // is complete.
    EXPECT_EQ(trv_reader::f64At(chunks[0].payload, 52 + 8 * 11), coords[11]);

    const Chunk& pen = chunks[2];
    EXPECT_EQ(pen.payload.size(), 52u + 4 * kNodes);
    for (int i = 0; i < kNodes; ++i)
        EXPECT_EQ(trv_reader::f32At(pen.payload, 52 + 4 * i), penetration[i]);
}

TEST_F(NodeWriterTest, SettingsAndSwitchesSelectFields) {
    using S = AttributeSetting;
    struct Case {
        const char* what;
        S entry;
        AttributeState state;
        std::vector<std::int32_t> codes;
    };
    // Velocity is written unless disabled and acceleration only when enabled, so each is tried in
    // both states against the default list 2000, 2001.
    const Case cases[] = {
        {"velocity disabled", S::FeVectorVelocity, AttributeState::Disabled, {2000}},
        {"velocity enabled", S::FeVectorVelocity, AttributeState::Enabled, {2000, 2001}},
        {"acceleration enabled",
         S::FeVectorAcceleration,
         AttributeState::Enabled,
         {2000, 2001, 2002}},
        {"acceleration disabled", S::FeVectorAcceleration, AttributeState::Disabled, {2000, 2001}},
        {"contact force enabled",
         S::FeVectorContactForce,
         AttributeState::Enabled,
         {2000, 2001, 2005}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the defaults, so that each case differs from them in one entry only.
        settings = OutputAttributeSettings{};
        settings[c.entry] = c.state;
        EXPECT_EQ(vectorCodes(state()), c.codes);
    }
    settings = OutputAttributeSettings{};
    settings[S::FeVectorAcceleration] = AttributeState::Enabled;
    settings[S::FeVectorContactForce] = AttributeState::Enabled;
    // chunksWithTag returns pointers into the vector it is given, so the chunks stay in a named
    // local for as long as the pointers are used.
    const auto all = state();
    const auto vectors = trv_reader::chunksWithTag(all, 1007);
    ASSERT_EQ(vectors.size(), 4u);
    EXPECT_EQ(trv_reader::nameAt(vectors[2]->payload, 12), "Acceleration");
    EXPECT_EQ(trv_reader::f64At(vectors[2]->payload, 52), accs[0]);
    EXPECT_EQ(trv_reader::nameAt(vectors[3]->payload, 12), "Contact force");
    EXPECT_EQ(trv_reader::f64At(vectors[3]->payload, 52 + 8), forces[1]);

    nodes.frictionSwitch = 1;
    nodes.thicknessSwitch = 1;
    particles.impulseSwitch = 1;
    particles.particleCount = 5;
    const auto scalars = state();
    EXPECT_EQ(
        scalarNames(scalars),
        (std::vector<std::string>{"Contact penetration", "Added mass (%)", "Friction energy",
                                  "Thickness reduction", "Thickness", "Blast impulse intensity"}));
    const auto named = trv_reader::chunksWithTag(scalars, 1020);
    // Each scalar is read at a different node (bytes 52, 56, 60 and 64 are nodes 1 to 4), which
    // checks the source array and the spacing together.
    EXPECT_EQ(trv_reader::f32At(named[2]->payload, 52), friction[0]);
    EXPECT_EQ(trv_reader::f32At(named[3]->payload, 56), reduction[1]);
    EXPECT_EQ(trv_reader::f32At(named[4]->payload, 60), thick[2]);
    EXPECT_EQ(trv_reader::f32At(named[5]->payload, 64), impulse[3]);
    // The impulse switch stays on; without particles the same field is written under another name.
    particles.particleCount = 0;
    EXPECT_EQ(scalarNames(state()).back(), "Blast and SPH impulse intensity");
}

TEST_F(NodeWriterTest, FailingTiesAndFreeNodes) {
    // Ties: node 2 fails; node 3 fails but is free; node 4 holds (status 1).
    std::int32_t tieWords[30] = {};
    const std::int32_t rows[3][4] = {{2, 0, 2, 77}, {3, 0, 2, 88}, {4, 0, 1, 99}};
    for (int t = 0; t < 3; ++t)
        for (int w = 0; w < 4; ++w)
            tieWords[10 * t + w] = rows[t][w];
    // Each tie takes ten words: word 0 is the node, word 2 the status and word 3 the value
    // expected in chunk 1024.
    ties = {3, tieWords};
    freeFlags[2] = 1;
    freeFlags[3] = 1;
    for (std::int32_t flags : {0, 1}) {
        const auto chunks = state(flags);
        const auto tied = trv_reader::chunksWithTag(chunks, 1023);
        const auto values = trv_reader::chunksWithTag(chunks, 1024);
        const auto freeList = trv_reader::chunksWithTag(chunks, 1032);
        ASSERT_EQ(tied.size(), 1u);
        ASSERT_EQ(values.size(), 1u);
        ASSERT_EQ(freeList.size(), 1u);
        EXPECT_EQ(words(*tied[0]), (std::vector<std::int32_t>{102}));
        // The value 88 of free node 3 is kept although 1023 leaves that node out, so the two lists
        // may differ in length and cannot be paired by index.
        EXPECT_EQ(words(*values[0]), (std::vector<std::int32_t>{77, 88}));
        EXPECT_EQ(words(*freeList[0]), (std::vector<std::int32_t>{103, 104}));
        // Order: vectors, 1023, 1024, 1032, scalars.
        EXPECT_EQ(chunks[2].tag, 1023u);
        EXPECT_EQ(chunks[4].tag, 1032u);
    }
}

TEST_F(NodeWriterTest, CompressedChunksKeepTheirHead) {
    const auto chunks = state(kFlagCompressed);
    ASSERT_EQ(chunks.size(), 4u);
    for (const Chunk& c : chunks) {
        EXPECT_TRUE(c.compressed);
        EXPECT_EQ(c.state, 3u);
    }
    // The parsed payload is already expanded, so the plain offsets hold: component 5 of the
    // velocities is 15.0 at byte 92.
    EXPECT_EQ(trv_reader::i32At(chunks[1].payload, 8), 2001);
    EXPECT_EQ(trv_reader::f64At(chunks[1].payload, 52 + 8 * 5), velos[5]);
}

// The state's fields are copied on the threads: every byte of a long field, whose length is
// no whole number of blocks, lands in its place behind the chunks before it.
TEST_F(NodeWriterTest, LongFieldsCopiedWholeOnAnyThreadCount) {
    for (const std::int32_t n : {5'003, 40'000}) {
        std::vector<double> vector(3 * static_cast<std::size_t>(n));
        std::vector<float> scalar(static_cast<std::size_t>(n));
        // The values are distinct, never zero, and positive here but negative in the scalars, so a
        // block left unwritten, misplaced or taken from the other field fails the comparison.
        for (std::size_t i = 0; i < vector.size(); ++i)
            vector[i] = 0.25 * static_cast<double>(i) + 1.0;
        for (std::size_t i = 0; i < scalar.size(); ++i)
            scalar[i] = -0.5f * static_cast<float>(i) - 1.0f;
        for (const int threads : {1, 3, 8}) {
            SCOPED_TRACE("nodes " + std::to_string(n) + ", threads " + std::to_string(threads));
            tervane::smp_start(threads);
            ChunkSink sink;
            NodeWriter w(kFormatVersion, 0, settings, table, &sink);
            w.writeScalarField(sink, 1, "first", scalar.data(), 3); // an odd offset for the next
            w.writeVectorField(sink, 1, 2001, "Velocity", vector.data(), n);
            w.writeScalarField(sink, 1, "Added mass (%)", scalar.data(), n);
            ASSERT_EQ(sink.chunkCount(), 3u);
            // For 5003 nodes this is 52 + 8 * 15009 = 120124 bytes.
            ASSERT_EQ(sink.payload(1).size(), 52 + 8 * vector.size());
            ASSERT_EQ(sink.payload(2).size(), 52 + 4 * scalar.size());
            EXPECT_EQ(std::memcmp(sink.payload(1).data() + 52, vector.data(), 8 * vector.size()), 0);
            EXPECT_EQ(std::memcmp(sink.payload(2).data() + 52, scalar.data(), 4 * scalar.size()), 0);
            tervane::smp_stop();
        }
    }
}
