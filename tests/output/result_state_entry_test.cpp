/*
 * Writes result states for a small two-element model through the argument block the output driver
 * fills, then reads the database and the state files back to check chunk order, state numbers and
 * stored values. The fixture builds the model first and then points the argument block into its
 * arrays, so those arrays must keep their place afterwards. Tests change the arguments or the
 * buffers they point to, trigger a write through output(), and open files only after it has
 * returned.
 */
#include "output/result_state_entry.hpp"

#include "elements/solid_fixture.hpp"
#include "model/material_type_table.hpp"
#include "output/result_state_arguments.hpp"
#include "output/trv_reader.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using trv_reader::Chunk;

namespace {

std::vector<std::uint32_t> tags(const std::vector<Chunk>& chunks) {
    std::vector<std::uint32_t> t;
    for (const Chunk& c : chunks)
        t.push_back(c.tag);
    return t;
}

// Two Johnson-Cook hexahedra side by side (12 nodes, one part) handed over as the output
// driver hands a state over.
class ResultStateEntry : public solidtest::SolidModel {
  protected:
    void SetUp() override {
        SolidModel::SetUp();
        using namespace tervane;
        // Runs before history_count[2] is read further down, which sizes the history array.
        material_type_tables();
        std::vector<solidtest::Xyz> xyz;
        // x runs fastest, then y, then z, because corner() below computes node numbers from this
        // order.
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 3; ++i)
                    xyz.push_back({double(i), double(j), double(k)});
        set_nodes(xyz);
        std::vector<std::int32_t> ids;
        for (int n = 1; n <= 12; ++n)
            ids.push_back(n);
        solidtest::fill(ip_node_i2u, ids);
        set_parts({{2, 7850.0}});
        // 1-based number of grid point (i, j, k): (2, 1, 1) gives 1 + 2 + 3 + 6 = 12, the last
        // node. Element 1 becomes 1 2 5 4 7 8 11 10 and element 2 becomes 2 3 6 5 8 9 12 11, so
        // they share nodes 2, 5, 8 and 11.
        const auto corner = [](int i, int j, int k) { return 1 + i + 3 * j + 6 * k; };
        std::vector<std::int32_t> nodes;
        for (int e = 0; e < 2; ++e)
            for (const auto& c : {std::array{0, 0, 0},
                                  {1, 0, 0},
                                  {1, 1, 0},
                                  {0, 1, 0},
                                  {0, 0, 1},
                                  {1, 0, 1},
                                  {1, 1, 1},
                                  {0, 1, 1}})
                nodes.push_back(corner(e + c[0], c[1], c[2]));
        set_family(kHexLinear, nodes, {1, 1});
        const std::int32_t h = material_type_table.history_count[2];
        solidtest::sized(ip_hexl_history, 2 * 8 * h);
        solidtest::sized(ip_hexl_lochis, 2);
        // 1-based start of each element's history. With h values at each of 8 points, element 1
        // fills 1 to 8h and element 2 starts right behind it.
        at(ip_hexl_lochis, 1) = 1;
        at(ip_hexl_lochis, 2) = 1 + 8 * h;
        for (std::int32_t e = 1; e <= 2; ++e)
            at(ip_hexl_mass, e) = 7850.0;
        // Two elements with 8 points each; 8 x 0.125 gives volume 1, which at density 7850 agrees
        // with the mass set above.
        for (std::int64_t q = 1; q <= 16; ++q)
            at(ip_hexl_volume, q) = 0.125;

        folder = (dir_ / "out").string() + "/";
        fs::create_directories(folder);
        // Keys and values sit in slots 100 characters apart, so the second string starts at offset
        // 100.
        std::strcpy(keys, "Solver Version");
        std::strcpy(keys + 100, "Simulation Date");
        std::strcpy(values, "test");
        std::strcpy(values + 100, "today");

        ResultStateArguments& a = args;
        // Points into the folder member, which therefore must not be changed while args is in use.
        a.output_folder = folder.c_str();
        // The length includes the terminating null.
        a.output_folder_length = static_cast<std::int32_t>(folder.size()) + 1;
        a.metadata_count = 3;
        a.metadata_keys = keys;
        a.metadata_values = values;
        a.time_data = time;
        a.database_mode = databaseMode;
        a.part_total = part_total;
        a.node_total = node_total;
        a.solid_counts = element_counts.solid.data();
        a.node_coord = ptr(ip_node_coord);
        a.node_ini_coord = ptr(ip_node_ini_coord);
        a.node_velo = ptr(ip_node_velo);
        a.node_acc = zeros3;
        a.node_mass = ptr(ip_node_mass);
        // Zero buffers stand in for arrays this model does not set up, and some are shared: 12
        // entries are one per node, 36 are three components per node.
        a.contact_penetration = a.node_mscale = zerosF;
        a.node_free = a.split_n2m = zerosI;
        a.contact_forces = zeros3;
        // Family numbers count from 1, the per-family pointer arrays from 0.
        const std::size_t f = kHexLinear - 1;
        a.fail[f] = ptr(ip_hexl_fail);
        a.pid[f] = ptr(ip_hexl_pid);
        a.lochis[f] = ptr(ip_hexl_lochis);
        a.node[f] = ptr(ip_hexl_node);
        a.stress[f] = ptr(ip_hexl_stress);
        a.strain[f] = ptr(ip_hexl_strain);
        a.deps[f] = ptr(ip_hexl_deps);
        a.rmat[f] = ptr(ip_hexl_rmat);
        a.history[f] = ptr(ip_hexl_history);
        a.volume[f] = ptr(ip_hexl_volume);
        a.part_matid = ptr(ip_part_matid);
        a.mat_type = ptr(ip_mat_type);
        a.mat_parm = ptr(ip_mat_parm);
        a.type_table = &material_type_table;
    }

    // The counter is 1-based while states count from 0: counter 8 writes state 7. Without the wait
    // a test could read files the writer thread has not finished.
    void output(std::int32_t counter, double t) {
        args.output_count = counter;
        time[0] = t;
        tervane::write_result_state_(args);
        tervane::result_state_wait(); // the writer thread's state on disk
    }

    std::string folder;
    tervane::ResultStateArguments args;
    char keys[300] = {}, values[300] = {};
    double time[10] = {};
    std::int32_t databaseMode[15] = {};
    double zeros3[36] = {};
    float zerosF[12] = {};
    std::int32_t zerosI[12] = {};
};

} // namespace

TEST_F(ResultStateEntry, FirstCallWritesGeometryThenEveryCallOneState) {
    output(1, 0.0);
    output(2, 1e-3);
    const auto db = trv_reader::readDatabase(folder + "tervane.trv");
    EXPECT_EQ(db.version, 5);
    EXPECT_EQ(db.flags, 2); // the full-point switch is 0
    // Six chunks come once, from the first call; after them each call adds one 1000 and 1021 pair.
    EXPECT_EQ(tags(db.chunks), (std::vector<std::uint32_t>{1022, 1004, 1005, 1006, 1064, 1009, 1000,
                                                           1021, 1000, 1021}));
    const auto meta = trv_reader::parseMeta(db.chunks[0]);
    ASSERT_EQ(meta.size(), 2u);
    EXPECT_EQ(meta[1].value, "today");
    // 8 bytes in front, then 4 bytes for each of the 12 nodes.
    EXPECT_EQ(db.chunks[1].payload.size(), 8u + 4 * 12);
    EXPECT_EQ(trv_reader::i32At(db.chunks[2].payload, 8), 2); // linear hexahedra
    EXPECT_EQ(trv_reader::i32At(db.chunks[2].payload, 12), 201);
    EXPECT_EQ(db.chunks[5].payload.size(), 12u + 40 + 2 * 8 * 4);
    for (std::size_t s = 0; s < 2; ++s) {
        // The pairs start at chunk 6, so state 0 is at 6 and 7, state 1 at 8 and 9.
        const Chunk& frame = db.chunks[6 + 2 * s];
        EXPECT_EQ(frame.state, s);
        // Time is stored in single precision, hence the comparison with 1e-3f and not with the
        // double passed in.
        EXPECT_EQ(trv_reader::f32At(frame.payload, 8), s == 0 ? 0.0f : 1e-3f);
        EXPECT_EQ(trv_reader::i32At(db.chunks[7 + 2 * s].payload, 8), 1); // one part, one layer

        const auto state = trv_reader::readStateFile(
            folder + (s == 0 ? "tervane_0000.trv" : "tervane_0001.trv"), db.flags);
        ASSERT_GE(state.size(), 5u);
        const auto stateTags = tags(state);
        // The order is pinned for the first five chunks only; the loop below checks the state
        // number of them all.
        EXPECT_EQ(std::vector<std::uint32_t>(stateTags.begin(), stateTags.begin() + 5),
                  (std::vector<std::uint32_t>{1007, 1007, 1020, 1020, 1065}));
        EXPECT_EQ(trv_reader::nameAt(state[0].payload, 12), "Coordinate");
        EXPECT_EQ(trv_reader::nameAt(state[1].payload, 12), "Velocity");
        EXPECT_EQ(trv_reader::nameAt(state[3].payload, 12), "Added mass (%)");
        for (const Chunk& c : state)
            EXPECT_EQ(c.state, s);
    }
}

// Call 8 finds no database in the folder, so geometry and a state 0 at time 0 are written before
// state 7. That makes 6 + 2 x 2 = 10 chunks, and the state numbers jump from 0 to 7.
TEST_F(ResultStateEntry, ContinuedRunWithoutDatabaseStartsAgainAtStateZero) {
    args.continuation_run = 1;
    output(8, 2.5e-3);
    const auto db = trv_reader::readDatabase(folder + "tervane.trv");
    const auto t = tags(db.chunks);
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(std::vector<std::uint32_t>(t.end() - 4, t.end()),
              (std::vector<std::uint32_t>{1000, 1021, 1000, 1021}));
    EXPECT_EQ(db.chunks[6].state, 0u);
    EXPECT_EQ(trv_reader::f32At(db.chunks[6].payload, 8), 0.0f);
    EXPECT_EQ(db.chunks[8].state, 7u);
    EXPECT_EQ(trv_reader::f32At(db.chunks[8].payload, 8), 2.5e-3f);
    EXPECT_TRUE(fs::exists(folder + "tervane_0000.trv"));
    EXPECT_TRUE(fs::exists(folder + "tervane_0007.trv"));
    EXPECT_FALSE(fs::exists(folder + "tervane_0001.trv"));
}

TEST_F(ResultStateEntry, CompressionFromTheCommandLine) {
    args.compress_results = 1;
    // Takes effect although SetUp has already run, because args holds a pointer to this array.
    databaseMode[0] = 1; // every integration point
    output(1, 0.0);
    const auto db = trv_reader::readDatabase(folder + "tervane.trv");
    // The flags follow the point switch, 1 here against 2 with the switch at 0; compression shows
    // on the chunks themselves.
    EXPECT_EQ(db.flags, 1);
    EXPECT_TRUE(db.chunks[1].compressed);
    const auto state = trv_reader::readStateFile(folder + "tervane_0000.trv", db.flags);
    EXPECT_TRUE(state[0].compressed);
    EXPECT_EQ(tags(state)[4], 1065u);
}
