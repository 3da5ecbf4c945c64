// Binary mesh files: the block reader and its size checks, the classic reader's module of
// eleven slots, and the newer parser's Node and Element imports under an include's context.

#include "deck_support.hpp"

#include "input_parser/binary_mesh.hpp"
#include "input_parser/mesh_commands.hpp"
#include "support/tbm_writer.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace TBM = tervane::TBM;
using tervane::testing::TbmWriter;
using tervane::testing::TempDir;

namespace {

// What a read handed on: node ids per node call, element ids per element call.
struct Seen {
    std::vector<std::vector<std::int32_t>> nodeCalls;
    std::vector<std::vector<std::int32_t>> hexCalls;
    std::pair<bool, std::string> result;
};

Seen read_file(const std::string& path) {
    Seen s;
    TBM::BinaryMeshReader reader;
    EXPECT_TRUE(reader.open(path));
    reader.setNodeCallback([&](const TBM::Node* n, std::uint64_t count) {
        std::vector<std::int32_t> ids;
        for (std::uint64_t k = 0; k < count; ++k)
            ids.push_back(n[k].id);
        s.nodeCalls.push_back(ids);
    });
    reader.setElementCallback<TBM::LHex>([&](const TBM::LHex* e, std::uint64_t count) {
        std::vector<std::int32_t> ids;
        for (std::uint64_t k = 0; k < count; ++k)
            ids.push_back(e[k].id);
        s.hexCalls.push_back(ids);
    });
    s.result = reader.read();
    return s;
}

TBM::LHex hex(std::int32_t id, std::int32_t part, std::int32_t first) {
    TBM::LHex h{id, part, {}};
    for (std::int32_t k = 0; k < 8; ++k)
        h.nodes[k] = first + k;
    return h;
}

const std::vector<TBM::Node> kTwoNodes{{1, 0.5f, 1.0f, 2.0f}, {2, 3.0f, 4.0f, 5.0f}};

} // namespace

TEST(BinaryMeshReader, BlocksReachTheirCallbacksInFileOrder) {
    TempDir dir;
    const std::string p = (dir.path() / "m.tbm").string();
    for (const bool compressed : {false, true}) {
        TbmWriter w(compressed);
        w.nodes(kTwoNodes);
        w.elements(std::vector<TBM::LHex>{hex(5, 1, 1)});
        const std::vector<TBM::Quad> quads{{9, 1, {1, 2, 3, 4}}};
        w.elements(quads);           // no handler: passed over
        w.block(7, 0, 0, "junk", 4); // unknown kind: passed over
        w.elements(std::vector<TBM::LHex>{hex(6, 1, 2), hex(7, 1, 3)});
        w.nodes({{3, 0, 0, 0}});
        w.save(p);
        const Seen s = read_file(p);
        EXPECT_EQ(s.result, (std::pair<bool, std::string>{true, ""})) << compressed;
        EXPECT_EQ(s.nodeCalls, (std::vector<std::vector<std::int32_t>>{{1, 2}, {3}}));
        EXPECT_EQ(s.hexCalls, (std::vector<std::vector<std::int32_t>>{{5}, {6, 7}}));
    }
    // A header alone reads without a call; 40 node bytes are two records, the rest ignored; a
    // compression byte of 2 stores the data as they are.
    TbmWriter header_only;
    header_only.save(p);
    EXPECT_TRUE(read_file(p).result.first);
    EXPECT_TRUE(read_file(p).nodeCalls.empty());
    TbmWriter odd;
    odd.header().compression = 2;
    std::string bytes(reinterpret_cast<const char*>(kTwoNodes.data()), 32);
    bytes += "12345678";
    odd.block(TBM::kNodeBlock, 0, 0, bytes.data(), bytes.size());
    odd.save(p);
    EXPECT_EQ(read_file(p).nodeCalls, (std::vector<std::vector<std::int32_t>>{{1, 2}}));
}

TEST(BinaryMeshReader, HeadersAreCheckedAndTheProbeReadsTheMagic) {
    TempDir dir;
    const std::string p = (dir.path() / "m.tbm").string();
    TbmWriter v2(false, 2);
    v2.nodes(kTwoNodes);
    v2.save(p);
    Seen s = read_file(p);
    EXPECT_EQ(s.result.second, "Unexpected file version.");
    EXPECT_TRUE(s.nodeCalls.empty());
    EXPECT_FALSE(TBM::isBinaryMeshFile(p, true));
    EXPECT_TRUE(TBM::isBinaryMeshFile(p, false));
    std::string bad = TbmWriter().bytes();
    bad[0] = 'X';
    parsertest::write(p, bad);
    EXPECT_EQ(read_file(p).result.second, "File is not Tervane Binary Mesh format.");
    EXPECT_FALSE(TBM::isBinaryMeshFile(p, false));
    EXPECT_FALSE(TBM::isBinaryMeshFile((dir.path() / "none.tbm").string(), false));
    EXPECT_FALSE(TBM::isBinaryMeshFile(dir.str(), false));
    TBM::BinaryMeshReader reader;
    EXPECT_FALSE(reader.open((dir.path() / "none.tbm").string()));
}

TEST(BinaryMeshReader, BlocksWhoseSizesDisagreeEndTheReadWithoutReadingPastThem) {
    TempDir dir;
    const std::string p = (dir.path() / "m.tbm").string();
    struct Case {
        const char* what;
        bool compressed;
        void (*spoil)(TBM::BlockHeader&);
        std::size_t cut; // bytes cut off the end of the file
        const char* message;
    } cases[] = {
        {"data past the end", false, [](TBM::BlockHeader& b) { b.dataSize = 1u << 30; }, 0,
         "Block data of 1073741824 bytes run past the end of the file (block at byte 80)"},
        {"file cut inside the data", false, nullptr, 8,
         "Block data of 80 bytes run past the end of the file (block at byte 80)"},
        {"file cut inside a header", false, nullptr, 90,
         "File ends inside a block header (block at byte 80)"},
        {"count beyond the data", false, [](TBM::BlockHeader& b) { b.count = 3; }, 0,
         "Element block of 3 records holds only 80 bytes (block at byte 80)"},
        {"raw size too large", true, [](TBM::BlockHeader& b) { b.rawSize += 40; }, 0,
         "Compressed block data do not decompress to its raw size"},
        {"raw size too small", true, [](TBM::BlockHeader& b) { b.rawSize -= 1; }, 0,
         "Compressed block data do not decompress to its raw size"},
        {"raw size beyond 2^31", true, [](TBM::BlockHeader& b) { b.rawSize = 1u << 31; }, 0,
         "Compressed block sizes must be below 2^31 bytes"},
        // Below 2^31 but more than the block's data can decompress to: refused before the
        // output is sized (a fuzz finding asked for 1.2 GB from a 24-byte block).
        {"raw size beyond the data's reach", true,
         [](TBM::BlockHeader& b) { b.rawSize = static_cast<std::uint32_t>(255 * b.dataSize + 65); },
         0, "exceeds what its"},
    };
    for (const Case& c : cases) {
        TbmWriter w(c.compressed);
        w.nodes(kTwoNodes);
        TBM::BlockHeader& b = w.elements(std::vector<TBM::LHex>{hex(5, 1, 1), hex(6, 1, 2)});
        if (c.spoil != nullptr) c.spoil(b);
        std::string bytes = w.bytes();
        bytes.resize(bytes.size() - c.cut);
        parsertest::write(p, bytes);
        const Seen s = read_file(p);
        EXPECT_FALSE(s.result.first) << c.what;
        EXPECT_NE(s.result.second.find(c.message), std::string::npos)
            << c.what << ": " << s.result.second;
        // The block before the faulty one was handed on, the faulty one never.
        EXPECT_EQ(s.nodeCalls.size(), 1u) << c.what;
        EXPECT_TRUE(s.hexCalls.empty()) << c.what;
    }
}

// The inputs the binary mesh fuzz target found faults with, kept once mended: each is refused
// with a reason (or read), never a crash or an allocation its file does not bound.
TEST(BinaryMeshReader, KeptFuzzFindingsAreRefusedWithAReason) {
    const std::filesystem::path folder =
        std::filesystem::path(TERVANE_TEST_DECKS) / "fuzz" / "binary_mesh";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const Seen s = read_file(entry.path().string());
        EXPECT_TRUE(s.result.first || !s.result.second.empty()) << entry.path().filename();
        ++seen;
    }
    EXPECT_GE(seen, 1u);
}

TEST(BinaryMeshModule, SlotsCountsAndClear) {
    using namespace tervane;
    std::int32_t status = -1;
    for (const char* name : {"mesh.tbm", "a.b.tbm", ".tbm", "  mesh.tbm  "}) {
        bin_mesh_check_ext_(name, status);
        EXPECT_EQ(status, 0) << name;
    }
    for (const char* name : {"mesh.TBM", "mesh.tbm2", "mesh", "dir.tbm/mesh"}) {
        bin_mesh_check_ext_(name, status);
        EXPECT_EQ(status, 1) << name;
    }
    TempDir dir;
    const std::string a = (dir.path() / "a.tbm").string();
    const std::string b = (dir.path() / "b.tbm").string();
    TbmWriter wa;
    wa.nodes(kTwoNodes);
    wa.elements(std::vector<TBM::LPen>{{5, 2, {1, 2, 3, 4, 5, 6}}, {6, 2, {7, 8, 9, 10, 11, 12}}});
    wa.elements(std::vector<TBM::Tria>{{8, 3, {7, 8, 9}}});
    wa.save(a);
    TbmWriter wb;
    wb.nodes({{3, 1.5f, 0, 0}});
    wb.save(b);

    bin_mesh_clear_();
    std::int32_t nodes = -1;
    std::vector<std::int32_t> counts(11, -1);
    bin_mesh_read_(b.c_str(), nodes, counts.data(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nodes, 1);
    EXPECT_EQ(counts, std::vector<std::int32_t>(11, 0));
    std::vector<std::int32_t> untouched(4, -7);
    bin_mesh_get_elements_(7, untouched.data());
    EXPECT_EQ(untouched, std::vector<std::int32_t>(4, -7));

    // Without a clear between them the second file adds to the first.
    bin_mesh_read_(a.c_str(), nodes, counts.data(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nodes, 3);
    std::vector<std::int32_t> expected(11, 0);
    expected[6] = 20;
    expected[9] = 6;
    EXPECT_EQ(counts, expected);
    std::vector<std::int32_t> ids(3);
    std::vector<double> data(15);
    bin_mesh_get_nodes_(ids.data(), data.data());
    EXPECT_EQ(ids, (std::vector<std::int32_t>{3, 1, 2}));
    EXPECT_EQ(data, (std::vector<double>{1.5, 0, 0, 0, 0, 0.5, 1, 2, 0, 0, 3, 4, 5, 0, 0}));
    std::vector<std::int32_t> pen(20);
    bin_mesh_get_elements_(7, pen.data());
    EXPECT_EQ(std::vector<std::int32_t>(pen.begin(), pen.begin() + 10),
              (std::vector<std::int32_t>{5, 2, 1, 2, 3, 4, 5, 5, 6, 6}));
    std::vector<std::int32_t> tri(6);
    bin_mesh_get_elements_(10, tri.data());
    EXPECT_EQ(tri, (std::vector<std::int32_t>{8, 3, 7, 8, 9, 9}));
    bin_mesh_clear_();
    bin_mesh_read_(b.c_str(), nodes, counts.data(), status);
    EXPECT_EQ(nodes, 1);

    // A file that does not open leaves the counts alone; a refused header gives status 1.
    nodes = -5;
    bin_mesh_read_((dir.path() / "none.tbm").string().c_str(), nodes, counts.data(), status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(nodes, -5);
    parsertest::write(dir.path() / "bad.tbm", "XBM#\x01");
    bin_mesh_read_((dir.path() / "bad.tbm").string().c_str(), nodes, counts.data(), status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(bin_mesh_last_error(), "File is not Tervane Binary Mesh format.");
    bin_mesh_clear_();
}

TEST(BinaryMeshImport, NodesAndElementsTakeTheIncludesContext) {
    namespace ip = tervane::input_parser;
    TempDir dir;
    TbmWriter w;
    w.nodes(kTwoNodes);
    w.elements(std::vector<TBM::LTet>{{1, 2, {10, 20, 30, 40}}});
    w.elements(std::vector<TBM::Quad>{{1, 2, {10, 20, 30, 40}}});
    w.elements(std::vector<TBM::Tria>{{2, 2, {7, 8, 9}}});
    w.elements(std::vector<TBM::LHex>{hex(1, 2, 1)});
    w.save((dir.path() / "inc.tbm").string());
    // Node offset 100, element offset 1000, part offset 50, moved by (10, 0, 0), mirrored. A
    // keyword node with a binary node's id and a keyword element with a binary element's id
    // pass without a message.
    parsertest::write(
        dir.path() / "d.k",
        "*NODE\n101, 0, 0, 0\n*INCLUDE\ninc.tbm\n1, 1, 1, 100, 1000, 50\n"
        "0, 0, 0, 10, 0, 0\n1, 0, 0, 0, 1, 0, 1\n*ELEMENT_LTET\n1001, 1, 1, 2, 3, 4\n");
    ip::InputParser parser{2, 0, 1000};
    const parsertest::Read r = parsertest::read(parser, (dir.path() / "d.k").string());
    EXPECT_EQ(r.err, "");
    const auto* n = parsertest::find_class<ip::Node>(parser);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->nodeIds, (std::vector<std::int32_t>{101, 101, 102}));
    EXPECT_EQ(n->nodeCodes, (std::vector<std::int32_t>{0, 0, 0}));
    ASSERT_EQ(n->nodeCoordinates.size(), 3u);
    // Moved by (10, 0, 0) and mirrored in z.
    EXPECT_EQ(n->nodeCoordinates[1], (ip::Vec3{10.5, 1.0, -2.0}));
    const auto* e = parsertest::find_class<ip::Element>(parser);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ltet.ids, (std::vector<std::int32_t>{1001, 1001}));
    EXPECT_EQ(e->ltet.nodes[0], (std::array<std::int32_t, 4>{120, 110, 130, 140}));
    EXPECT_EQ(e->ltet.lines[0], 0);
    EXPECT_EQ(e->ltet.files[0], (dir.path() / "inc.tbm").string());
    EXPECT_EQ(e->shell.nodes, (std::vector<std::array<std::int32_t, 4>>{{110, 120, 130, 140},
                                                                        {107, 108, 109, 109}}));
    EXPECT_EQ(e->shell.partIds, (std::vector<std::int32_t>{52, 52}));
    EXPECT_EQ(e->lhex.nodes[0],
              (std::array<std::int32_t, 8>{105, 106, 107, 108, 101, 102, 103, 104}));

    // A refused file is "Could not open file" at the file, whatever the reader's reason.
    std::string cut = w.bytes();
    cut.resize(cut.size() - 8);
    parsertest::write(dir.path() / "cut.tbm", cut);
    parsertest::write(dir.path() / "e.k", "*INCLUDE\ncut.tbm\n");
    ip::InputParser second{2, 0, 1000};
    const parsertest::Read r2 = parsertest::read(second, (dir.path() / "e.k").string());
    EXPECT_NE(r2.err.find("Could not open file"), std::string::npos) << r2.err;
}
