// What an assessment leaves in the result database, read back as a post-processor reads it:
// per frame the grid of damage values, the hit points and the layers each shot line crossed,
// and in every state the fragments of the armour. The plate case of vaa_run_test: 18 x 18 lines
// per frame, 100 reach the cube; from the front through the 10-thick plate (T = 10, D = 1.25),
// from behind through no armour (D = 1e6).

#include "output/trv_reader.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace tervane::testing;
using trv_reader::Chunk;
using trv_reader::f32At;
using trv_reader::i32At;

namespace {

const std::string kPlate = std::string(TERVANE_TEST_DECKS) + "/vaa/plate.k";
constexpr std::int32_t kSide = 18;
constexpr std::int32_t kCells = kSide * kSide;

std::vector<std::uint32_t> tags_of(const std::vector<Chunk>& chunks) {
    std::vector<std::uint32_t> tags;
    for (const Chunk& c : chunks)
        if (c.tag >= 1069 && c.tag <= 1073) tags.push_back(c.tag);
    return tags;
}

// The head every assessment chunk starts with: tag, state 0, constant 1, window, volume.
void expect_head(const Chunk& c, std::uint32_t tag, std::int32_t window, std::int32_t volume) {
    EXPECT_EQ(i32At(c.payload, 0), static_cast<std::int32_t>(tag));
    EXPECT_EQ(i32At(c.payload, 4), 0);
    EXPECT_EQ(i32At(c.payload, 8), 1);
    EXPECT_EQ(i32At(c.payload, 12), window);
    EXPECT_EQ(i32At(c.payload, 16), volume);
}

std::vector<float> grid_values(const Chunk& c) {
    std::vector<float> v;
    for (std::int32_t k = 0; k < kCells; ++k)
        v.push_back(f32At(c.payload, 80 + 4 * std::size_t(k)));
    return v;
}

bool hit_is_nan(const Chunk& c, std::int32_t k) {
    for (std::size_t a = 0; a < 3; ++a)
        if (!std::isnan(f32At(c.payload, 28 + 12 * std::size_t(k) + 4 * a))) return false;
    return true;
}

} // namespace

TEST(VaaDatabase, FramesHitPointsAndLayersOfThePlate) {
    DeckRun r;
    run_deck_text(r, slurp(kPlate));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto db = trv_reader::readDatabase(r.dir.str() + "/out/tervane.trv");

    // Without vital volumes: per frame damage, unfiltered hit points, then the layer chunks of
    // the frame's lines in line order; the shots from behind cross no layer.
    std::vector<std::uint32_t> expected = {1069, 1071};
    expected.insert(expected.end(), 100, 1070);
    expected.insert(expected.end(), {1069, 1071});
    ASSERT_EQ(tags_of(db.chunks), expected);
    const auto grids = trv_reader::chunksWithTag(db.chunks, 1069);
    const auto hits = trv_reader::chunksWithTag(db.chunks, 1071);
    const auto layers = trv_reader::chunksWithTag(db.chunks, 1070);

    const struct {
        float psi, damage, entry_x, e1_y;
    } frames[] = {{0.0f, 1.25f, 20.0f, 1.0f}, {180.0f, 1.0e6f, -10.0f, -1.0f}};
    for (std::int32_t j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        const Chunk& g = *grids[std::size_t(j)];
        const Chunk& h = *hits[std::size_t(j)];
        expect_head(g, 1069, j + 1, 1);
        expect_head(h, 1071, j + 1, 1);
        ASSERT_EQ(g.payload.size(), 80u + 4 * kCells);
        ASSERT_EQ(h.payload.size(), 28u + 12 * kCells);
        for (const Chunk* c : {&g, &h}) {
            EXPECT_EQ(i32At(c->payload, 20), kSide);
            EXPECT_EQ(i32At(c->payload, 24), kSide);
        }
        EXPECT_NEAR(f32At(g.payload, 28), frames[j].psi, 1e-4f);
        EXPECT_EQ(f32At(g.payload, 32), 0.0f);
        // Both real settings are the diagonal of the target, the 10-cube.
        EXPECT_NEAR(f32At(g.payload, 36), 17.3205f, 1e-3f);
        EXPECT_NEAR(f32At(g.payload, 40), 17.3205f, 1e-3f);
        // The viewpoint lies on the shot side of the cube's centre (-5, 0, 0), the axes are
        // e1 = (-sin psi, cos psi, 0) and e2 = d x e1 = (0, 0, 1).
        EXPECT_GT((f32At(g.payload, 44) + 5.0f) * (frames[j].psi == 0.0f ? 1.0f : -1.0f), 10.0f);
        EXPECT_NEAR(f32At(g.payload, 48), 0.0f, 1e-4f);
        EXPECT_NEAR(f32At(g.payload, 52), 0.0f, 1e-4f);
        EXPECT_NEAR(f32At(g.payload, 60), frames[j].e1_y, 1e-6f);
        EXPECT_NEAR(f32At(g.payload, 76), 1.0f, 1e-6f);

        std::int32_t reached = 0;
        const std::vector<float> damage = grid_values(g);
        for (std::int32_t k = 0; k < kCells; ++k) {
            if (damage[std::size_t(k)] == 0.0f) {
                EXPECT_TRUE(hit_is_nan(h, k)) << k;
                continue;
            }
            ++reached;
            EXPECT_NEAR(damage[std::size_t(k)], frames[j].damage, frames[j].damage * 2e-3f) << k;
            // The hit point is where the line first meets armour or, without armour, the cube.
            const float x = f32At(h.payload, 28 + 12 * std::size_t(k));
            EXPECT_NEAR(x, frames[j].entry_x, 0.5f) << k;
            EXPECT_LE(std::fabs(f32At(h.payload, 32 + 12 * std::size_t(k))), 5.0f) << k;
        }
        EXPECT_EQ(reached, 100);
    }

    // One layer per front line: the plate, material 1 and part 1, about 10 thick; its
    // equivalent thickness is what the line's damage came from (Cref 12.5).
    const std::vector<float> front = grid_values(*grids[0]);
    std::int32_t last = -1;
    for (const Chunk* c : layers) {
        expect_head(*c, 1070, 1, 1);
        ASSERT_EQ(c->payload.size(), 24u + 20u);
        const std::int32_t k = i32At(c->payload, 20);
        EXPECT_GT(k, last);
        last = k;
        ASSERT_GE(k, 0);
        ASSERT_LT(k, kCells);
        EXPECT_GT(front[std::size_t(k)], 0.0f) << k;
        EXPECT_EQ(i32At(c->payload, 24), 1);
        const float t = f32At(c->payload, 28);
        EXPECT_NEAR(t, 10.0f, 0.1f);
        EXPECT_NEAR(front[std::size_t(k)] * t, 12.5f, 1e-3f) << k;
        EXPECT_NEAR(f32At(c->payload, 32), 0.0f, 1e-3f); // square to the plate
        EXPECT_EQ(i32At(c->payload, 36), 1);
        EXPECT_NEAR(f32At(c->payload, 40), 10.0f, 0.1f);
    }

    // The assessment lists the fragments of the model in every state: the plate (32 elements
    // of 7850 over 4000) and the cube (8 of 2700 over 1000), as element lists.
    const auto state = trv_reader::readStateFile(r.dir.str() + "/out/tervane_0000.trv", db.flags);
    const auto fragments = trv_reader::chunksWithTag(state, 1053);
    ASSERT_EQ(fragments.size(), 2u);
    std::vector<float> masses;
    std::size_t members = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& f = fragments[i]->payload;
        EXPECT_EQ(i32At(f, 8), 100);
        EXPECT_EQ(i32At(f, 12), static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(i32At(f, 20), 0);
        masses.push_back(f32At(f, 16));
        members += (f.size() - 4 * (6 + 18)) / 4;
    }
    EXPECT_EQ(members, 40u);
    std::sort(masses.begin(), masses.end());
    EXPECT_NEAR(masses[0], 2.7e6f, 1.0f);
    EXPECT_NEAR(masses[1], 3.14e7f, 8.0f);
}

// With a vital volume the chunks carry its ID and come in fours per frame; the hit points are
// filtered: by damage (the 100 lines that reach the cube) and by fragment damage (none without
// spall cones, so every cell reads NaN). With either reader.
TEST(VaaDatabase, VitalVolumeChunksCarryItsId) {
    for (const std::vector<std::string>& reader : {std::vector<std::string>{}, {kClassicReader}}) {
        SCOPED_TRACE(reader.empty() ? "newer parser" : "classic reader");
        DeckRun r;
        run_deck_text(r,
                      with_before_end(slurp(kPlate), "*VAA_VITAL_VOLUME\n\"core\"\n7, P, 2, 0.5\n"),
                      reader);
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const auto db = trv_reader::readDatabase(r.dir.str() + "/out/tervane.trv");
        std::vector<std::uint32_t> expected = {1069, 1072, 1071, 1073};
        expected.insert(expected.end(), 100, 1070);
        expected.insert(expected.end(), {1069, 1072, 1071, 1073});
        ASSERT_EQ(tags_of(db.chunks), expected);
        for (const Chunk& c : db.chunks) {
            if (c.tag >= 1069 && c.tag <= 1073) {
                ASSERT_EQ(i32At(c.payload, 16), 7) << c.tag;
            }
        }

        const auto grids = trv_reader::chunksWithTag(db.chunks, 1069);
        const auto hits = trv_reader::chunksWithTag(db.chunks, 1071);
        const auto fragment_hits = trv_reader::chunksWithTag(db.chunks, 1073);
        for (std::size_t j = 0; j < 2; ++j) {
            SCOPED_TRACE(j);
            const std::vector<float> damage = grid_values(*grids[j]);
            std::int32_t finite = 0;
            for (std::int32_t k = 0; k < kCells; ++k) {
                EXPECT_EQ(hit_is_nan(*hits[j], k), damage[std::size_t(k)] <= 0.0f) << k;
                EXPECT_TRUE(hit_is_nan(*fragment_hits[j], k)) << k;
                if (!hit_is_nan(*hits[j], k)) ++finite;
            }
            EXPECT_EQ(finite, 100);
        }
        for (const float v : grid_values(*trv_reader::chunksWithTag(db.chunks, 1072)[0]))
            EXPECT_EQ(v, 0.0f);
    }
}

// The lines of a frame run on the *SMP threads: va.out, the assessment's chunks and the
// fragment chunks of the first state are the same bytes on 1 and 4 threads. The cases cover
// the protected volume, the edge factor, masking, and vital volumes with fragment cones.
TEST(VaaDatabase, ThreadCountsGiveTheSameResults) {
    const std::string plate = slurp(kPlate);
    std::string edge = plate;
    edge.replace(edge.find("-10, -5, -5, 0, 5, 5"), 20, "-10, -12, -12, 0, 12, 12");
    edge.replace(edge.find("\n5, 2\n"), 6, "\n5, 4\n");
    edge.replace(edge.find("1, 12.5\n"), 8, "1, 12.5, 2.0, -0.5\n");
    const struct {
        const char* what;
        std::string deck;
    } cases[] = {
        {"plate", plate},
        {"edges", edge},
        {"masking", with_before_end(plate, "*COMPONENT_BOX\n3, 3, 1, 1, 1\n30, -5, -5, 40, 5, 5\n"
                                           "*PART\n3, 1\n*VAA_MASKING\n1, P, 3\n")},
        {"vital volume and spall",
         with_before_end(plate, "*VAA_VITAL_VOLUME\n\"core\"\n7, P, 2, 0.5\n"
                                "*VAA_SPALL\n1, 60.0, 15.0, 1.0\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeckRun one, four;
        run_deck_text(one, "*SMP\n1\n" + c.deck);
        run_deck_text(four, "*SMP\n4\n" + c.deck);
        ASSERT_EQ(one.res.exitCode, 0) << one.res.out << one.res.err;
        ASSERT_EQ(four.res.exitCode, 0) << four.res.out << four.res.err;
        EXPECT_EQ(one.file("va.out"), four.file("va.out"));
        const auto a = trv_reader::readDatabase(one.dir.str() + "/out/tervane.trv");
        const auto b = trv_reader::readDatabase(four.dir.str() + "/out/tervane.trv");
        std::vector<const Chunk*> ca, cb;
        for (const Chunk& k : a.chunks)
            if (k.tag >= 1069 && k.tag <= 1073) ca.push_back(&k);
        for (const Chunk& k : b.chunks)
            if (k.tag >= 1069 && k.tag <= 1073) cb.push_back(&k);
        ASSERT_FALSE(ca.empty());
        ASSERT_EQ(ca.size(), cb.size());
        for (std::size_t i = 0; i < ca.size(); ++i)
            ASSERT_EQ(ca[i]->payload, cb[i]->payload) << i << " tag " << ca[i]->tag;
        const auto sa = trv_reader::readStateFile(one.dir.str() + "/out/tervane_0000.trv", a.flags);
        const auto sb =
            trv_reader::readStateFile(four.dir.str() + "/out/tervane_0000.trv", b.flags);
        const auto fa = trv_reader::chunksWithTag(sa, 1053),
                   fb = trv_reader::chunksWithTag(sb, 1053);
        ASSERT_EQ(fa.size(), fb.size());
        for (std::size_t i = 0; i < fa.size(); ++i)
            EXPECT_EQ(fa[i]->payload, fb[i]->payload) << i;
    }
}
