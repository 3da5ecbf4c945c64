/*
 * Writes small element models through ElementWriter and reads the bytes back with trv_reader, so
 * the checks fall on the chunks and not on the writer's inner state. SetUp puts user ids and
 * masses into the pool's one-based named arrays, while connectivity and part numbers stay in
 * fixture arrays that the views refer to. geometry() takes a view through the writer and splits
 * the result into chunks. The expected values repeat the formulas of SetUp, so the two must change
 * together.
 */
#include "output/element_writer.hpp"
#include "output/trv_reader.hpp"

#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace trv_output;
using trv_reader::Chunk;

// The last two rows show that a code without a family gives 0 from both lookups.
TEST(ResultElementTypes, DatabaseCodesAndSolverTypes) {
  struct Row {
    ElementType code;
    std::int32_t solver, nodes;
  };
  const Row rows[] = {
      {ElementType::LinearTetrahedron, 1, 4},
      {ElementType::LinearHexahedron, 2, 8},
      {ElementType::LinearPentahedron, 7, 6},
      {ElementType::QuadraticTetrahedron, 3, 10},
      {ElementType::QuadraticHexahedron, 4, 27},
      {ElementType::CubicTetrahedron, 5, 20},
      {ElementType::CubicHexahedron, 6, 64},
      {ElementType::CubicPentahedron, 9, 40},
      {ElementType::QuadraticPentahedron, 8, 18},
      {ElementType::TriangularShell, 91, 3},
      {ElementType::QuadrilateralShell, 92, 4},
      {ElementType::CombinedShell, 100, 4},
      {ElementType{0}, 0, 0},
      {ElementType{10}, 0, 0},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(solverElementType(r.code), r.solver) << static_cast<int>(r.code);
    EXPECT_EQ(nodesPerElement(r.code), r.nodes) << static_cast<int>(r.code);
  }
  EXPECT_EQ(familyConstants(ElementType::CubicPentahedron).points, 28);
  EXPECT_EQ(familyConstants(ElementType::QuadraticPentahedron).points, 9);
  // The nodes constant is not the number of nodes per element: the triangular shell has 1 here and
  // 3 from nodesPerElement.
  EXPECT_EQ(familyConstants(ElementType::TriangularShell).nodes, 1);
}

namespace {

constexpr std::int32_t kHexes = 10;
constexpr std::int32_t kNodes = 12;

// Fills entries 1 to n, so value receives one-based numbers. The callers put a unary plus before
// each lambda to turn it into a function pointer, since T cannot be deduced from the lambda
// itself.
template <tervane::Pool P, class T>
void fill(tervane::NamedArray<P> a, std::int64_t n, T (*value)(std::int64_t)) {
  tervane::db_resize(a, 0, n);
  for (std::int64_t i = 1; i <= n; ++i)
    tervane::at(a, i) = value(i);
}

// Ten linear hexahedra over twelve nodes, user ids of nodes 1000 + i, of
// elements 500 + e, parts 1 and 2 with user ids 7 and 9; two linear pentahedra
// with user ids 70 and 71.
class ElementWriterTest : public pooltest::PoolFixture {
protected:
  void SetUp() override {
    PoolFixture::SetUp();
    fill(
        tervane::ip_node_i2u, kNodes,
        +[](std::int64_t i) { return std::int32_t(1000 + i); });
    fill(
        tervane::ip_part_i2u, 2,
        +[](std::int64_t i) { return std::int32_t(i == 1 ? 7 : 9); });
    fill(
        tervane::ip_hexl_i2u, kHexes,
        +[](std::int64_t e) { return std::int32_t(500 + e); });
    // Multiples of a quarter this small are exact in double and float, so the masses can be
    // compared for equality after the change to 32-bit reals.
    fill(
        tervane::ip_hexl_mass, kHexes,
        +[](std::int64_t e) { return 0.25 * double(e); });
    fill(
        tervane::ip_pril_i2u, 2,
        +[](std::int64_t e) { return std::int32_t(69 + e); });
    fill(
        tervane::ip_pril_mass, 2,
        +[](std::int64_t e) { return 3.0 + double(e); });
    // e counts from 0, but the stored node and part numbers count from 1. Element 10 (e = 9) wraps
    // round the twelve nodes as 10, 11, 12, 1, 2, 3, 4, 5 and lies in part 2.
    for (int e = 0; e < kHexes; ++e) {
      part[e] = e % 2 + 1;
      for (int j = 0; j < 8; ++j)
        connectivity[8 * e + j] = (e + j) % kNodes + 1;
    }
    hexes.elementCount = kHexes;
    hexes.connectivity = connectivity;
    hexes.partIndex = part;
    nodes.nodeCount = kNodes;
    nodes.splitMap = splitMap;
  }

  std::vector<Chunk> geometry(const ElementView &view, std::int32_t k,
                              ElementType code) {
    ElementWriter w(kFormatVersion, 0, settings, table);
    std::ostringstream os;
    w.writeGeometry(os, view, nodes, k, code);
    const std::string s = os.str();
    return trv_reader::walkChunks(trv_reader::Bytes(s.begin(), s.end()), 0, 0);
  }

  OutputAttributeSettings settings;
  OutputAttributeTable table;
  ElementView hexes;
  NodeView nodes;
  std::int32_t connectivity[8 * kHexes];
  std::int32_t part[kHexes];
  std::int32_t splitMap[kNodes] = {};
};

// The length from offset on must be a multiple of four, because the loop tests only where a word
// starts.
std::vector<std::int32_t> wordsFrom(const Chunk &c, std::size_t offset) {
  std::vector<std::int32_t> w;
  for (std::size_t at = offset; at < c.payload.size(); at += 4)
    w.push_back(trv_reader::i32At(c.payload, at));
  return w;
}

} // namespace

TEST_F(ElementWriterTest, GeometryOfOneFamily) {
  const auto chunks = geometry(hexes, 8, ElementType::LinearHexahedron);
  ASSERT_EQ(chunks.size(), 4u);
  const std::uint32_t tags[] = {1005, 1006, 1064, 1009};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(chunks[i].tag, tags[i]);
    EXPECT_EQ(chunks[i].state, 0u);
    // The word at offset 8 is the database code. For hexahedra it equals the solver type 2; the
    // pentahedra below, with 3 against 7, tell the two apart.
    EXPECT_EQ(trv_reader::i32At(chunks[i].payload, 8), 2);
  }
  std::vector<std::int32_t> ids, parts;
  for (int e = 1; e <= kHexes; ++e) {
    ids.push_back(500 + e);
    parts.push_back(e % 2 ? 7 : 9);
  }
  EXPECT_EQ(wordsFrom(chunks[0], 12), ids);
  EXPECT_EQ(wordsFrom(chunks[1], 12), parts);
  ASSERT_EQ(chunks[2].payload.size(), 12u + 4 * kHexes);
  for (int e = 1; e <= kHexes; ++e)
    EXPECT_EQ(trv_reader::f32At(chunks[2].payload, 12 + 4 * (e - 1)),
              0.25f * e);

  const Chunk &structure = chunks[3];
  // 12 bytes of leading words, a 40-byte name and 10 x 8 node ids of 4 bytes: 52 + 320 = 372.
  EXPECT_EQ(structure.payload.size(), 372u);
  EXPECT_EQ(trv_reader::nameAt(structure.payload, 12), "Structure");
  const auto users = wordsFrom(structure, 52);
  ASSERT_EQ(users.size(), 80u);
  for (int i = 0; i < 80; ++i)
    EXPECT_EQ(users[i], 1000 + connectivity[i]) << i;
}

TEST_F(ElementWriterTest, DatabaseCodeSelectsTheSolverFamily) {
  // Database code 3 is the solver's linear pentahedron (7): its ids and masses
  // are written.
  std::int32_t prismNodes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::int32_t prismParts[2] = {2, 1};
  ElementView prisms;
  prisms.elementCount = 2;
  prisms.connectivity = prismNodes;
  prisms.partIndex = prismParts;
  const auto chunks = geometry(prisms, 6, ElementType::LinearPentahedron);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(trv_reader::i32At(chunks[0].payload, 8), 3);
  EXPECT_EQ(wordsFrom(chunks[0], 12), (std::vector<std::int32_t>{70, 71}));
  EXPECT_EQ(wordsFrom(chunks[1], 12), (std::vector<std::int32_t>{9, 7}));
  // Masses start at offset 12, so offset 16 is the second one: 3.0 + 2 = 5.
  EXPECT_EQ(trv_reader::f32At(chunks[2].payload, 16), 5.0f);
  EXPECT_EQ(chunks[3].payload.size(), 52u + 4 * 12);
}

TEST_F(ElementWriterTest, NodeSplittingMovesConnectivityToTheStates) {
  // The views refer to the fixture's arrays, so the map entry set after SetUp is seen by the
  // writer too.
  nodes.nodeSplit = 1;
  splitMap[2] = 1; // node 3 was split from node 1
  const auto chunks = geometry(hexes, 8, ElementType::LinearHexahedron);
  EXPECT_TRUE(trv_reader::chunksWithTag(chunks, 1009).empty());
  EXPECT_EQ(chunks.size(), 3u);

  for (std::int32_t split : {0, 1}) {
    ElementWriter w(kFormatVersion, kFlagCompressed, settings, table);
    std::ostringstream os;
    // Writes only the first two elements, 2 x 8 ids, for state 4. Both rounds pass the same map
    // with its entry for node 3, so the split argument alone decides whether the entry is applied.
    w.writeConnectivity(os, 4, connectivity, splitMap, 8, 2, split,
                        ElementType::LinearHexahedron);
    const std::string s = os.str();
    const auto state = trv_reader::walkChunks(
        trv_reader::Bytes(s.begin(), s.end()), 0, kFlagCompressed);
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(state[0].state, 4u);
    const auto users = wordsFrom(state[0], 52);
    ASSERT_EQ(users.size(), 16u);
    // Element 1 holds node 3 at position 2; a node without a map entry keeps
    // its id.
    EXPECT_EQ(users[2], split ? 1001 : 1003);
    EXPECT_EQ(users[1], 1002);
    EXPECT_EQ(users[9],
              split ? 1001 : 1003); // element 2 holds node 3 at position 1
  }
}
