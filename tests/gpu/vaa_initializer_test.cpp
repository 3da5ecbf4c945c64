// The device assessment's model builder on the plate over the box, built in this process: its
// counts and cell lists against the host set-up's, the edge faces of the plate, the frame
// angles, the older fragment list, the refusals of bad input and a failed build that leaves
// nothing behind.

#include "app/command_line.hpp"
#include "app/solver_run.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "gpu/vaa_initializer.hpp"
#include "gpu/vaa_module.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/user_exports.hpp"
#include "platform/gpu_runtime.hpp"
#include "support/host_devices.hpp"
#include "support/temp_dir.hpp"
#include "support/vaa_plate_records.hpp"
#include "vaa/vaa_commands.hpp"
#include "vaa/vaa_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tervane;
using namespace tervane::gpu;

namespace {

const std::string kPlate = std::string(TERVANE_TEST_DECKS) + "/vaa/plate.k";

// The vector is an independent copy, so a test can spoil a builder input without touching the
// model's own array. Its element type follows from the pool tag, and n counts array elements, not
// entities: three per node for coordinates, for instance.
template <Pool P> auto copy_of(NamedArray<P> a, std::int64_t n) {
    return std::vector<pool_elem_t<P>>(ptr(a), ptr(a) + n);
}

// The plate over the box, run in this process with an edge width of 2 in its material table;
// afterwards the model's tables as the builder's inputs.
class VaaInitializerPlate : public ::testing::Test {
  protected:
    // Edits the deck, runs it in this process, then copies the model's global tables into the
    // fixture. The copies come after new_run because that run is what fills the tables; the
    // pointers in param and in are set last, once the vectors have their final sizes.
    void SetUp() override {
        std::ifstream deck_in(kPlate);
        std::string deck((std::istreambuf_iterator<char>(deck_in)), {});
        // The lookups are asserted because replace with npos would throw, and the tests rely on
        // the edit. The row gains a third value, so the column count in the table's header has to
        // go from 2 to 3 with it.
        const std::size_t row = deck.find("1, 12.5\n");
        ASSERT_NE(row, std::string::npos);
        deck.replace(row, 8, "1, 12.5, 2.0\n");
        const std::size_t columns = deck.find("5, 2\n");
        ASSERT_NE(columns, std::string::npos);
        deck.replace(columns, 5, "5, 3\n");
        std::filesystem::create_directories(dir.path() / "out");
        std::ofstream(dir.path() / "plate.k") << deck;

        const std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        // These globals stand in for what a start from the command line would set. The output
        // folder is assigned, with its closing slash, before result_file_names, which takes no
        // argument and so has to find the folder already in place.
        timers_init_(timer_values);
        echo_enabled = 0;
        benchmark_run = 1;
        output_folder = (dir.path() / "out").string() + "/";
        result_file_names();
        DriverState& d = driver_state;
        // Starting from a fresh DriverState keeps inputs of an earlier test in the same process
        // out of this run.
        d = DriverState{};
        d.input_count = 1;
        d.input_names[0] = (dir.path() / "plate.k").string();
        d.input_folders[0] = input_folder(d.input_names[0], d.folder_lengths[0]);
        new_run(SolverArguments{});
        std::filesystem::current_path(here);

        // The record counts from 1 and the vectors from 0, so integer j lands in ints[j - 1]. The
        // tests below use the shifted numbers: ints[7] is integer 8 and reals[4] is real 5.
        for (std::int32_t j = 1; j <= 14; ++j)
            ints.push_back(vaa_record.integer(j));
        for (std::int32_t j = 1; j <= 10; ++j)
            reals.push_back(vaa_record.real(j));
        // The braces widen the count to 64 bits before the multiplication, so 3 per node or 200
        // per material can't overflow a 32-bit product. Arrays whose length is no fixed multiple
        // of a count are copied over their whole room instead.
        coords = copy_of(ip_node_coord, 3 * std::int64_t{node_total});
        mats = copy_of(ip_mat_parm, 200 * std::int64_t{material_total});
        records = copy_of(ip_table_idata, room(ip_table_idata));
        values = copy_of(ip_table_val, room(ip_table_val));
        face_nodes = copy_of(ip_face_1, 6 * std::int64_t{face_total});
        owner_offset = copy_of(ip_face_2, face_total);
        owners = copy_of(ip_face_3, room(ip_face_3));
        normals = copy_of(ip_face_norm, 3 * std::int64_t{face_total});
        centres = copy_of(ip_face_center, 3 * std::int64_t{face_total});
        sizes = copy_of(ip_face_size, face_total);
        exterior = copy_of(ip_face_ext, face_total);
        for (std::int32_t t = 1; t <= 9; ++t)
            solids[static_cast<std::size_t>(t - 1)] = element_count(t);
        spall = vaa_spall_count_();

        // param and in hold bare pointers into the fixture's vectors. Changing an entry in place
        // is seen by the next build, but an operation that may reallocate a vector needs its
        // pointer set again.
        param.faceExterior = exterior.data();
        param.solidCounts = solids.data();
        param.shellCount = element_counts.shell;
        param.nodeCount = node_total;
        param.faceCount = face_total;
        param.curveCount = curve_count;
        param.materialCount = material_total;
        // One slot more than there are parts: with the plate and the box the per-part tables have
        // three entries.
        param.partSlots = part_total + 1;

        in.commandIntegers = ints.data();
        in.commandReals = reals.data();
        in.nodeCoordinates = coords.data();
        in.materialParameters = mats.data();
        in.tableRecords = records.data();
        in.tableValues = values.data();
        in.faceNodes = face_nodes.data();
        in.faceOwnerOffset = owner_offset.data();
        in.faceOwners = owners.data();
        in.faceNormals = normals.data();
        in.faceCenters = centres.data();
        in.faceSizes = sizes.data();
        in.faceAreas = sizes.data(); // read only with spall
        in.legacySpallCount = &spall;
    }
    // Both globals go back even for tests that never changed them. The bridge's functions reach
    // the fixture through served, so they must not stay installed once this object is destroyed.
    void TearDown() override {
        vaa_parser_bridge = saved_bridge;
        new_parser_enabled = saved_parser;
    }

    // Serves the sub-commands from the instances below in place of the command store.
    void serve_subcommands() {
        // The functions put into the bridge capture nothing and find the fixture through the
        // static pointer, so served is set before they can be called. They read the vectors at
        // call time, so a test may refill the commands between two builds.
        new_parser_enabled = 1;
        served = this;
        vaa_parser_bridge.instance_count = [](std::int32_t kind) {
            return static_cast<std::int32_t>(served->instances(kind).size());
        };
        vaa_parser_bridge.load = [](std::int32_t kind, std::int32_t i, VaaParsedInstance& out) {
            // Instances are asked for by a number from 1, the vector counts from 0.
            out = served->instances(kind)[static_cast<std::size_t>(i - 1)];
        };
    }
    std::vector<VaaParsedInstance>& instances(std::int32_t kind) {
        // A kind that is neither spall nor masking falls through to the vital volumes.
        return kind == kParsedVaaSpall     ? spall_cmds
               : kind == kParsedVaaMasking ? masking_cmds
                                           : vital_cmds;
    }
    // Both arrays are marked as allocated even if a list is empty, as in the masking commands
    // below, which carry no reals.
    static VaaParsedInstance instance(std::vector<std::int32_t> i, std::vector<double> r) {
        VaaParsedInstance p;
        p.status = 0;
        p.ints_allocated = p.reals_allocated = true;
        p.ints = std::move(i);
        p.reals = std::move(r);
        return p;
    }

    tervane::testing::TempDir dir;
    std::vector<std::int32_t> ints;
    std::vector<double> reals;
    std::vector<double> coords, mats, values, normals, centres, sizes;
    std::vector<std::int32_t> records, face_nodes, owner_offset, owners, exterior;
    std::vector<std::int32_t> solids = std::vector<std::int32_t>(9, 0);
    std::int32_t spall = 0;
    VaaInitParam param;
    VaaInitInputs in;
    GpuTimer timer{"unused.info"};

    std::vector<VaaParsedInstance> spall_cmds, masking_cmds, vital_cmds;
    static inline VaaInitializerPlate* served = nullptr;
    // Default member initialisers run in the constructor, before SetUp and before
    // serve_subcommands, so these two hold the values the process had before the test.
    VaaParserBridge saved_bridge = vaa_parser_bridge;
    std::int32_t saved_parser = new_parser_enabled;
};

// Compares the builder with the tables the host run left in the model. Fixed numbers are checked
// beside the host's values, so an error shared by both set-ups would still show.
TEST_F(VaaInitializerPlate, CountsAndCellListsAgreeWithTheHostSetup) {
    const VaaInitializer b(param, timer, in);
    ASSERT_TRUE(b.isBuilt());
    const auto& c = b.gridCounts()->w;
    const auto& g = b.gridGeometry()->w;
    // The fifth word is the product of the four before it, 2 * 1 * 18 * 18 = 648. The last three
    // are the cells along the axes, giving the 1400 cells checked further down.
    const std::int32_t expected[8] = {2, 1, 18, 18, 648, 14, 10, 10};
    for (int w = 0; w < 8; ++w) {
        EXPECT_EQ(c[static_cast<std::size_t>(w)], expected[w]) << "word " << w;
        EXPECT_EQ(c[static_cast<std::size_t>(w)], vaa_int(w + 1)) << "word " << w;
    }
    EXPECT_EQ(c[14], 2);
    EXPECT_FLOAT_EQ(g[6], 2.5F);
    EXPECT_FLOAT_EQ(g[7], 1.0F);
    EXPECT_FLOAT_EQ(g[1], 180.0F); // 0 to 180 in two frames: one step of 180
    EXPECT_FLOAT_EQ(g[8], -11.5F);
    EXPECT_FLOAT_EQ(g[19], 5.0F); // target box: the box part, unpadded
    EXPECT_FLOAT_EQ(g[26], 2.0F);

    // The same elements and the same cell runs as the host set-up's buckets.
    ASSERT_EQ(c[9], vaa_int(10));
    // The counts are asserted, not just expected, because the loops below index both sides' lists
    // up to them.
    ASSERT_EQ(c[8], vaa_int(9));
    EXPECT_EQ(c[9], 40);
    for (std::int32_t j = 1; j <= c[9]; ++j) {
        // The sign takes part in the comparison: an element that is only protected has a negative
        // index, and the capacity check below depends on it.
        EXPECT_EQ(b.elementIndex()[static_cast<std::size_t>(j - 1)], at(ip_va_element_id, j));
        // Armour of factor Q / capacity = 1; the protected box only: none.
        EXPECT_FLOAT_EQ(b.elementCapacity()[static_cast<std::size_t>(j - 1)],
                        at(ip_va_element_id, j) > 0 ? 1.0F : 0.0F);
    }
    const std::int64_t cells = 14 * 10 * 10;
    // The start list has one entry beyond the last cell, so the run of cell k ends where the entry
    // k + 1 begins. The loop includes that closing entry, which is why it runs to k <= cells.
    ASSERT_EQ(b.cellElementStart().size(), static_cast<std::size_t>(cells) + 1);
    for (std::int64_t k = 0; k <= cells; ++k)
        ASSERT_EQ(b.cellElementStart()[static_cast<std::size_t>(k)], at(ip_va_search_ptr, k + 1))
            << "cell " << k;
    for (std::int32_t k = 0; k < c[8]; ++k)
        ASSERT_EQ(b.cellElements()[static_cast<std::size_t>(k)], at(ip_va_search_list, k + 1));

    // The plate's faces of +-x (its 10 thick broad sides) are gone; its narrow sides stay, and
    // the box part (no table row) gives none. Each cell lists its faces in descending order.
    std::set<std::int32_t> edge(b.cellFaces().begin(), b.cellFaces().end());
    std::int32_t narrow = 0;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        if (exterior[static_cast<std::size_t>(f - 1)] == 0) continue;
        // The offset is a pair number from 1, and owners holds pairs of element and type. An
        // offset of 3 therefore reads slots 4 and 5; the first owner is enough to tell the part.
        const std::int32_t e = owners[2 * std::size_t(owner_offset[std::size_t(f - 1)] - 1)];
        const std::int32_t t = owners[2 * std::size_t(owner_offset[std::size_t(f - 1)] - 1) + 1];
        // The normals of the plate lie along the axes, so the x component is near 1 in size on a
        // broad side and near 0 on a narrow one; 0.5 separates the two whatever the sign.
        const bool broad = std::fabs(normals[3 * std::size_t(f - 1)]) > 0.5;
        const bool listed = edge.count(f) == 1;
        if (element_part(e, t) == 2 || broad) {
            EXPECT_FALSE(listed) << "face " << f;
            EXPECT_EQ(b.faceMaterial()[static_cast<std::size_t>(f - 1)], 0);
        } else {
            EXPECT_TRUE(listed) << "face " << f;
            EXPECT_EQ(b.faceMaterial()[static_cast<std::size_t>(f - 1)], 1);
            ++narrow;
        }
    }
    EXPECT_EQ(narrow, 4 * 2 * 4); // four narrow sides of 2 x 4 quadrilaterals
    // The starts count from 1, so entries j and j + 1 sit in slots j - 1 and j. With starts 5 and
    // 8 the cell owns slots 4, 5 and 6, and two neighbouring pairs are compared; a cell with fewer
    // than two faces compares nothing. Writing k + 1 < size avoids an unsigned wrap for an empty
    // list.
    for (std::size_t k = 0; k + 1 < b.cellFaceStart().size(); ++k)
        for (std::int32_t j = b.cellFaceStart()[k]; j + 1 < b.cellFaceStart()[k + 1]; ++j)
            EXPECT_GT(b.cellFaces()[static_cast<std::size_t>(j - 1)],
                      b.cellFaces()[static_cast<std::size_t>(j)]);
    EXPECT_EQ(b.cellFaceCount(), static_cast<std::int32_t>(b.cellFaces().size()));
    EXPECT_FALSE(b.facePropertiesGiven());

    // One fragment per body, found by the search; the parts' roles.
    std::set<std::int32_t> fragments(b.fragmentOfElement().begin(), b.fragmentOfElement().end());
    // The set also shows that no entry of the array is left at 0, so every solid was reached.
    EXPECT_EQ(fragments, (std::set<std::int32_t>{1, 2}));
    EXPECT_EQ(b.armourPart()[0], 1);
    EXPECT_EQ(b.armourPart()[1], 0);
}

// A full circle is divided by the number of frames, 360 / 36 = 10, since its end would repeat the
// start. An open range is divided by the number less one, 350 / 35 = 10. A single frame stands at
// the start angle, yet its step is still the whole range, such as 50 - 30 = 20.
TEST_F(VaaInitializerPlate, FrameAngles) {
    const struct {
        std::int32_t nh, nv;
        double h0, h1, v0, v1;
        float step_h, step_v;
        std::vector<float> h, v;
    } cases[] = {
        {36, 1, 0.0, 360.0, 0.0, 0.0, 10.0F, 0.0F, {}, {0.0F}},
        {36, 1, 0.0, 350.0, 0.0, 0.0, 10.0F, 0.0F, {}, {0.0F}},
        {1, 1, 30.0, 50.0, 5.0, 9.0, 20.0F, 4.0F, {30.0F}, {5.0F}},
        {1, 2, 30.0, 50.0, -10.0, 80.0, 20.0F, 90.0F, {30.0F}, {-10.0F, 80.0F}},
    };
    for (const auto& k : cases) {
        // The values are changed in place, so the pointers in the inputs stay valid and a new
        // builder picks them up.
        ints[7] = k.nh;
        ints[8] = k.nv;
        reals[4] = k.h0;
        reals[5] = k.h1;
        reals[6] = k.v0;
        reals[7] = k.v1;
        const VaaInitializer b(param, timer, in);
        const auto& g = b.gridGeometry()->w;
        EXPECT_FLOAT_EQ(g[1], k.step_h) << k.h1;
        EXPECT_FLOAT_EQ(g[3], k.step_v) << k.v1;
        std::vector<float> h = k.h;
        // An empty list in the case stands for the 36 angles of the circle, which both 36-frame
        // cases share.
        if (h.empty())
            for (int i = 0; i < 36; ++i)
                h.push_back(10.0F * i); // 0 ... 350, the end angle not repeated
        const std::span<const float> a = b.frameAngles();
        // The angles come as pairs, horizontal then vertical, with the vertical angle running
        // fastest. The last case gives 30, -10, 30, 80.
        ASSERT_EQ(a.size(), 2 * h.size() * k.v.size());
        for (std::size_t ih = 0; ih < h.size(); ++ih)
            for (std::size_t iv = 0; iv < k.v.size(); ++iv) {
                EXPECT_FLOAT_EQ(a[2 * (ih * k.v.size() + iv)], h[ih]);
                EXPECT_FLOAT_EQ(a[2 * (ih * k.v.size() + iv) + 1], k.v[iv]);
            }
    }
}

TEST_F(VaaInitializerPlate, ArmourOfAllPartsAndNoProtectedType) {
    const std::int32_t base_armour = ints[2];
    // Armour of every part: every slot flagged, the spare too; the box part, also protected and
    // without vital volumes, stays protected only.
    ints[2] = 100;
    {
        const VaaInitializer b(param, timer, in);
        EXPECT_EQ(std::vector<std::int32_t>(b.armourPart().begin(), b.armourPart().end()),
                  (std::vector<std::int32_t>{1, 1, 1}));
        std::int32_t negative = 0;
        for (std::int32_t e : b.elementIndex())
            negative += e < 0 ? 1 : 0;
        // The eight elements of the box keep their negative index although their part is now
        // flagged as armour.
        EXPECT_EQ(negative, 8);
    }
    // Protected volume type 0: the target box is the padded model box.
    ints[2] = base_armour;
    // The armour selection is back at the deck's value, so the changed target box comes from the
    // protected type alone. Words 8 to 13 hold the model box, low corner then high corner, and
    // words 14 to 19 the target box in the same order.
    ints[4] = 0;
    const VaaInitializer b(param, timer, in);
    for (std::size_t a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(b.gridGeometry()->w[14 + a], b.gridGeometry()->w[8 + a]);
        EXPECT_FLOAT_EQ(b.gridGeometry()->w[17 + a], b.gridGeometry()->w[11 + a]);
    }
}

// The list is one run of element numbers cut up by the sizes: with 25 and 15 the first 25 entries
// form fragment 1 and the rest fragment 2. The first and last entries are looked up to check both
// ends.
TEST_F(VaaInitializerPlate, OlderFragmentListUpToTheSolidCount) {
    std::vector<std::int32_t> users;
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e)
            users.push_back(element_i2u_(e, t));
    ASSERT_EQ(users.size(), 40U);
    // Two fragments covering every solid exactly: accepted.
    std::vector<std::int32_t> sizes_ok = {25, 15};
    in.legacyFragmentCount = 2;
    in.legacyFragmentSizes = sizes_ok.data();
    in.legacyFragmentElements = users.data();
    {
        const VaaInitializer b(param, timer, in);
        EXPECT_EQ(b.fragmentOfElement()[static_cast<std::size_t>(users[0] - 1)], 1);
        EXPECT_EQ(b.fragmentOfElement()[static_cast<std::size_t>(users[39] - 1)], 2);
    }
    // One element more than there are solids.
    std::vector<std::int32_t> sizes_over = {25, 16};
    // The extra entry repeats the first element, so this list breaks two rules at once: 25 + 16 =
    // 41 entries for 40 solids, and a duplicate. The expected message shows that the count is
    // tested first. The push may move the vector, hence the new pointer below.
    users.push_back(users[0]);
    in.legacyFragmentSizes = sizes_over.data();
    in.legacyFragmentElements = users.data();
    try {
        const VaaInitializer b(param, timer, in);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "VAA initializer: legacy fragment list exceeds solid element count");
    }
    // An element in two fragments.
    std::vector<std::int32_t> twice = {1, 1};
    std::vector<std::int32_t> same = {users[3], users[3]};
    in.legacyFragmentSizes = twice.data();
    in.legacyFragmentElements = same.data();
    EXPECT_THROW(VaaInitializer(param, timer, in), std::invalid_argument);
}

// Each case starts from valid inputs, makes one change and expects the exact message, so a refusal
// for some other reason fails the test.
TEST_F(VaaInitializerPlate, BadInputIsRefusedByName) {
    const VaaInitInputs base = in;
    const VaaInitParam base_param = param;
    const std::vector<std::int32_t> base_ints = ints;
    const std::vector<double> base_reals = reals;
    const std::vector<std::int32_t> base_records = records;
    std::vector<float> sensitivity = {0.5F};
    // A valid vital volume on part 2, with the count in param matching the one command served. The
    // spall cases call it first because spall without a vital volume is refused in its own right,
    // which would hide the error they are after.
    const auto with_vital_volume = [&] {
        vital_cmds = {instance({7, 6, 2}, {0.5})};
        param.vitalVolumeCount = 1;
        param.sensitivities = sensitivity.data();
    };
    const struct {
        const char* what;
        std::function<void()> change;
        std::string message;
        // Tells which of the two exception types is expected. It is set for the count of
        // 2147483647, where a loop from 1 up to and including the count could not step past its
        // end in 32 bits.
        bool overflow = false;
    } cases[] = {
        {"masking flag without a masking command", [&] { param.maskingFlag = 1; },
         "VAA initializer: command counts and VaaInitParam disagree"},
        {"cone angle 180",
         [&] {
             with_vital_volume();
             spall_cmds = {instance({1}, {180.0, 5.0, 1.0})};
             param.spallFlag = 1;
         },
         "VAA initializer: invalid spall material parameters"},
        {"spall material absent from the table",
         [&] {
             with_vital_volume();
             spall_cmds = {instance({2}, {60.0, 5.0, 1.0})};
             param.spallFlag = 1;
         },
         "VAA initializer: duplicate spall material or material absent from table"},
        {"spall material twice",
         [&] {
             with_vital_volume();
             spall_cmds = {instance({1}, {60.0, 5.0, 1.0}), instance({1}, {30.0, 5.0, 1.0})};
             param.spallFlag = 1;
         },
         "VAA initializer: duplicate spall material or material absent from table"},
        {"spall without vital volume",
         [&] {
             spall_cmds = {instance({1}, {60.0, 5.0, 1.0})};
             param.spallFlag = 1;
         },
         "VAA initializer: spall requires explicit vital volumes"},
        {"capacity that underflows in real*4", [&] { reals[0] = 1.0e-50; },
         "VAA initializer: positive input underflowed in real*4 storage"},
        {"masking command of entity type 8",
         [&] {
             masking_cmds = {instance({1, 8, 1}, {})};
             param.maskingFlag = 1;
         },
         "VAA initializer: invalid masking command"},
        {"two masking commands with one ID",
         [&] {
             // The parts differ, so the shared ID 3 is what makes the pair invalid.
             masking_cmds = {instance({3, 6, 1}, {}), instance({3, 6, 2}, {})};
             param.maskingFlag = 1;
         },
         "VAA initializer: invalid masking command"},
        {"material table with 0 rows",
         [&] { records[100 * std::size_t(table_u2i(5) - 1) + 2] = 0; },
         "VAA initializer: malformed table " + std::to_string(table_u2i(5))},
        {"unknown armour part", [&] { ints[3] = 99; }, "VAA initializer: unknown part 99"},
        {"unknown material table", [&] { ints[6] = 77; }, "VAA initializer: unknown table 77"},
        {"negative ray spacing", [&] { reals[1] = -1.0; },
         "VAA initializer: invalid reference capacity, ray spacing or density"},
        {"sensitivity above 1",
         [&] {
             with_vital_volume();
             // Changed in place after the helper has stored the pointer, so the builder sees 1.5
             // at the same address.
             sensitivity[0] = 1.5F;
         },
         "VAA initializer: invalid vital-volume sensitivity"},
        {"split master beyond the nodes",
         [&] {
             // Static because the builder reads the array after this function has returned; a
             // local vector would leave a dangling pointer in the inputs.
             static std::vector<std::int32_t> masters;
             masters.assign(static_cast<std::size_t>(node_total), 0);
             // The first number past the valid range, as nodes count from 1 to node_total.
             masters[0] = node_total + 1;
             in.splitNodeMaster = masters.data();
         },
         "VAA initializer: invalid split-node mapping"},
        {"shell count at the loop limit", [&] { param.shellCount = 2147483647; },
         "VAA initializer: model count exceeds one-based loop range", true},
        {"face owner offset 0", [&] { std::fill(owner_offset.begin(), owner_offset.end(), 0); },
         "VAA initializer: invalid face owner offset"},
        {"face arrays missing", [&] { in.faceNormals = nullptr; },
         "VAA initializer: missing face arrays"},
    };
    serve_subcommands();
    for (const auto& k : cases) {
        in = base;
        param = base_param;
        ints = base_ints;
        reals = base_reals;
        records = base_records;
        // Assigning the saved vectors may move their storage, and base still carries the addresses
        // from before, so the pointers are taken again before the case makes its change.
        in.commandIntegers = ints.data();
        in.commandReals = reals.data();
        in.tableRecords = records.data();
        sensitivity = {0.5F};
        spall_cmds.clear();
        masking_cmds.clear();
        vital_cmds.clear();
        // Kept apart from the base copies because one case fills the offsets with zeros; without
        // putting them back every later build would fail on its faces.
        const std::vector<std::int32_t> offsets = owner_offset;
        k.change();
        try {
            // Reaching the next line means the constructor accepted the input. An exception of a
            // type not caught below leaves the test body and fails it as well.
            const VaaInitializer b(param, timer, in);
            ADD_FAILURE() << k.what << ": accepted";
        } catch (const std::overflow_error& e) {
            EXPECT_TRUE(k.overflow) << k.what;
            // The message is a std::string, so this compares the text and not two addresses.
            EXPECT_EQ(e.what(), k.message) << k.what;
        } catch (const std::invalid_argument& e) {
            EXPECT_FALSE(k.overflow) << k.what;
            EXPECT_EQ(e.what(), k.message) << k.what;
        }
        owner_offset = offsets;
    }
    // The vital volume and the spall material that pass: built, with the cone in the row.
    in = base;
    param = base_param;
    ints = base_ints;
    reals = base_reals;
    records = base_records;
    in.commandIntegers = ints.data();
    in.commandReals = reals.data();
    in.tableRecords = records.data();
    // The upper bound itself is accepted, while 1.5 was refused above. The helper comes after the
    // reset of param, which would otherwise clear the vital volume again.
    sensitivity = {1.0F};
    with_vital_volume();
    spall_cmds = {instance({1}, {60.0, 5.0, 1.0})};
    param.spallFlag = 1;
    // Seen by the builder through the pointer to the legacy count in the inputs. It is what
    // switches the target box from the box part to the padded model box, checked at the end.
    spall = 1;
    const VaaInitializer b(param, timer, in);
    EXPECT_FLOAT_EQ(b.materialTable()[7], 60.0F);
    EXPECT_FLOAT_EQ(b.materialTable()[8], 5.0F);
    EXPECT_FLOAT_EQ(b.vitalVolumeSensitivity()[0], 1.0F);
    EXPECT_EQ(b.vitalVolumePart()[1], 1); // the box part, index 2
    EXPECT_EQ(b.vitalVolumePart()[0], 0);
    // With a spall count the target box is the padded model box.
    EXPECT_FLOAT_EQ(b.gridGeometry()->w[17], b.gridGeometry()->w[11]);
}

// Without the command arrays the constructor returns normally and leaves the builder unbuilt. The
// builder refers to the caller's inputs and doesn't copy them, so filling the pointers in later is
// enough for build to go further, and later must outlive b.
TEST_F(VaaInitializerPlate, AFailedBuildLeavesNothing) {
    VaaInitInputs later = in;
    later.commandIntegers = nullptr;
    later.commandReals = nullptr;
    VaaInitializer b(param, timer, later);
    // Used before the first build and after the failed one, so a throw late in the build must also
    // clear what earlier stages had produced. The two records are null then, not zeroed.
    const auto empty = [&] {
        EXPECT_FALSE(b.isBuilt());
        EXPECT_EQ(b.gridCounts(), nullptr);
        EXPECT_EQ(b.gridGeometry(), nullptr);
        EXPECT_TRUE(b.elementIndex().empty() && b.elementType().empty() &&
                    b.elementCorners().empty() && b.elementCapacity().empty() &&
                    b.cellElementStart().empty() && b.cellElements().empty() &&
                    b.frameAngles().empty() && b.materialTable().empty() &&
                    b.fragmentOfElement().empty() && b.armourPart().empty() &&
                    b.maskingPart().empty() && b.vitalVolumePart().empty() &&
                    b.vitalVolumeSensitivity().empty() && b.cellFaceStart().empty() &&
                    b.cellFaces().empty() && b.faceMaterial().empty() && b.faceEdge().empty());
        EXPECT_FALSE(b.facePropertiesGiven());
    };
    empty();
    // The command arrives, but the last stage finds a face without an owner.
    later.commandIntegers = ints.data();
    later.commandReals = reals.data();
    // The fill keeps the vector's storage, so the pointer in later now leads to zeros, and valid
    // offsets start at 1.
    std::fill(owner_offset.begin(), owner_offset.end(), 0);
    EXPECT_THROW(b.build(), std::invalid_argument);
    empty();
}

TEST_F(VaaInitializerPlate, ModuleHostTablesFromTheModel) {
    // Chosen before the module is created, so that it finds a host device. The choice holds for
    // the whole process and is undone at the end of the test.
    platform::use_host_devices(testing_support::host_setup(1));
    VaaModuleSetup setup;
    VaaGridCounts counts;
    VaaGridGeometry geometry;
    testing_support::vaa_plate_records(counts, geometry);
    setup.countsRecord = counts.w.data();
    setup.geometryRecord = geometry.w.data();
    setup.solidCounts = solids.data();
    setup.faceFlags = exterior.data();
    setup.faceCount = face_total;
    setup.nodeCount = node_total;
    setup.partSlots = part_total + 1;
    {
        VaaModule m(setup, nullptr, "unused.info");
        // Face node entries: the leading non-zero slots of every face.
        std::uint64_t entries = 0;
        for (std::int32_t f = 1; f <= face_total; ++f) {
            std::int32_t slots[16]{};
            // The qualifier is needed: inside the fixture the plain name means the copied vector,
            // which hides the model's function. The slots are zeroed for each face, so the first
            // zero marks the end; four nodes count 4, and a full set of 16 counts 16.
            tervane::face_nodes(f, slots);
            entries += static_cast<std::uint64_t>(std::find(slots, slots + 16, 0) - slots);
        }
        EXPECT_GT(entries, 0u);
        EXPECT_EQ(m.faceNodeEntries(), entries);
        m.prepareHostTables();
        // Integration points per element type, for types 1 to 9; they set the expected table sizes
        // and the number of the last point.
        const std::int32_t points[9] = {1, 8, 4, 27, 10, 64, 6, 9, 28};
        bool any = false;
        for (std::int32_t t = 1; t <= 9; ++t) {
            const std::int32_t n = element_count(t);
            const auto& offsets = m.neighbourOffsets(t);
            // A type without elements has no tables at all, not even an offset list with a single
            // 0.
            if (n == 0) {
                EXPECT_TRUE(offsets.empty() && m.neighbourList(t).empty() &&
                            m.pointCoordinates(t).empty() && m.pointDamage(t).empty());
                continue;
            }
            any = true;
            ASSERT_EQ(offsets.size(), static_cast<std::size_t>(n) + 1);
            EXPECT_EQ(offsets.front(), 0);
            // Offsets count pairs and the list holds two integers per pair, hence the factor of 2.
            EXPECT_EQ(2 * static_cast<std::size_t>(offsets.back()), m.neighbourList(t).size());
            const std::size_t q = static_cast<std::size_t>(points[t - 1]);
            // With 8 points, 40 elements would give 3 * 8 * 40 = 960 coordinates and 320 damage
            // values.
            ASSERT_EQ(m.pointCoordinates(t).size(), 3 * q * static_cast<std::size_t>(n));
            ASSERT_EQ(m.pointDamage(t).size(), q * static_cast<std::size_t>(n));
            // Element n's last pairs and last point, as the model's accessors give them.
            std::vector<std::int32_t> list(2 * kNeighborListBound);
            std::int32_t k = 0;
            element_neighbor_list_(n, t, list.data(), k);
            EXPECT_EQ(
                offsets[static_cast<std::size_t>(n)] - offsets[static_cast<std::size_t>(n - 1)], k);
            // The last element's pairs must close the list. Checking the end also catches a shift
            // made by any element before it; with no neighbours the range is empty and the
            // comparison holds.
            EXPECT_TRUE(
                std::equal(list.begin(), list.begin() + 2 * k, m.neighbourList(t).end() - 2 * k));
            double xyz[3];
            ip_coord_(n, t, points[t - 1], xyz);
            // The last value is z of the last point, so this fixes the order as well: elements,
            // then points, then x, y, z. Both sides are the same double rounded to float, so exact
            // equality is right.
            EXPECT_EQ(m.pointCoordinates(t).back(), static_cast<float>(xyz[2]));
            EXPECT_EQ(m.pointDamage(t).back(), static_cast<float>(ip_damage(n, t, points[t - 1])));
        }
        // Guards against a pass in which each type was empty and nothing was compared.
        EXPECT_TRUE(any);
        m.setRowMultiple(2);
        m.allocateBuffers(true);
        m.uploadStaticModel();
        // Only the device keeps the per-family tables.
        for (std::int32_t t = 1; t <= 9; ++t)
            EXPECT_TRUE(m.neighbourList(t).empty() && m.pointCoordinates(t).empty());
        m.releaseDevice();
    }
    // Read after the module's scope has closed, so its destructor has run and any device memory
    // still counted would be a leak.
    EXPECT_EQ(tracked_bytes(MemoryKind::device), 0u);
    gpu_api_reset();
    platform::gpu_runtime_reset();
}

// Needs no model, so it runs without the fixture. The accepted total of 2147483646 leaves room for
// the one extra entry of a start list in 32 bits. 46341 * 46341 = 2147488281 passes the 32-bit
// limit though both factors are small, and the cube of 2147483647, about 9.9e27, doesn't fit even
// 64 bits.
TEST(VaaInitializerLimits, CellTotals) {
    const struct {
        std::int32_t n[3];
        const char* message; // nullptr: accepted
    } cases[] = {
        {{2147483646, 1, 1}, nullptr},
        {{2147483647, 1, 1}, "VAA initializer: 32-bit buffer limit exceeded"},
        {{46341, 46341, 1}, "VAA initializer: 32-bit buffer limit exceeded"},
        {{2147483647, 2147483647, 2147483647}, "VAA initializer: array size overflow"},
    };
    for (const auto& k : cases) {
        if (!k.message) {
            // Widening the first factor makes the whole product 64-bit, as it is evaluated from
            // the left.
            EXPECT_EQ(vaaCellTotal(k.n), std::int64_t{k.n[0]} * k.n[1] * k.n[2]);
            continue;
        }
        try {
            vaaCellTotal(k.n);
            ADD_FAILURE() << k.n[0];
        } catch (const std::overflow_error& e) {
            EXPECT_STREQ(e.what(), k.message);
        }
    }
}

} // namespace
