// The writers of the state files on small fixtures of the arrays they read: exact lines of the
// commands a later run reads back, the entities left out, and the integration-point records.
#include "output/state_binary.hpp"
#include "output/state_feature_writers.hpp"
#include "output/state_joint_sensor.hpp"
#include "output/state_lines.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace tervane;

namespace {

// Each line is cut at its newline, so text after the last newline is dropped: "a\nb" gives only
// "a". Every expected line is therefore also a check that the writer ended it.
std::vector<std::string> lines_of(const StateText& t) {
    std::vector<std::string> lines;
    const std::string& s = t.text();
    std::size_t start = 0;
    for (std::size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(s.substr(start, nl - start));
    return lines;
}

// Nodes 1..n with user ids 100 + k, all flagged unless listed.
struct NodeFixture {
    // Node k lives at index k - 1, so the numbers in the unflagged list are node numbers from 1 to
    // n and not positions. Cleared flags stand for nodes outside the state.
    explicit NodeFixture(std::int32_t n, std::vector<std::int32_t> unflagged = {})
        : flags(static_cast<std::size_t>(n), 1), ids(static_cast<std::size_t>(n)) {
        for (std::int32_t k = 1; k <= n; ++k)
            ids[static_cast<std::size_t>(k - 1)] = 100 + k;
        for (std::int32_t k : unflagged)
            flags[static_cast<std::size_t>(k - 1)] = 0;
    }
    // The view holds bare pointers into this fixture's vectors, so the fixture must outlive it and
    // a view taken before a vector is resized or filled must not be kept. An empty split list is
    // passed as null, and a test that sets split later has to call view() again.
    StateNodes view() const {
        StateNodes v;
        v.flags = flags.data();
        v.split = split.empty() ? nullptr : split.data();
        v.user_ids = ids.data();
        v.count = static_cast<std::int32_t>(flags.size());
        return v;
    }
    std::vector<std::int32_t> flags, ids, split;
};

TEST(StateLines, KeywordLinesCompactionAndWideValues) {
    StateText t;
    // The 6 leading blanks move to the end while the 3 trailing blanks of the input go away: 21
    // characters come out as 18. The other writers' expected lines show the same shift, so their
    // trailing blanks count in the comparison.
    state_line_write("      456, 0, 95.0   ", t);
    state_line_write("*END", t);
    EXPECT_EQ(lines_of(t), (std::vector<std::string>{"456, 0, 95.0      ", "*END"}));

    std::string joint = "         P        12         P        13        XY         Z         5"
                        "         6";
    // The string is changed in place: eight fields of ten characters shrink to their contents,
    // joined by a comma and one blank.
    state_line_compact(joint);
    EXPECT_EQ(joint, "P, 12, P, 13, XY, Z, 5, 6");

    // Fields that fit keep their widths; wider values are written whole, apart from the field
    // before them, where the fixed pattern would give asterisks no reader can take back.
    const struct {
        // The pairs sit on both sides of the width limit. 99999 just fills 5 characters and gets
        // no extra blank, while 100001 needs 6 and gets one in front. 1.0e99 is 0.1 times 10 to
        // the 100, so its three-digit exponent drops the E to stay within 10 characters. The
        // optional last argument of state_real sets the number of exponent digits.
        std::string got, want;
    } fields[] = {
        {state_int(99999, 5), "99999"},
        {state_int(100001, 5), " 100001"},
        {state_int(12345, 4), " 12345"},
        {state_int(-1234567890, 10), " -1234567890"},
        {state_int(7, 10), "         7"},
        {state_real(12.5, 12, 4), "  0.1250E+02"},
        {state_real(1.0e99, 10, 4), "0.1000+100"},
        {state_real(0.0, 16, 8, 3), " 0.00000000E+000"},
        {state_real(-1.5, 16, 8, 3), "-0.15000000E+001"},
        {state_fixed(-0.5, 10, 6), " -0.500000"},
        {state_fixed(12345.5, 10, 6), " 12345.500000"},
    };
    for (const auto& f : fields)
        EXPECT_EQ(f.got, f.want);
}

TEST(StateFeatureWriters, ContactSlotsBetweenSelectedTriangles) {
    // Triangle 1 (nodes 1-3) with slots 1..3: slot 1 empty, slot 2 against triangle 2 (nodes
    // 4-6), slot 3 against triangle 3, which holds an unselected node. Triangle 2 has no slot.
    NodeFixture n(9, {9});
    // Slot ranges are numbered from 1, and triangle t owns the slots from entry t up to, but not
    // including, entry t + 1. Here 1..3 belong to triangle 1, and the equal entries 4, 4 give
    // triangles 2 and 3 empty ranges.
    const std::int32_t ptr_pene[] = {1, 4, 4, 4};
    const std::int32_t master[] = {0, 2, 3};
    const std::int32_t conn[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float pene[] = {0.0f, -0.001f, 0.5f};
    // Three components per slot, so slot 2 reads positions 3 to 5: 1.0, 0.0 and -2.5. Slot 3 has a
    // nonzero pene value as well, yet gives no line because node 9 is unflagged.
    const float fvec[] = {0, 0, 0, 1.0f, 0.0f, -2.5f, 0, 0, 0};
    ContactStateArrays c;
    c.triangles = 3;
    c.ptr_pene = ptr_pene;
    c.master = master;
    c.conn = conn;
    c.pene = pene;
    c.fvec = fvec;
    StateText t;
    contact_state_write(c, n.view(), t);
    const auto lines = lines_of(t);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "*INITIAL_CONTACT");
    EXPECT_EQ(lines[1], "   2,       101,       102,       103,       104,       105,       106,"
                        " -0.1000E-02,  0.1000E+01,  0.0000E+00, -0.2500E+01");
    // The length follows from the field widths: 4 for the first field, six node fields of 10 and
    // four reals of 12, each of these ten behind a comma: 4 + 6 * 11 + 4 * 13 = 122.
    EXPECT_EQ(lines[1].size(), 122u);
    EXPECT_EQ(lines[2], "*END");

    // Nothing to write: the file still ends properly.
    const std::int32_t none[] = {0, 0, 0};
    // With every slot empty the keyword is left out too, so the heading depends on a contact
    // really being written and not on the triangle count.
    c.master = none;
    StateText empty;
    contact_state_write(c, n.view(), empty);
    EXPECT_EQ(lines_of(empty), (std::vector<std::string>{"*END"}));
}

TEST(StateFeatureWriters, MergesAndRefinementInterfaces) {
    // Faces: 1 a quadrilateral 1-2-3-4, 2 a triangle 5-6-7, 3 a quadrilateral with node 8.
    const std::int32_t face_1[] = {1, 2, 3, 4, 0, 0, 5, 6, 7, 0, 0, 0, 1, 2, 8, 4, 0, 0};
    NodeFixture n(12, {8});
    // Node 9 to face 1, node 10 to the triangle, node 11 released, node 12 to face 3 (node 8
    // unselected); node 10's tie was made by refinement.
    std::vector<std::int32_t> n2f(12, 0), face(12, 0), refmerge(12, 0);
    // These arrays are indexed by node number less one: face[8] is the face of node 9, and a zero
    // means no tie. Node 11 has a face as well, but its -1 in n2f keeps it out of both outputs.
    face[8] = 1;
    face[9] = 2;
    face[10] = 1;
    n2f[10] = -1;
    face[11] = 3;
    refmerge[9] = 1;
    // The struct keeps pointers to the vectors, so the later changes to face are seen by the next
    // calls without building it again.
    const MergeStateArrays m{n2f.data(), face_1, face.data(), refmerge.data()};
    StateText main, merge;
    EXPECT_TRUE(merge_state_write(m, n.view(), main, merge));
    EXPECT_EQ(lines_of(merge),
              (std::vector<std::string>{"*MERGE_NODE_TO_FACE",
                                        "       109,       101,       102,       103,       104",
                                        "*END"}));
    // Ties made by refinement go to the main text, which gets no *END here because it is not
    // closed by this writer, whereas the merge text is complete in itself. A triangle repeats its
    // third corner as the fourth: 107, 107.
    EXPECT_EQ(lines_of(main),
              (std::vector<std::string>{"*MERGE_NODE_TO_FACE",
                                        "       110,       105,       106,       107,       107"}));

    // Only refinement ties: the merge file gets nothing and is to be dropped.
    face[8] = 0;
    StateText main2, merge2;
    // The return value tells whether the merge text received a tie. On false it stays wholly
    // empty, without even an *END, which lets the caller decide to drop the file.
    EXPECT_FALSE(merge_state_write(m, n.view(), main2, merge2));
    EXPECT_TRUE(merge2.text().empty());

    // Split nodes: a face corner split off node 3 is written as node 3.
    n.split.assign(12, 0);
    n.split[6] = 3; // node 7 was split from node 3
    face[8] = 2;
    face[9] = 0;
    StateText main3, merge3;
    EXPECT_TRUE(merge_state_write(m, n.view(), main3, merge3));
    // Node 9 is now tied to triangle 5-6-7. Corner 7 is replaced by node 3 before its user id is
    // looked up, and the repeated fourth corner follows it, hence 103 twice.
    EXPECT_EQ(lines_of(merge3)[1], "       109,       105,       106,       103,       103");

    const std::int32_t refine[] = {1, 1, 1};
    StateText interfaces;
    // A fresh fixture without split nodes is used, so corner 7 appears as 107 again. The temporary
    // lives until the call has ended, which keeps its view valid. Unlike in the merge command, the
    // triangle's fourth corner is written as 0, and face 3 is dropped because of node 8.
    refine_interface_state_write(refine, face_1, 3, NodeFixture(12, {8}).view(), interfaces);
    EXPECT_EQ(lines_of(interfaces),
              (std::vector<std::string>{"*REFINE_INTERFACE",
                                        "       101,       102,       103,       104",
                                        "       105,       106,       107,         0"}));
}

TEST(StateFeatureWriters, BoltsAsSeededGeometryMerges) {
    NodeFixture n(456);
    // Ten integers per bolt, so the second bolt starts at position 10 and its nodes A and B are at
    // 13 and 14.
    std::vector<std::int32_t> bolts(20, 0);
    bolts[1] = 3; // title numbers
    bolts[2] = 17;
    bolts[3] = 355; // node A, user id 455
    bolts[4] = 356; // node B, user id 456
    bolts[11] = 1;
    bolts[12] = 2;
    bolts[13] = 1;
    bolts[14] = 2;
    StateText t;
    bolt_state_write(bolts.data(), 2, n.view(), t);
    const auto lines = lines_of(t);
    // Nine lines for each of the two bolts and one closing *END make 19.
    ASSERT_EQ(lines.size(), 19u);
    const std::vector<std::string> first(lines.begin(), lines.begin() + 9);
    // Node B is written under the first seed number and node A under the second: 456 belongs to
    // 10001 and 455 to 10002. Each bolt takes two new seed numbers, so the second one goes on with
    // 10003 and 10004. The blanks after 10002, absent after 10001, are part of the expected text.
    EXPECT_EQ(first, (std::vector<std::string>{"*MERGE", "\"bolt (3,17)\"", "G, 10001, G, 10002",
                                               "*GEOMETRY_SEED_NODE", "10001", "456, 0, 95.0      ",
                                               "*GEOMETRY_SEED_NODE", "10002     ",
                                               "455, 0, 95.0      "}));
    EXPECT_EQ(lines[11], "G, 10003, G, 10004");
    EXPECT_EQ(lines[14], "102, 0, 95.0      ");
    EXPECT_EQ(lines[18], "*END");
}

TEST(StateFeatureWriters, RebarOfIntactTrusses) {
    // Rebar nodes 1..3 on model nodes 4, 5, 6; truss 1 (1-2) intact, truss 2 (2-3) failed.
    NodeFixture n(6);
    // Both integer arrays use blocks of 100 per entity. The second word of a rebar node is its
    // model node, so the three nodes point to 4, 5 and 6.
    std::vector<std::int32_t> inode(300, 0), itruss(200, 0);
    std::vector<double> rtruss(200, 0.0), coord(18, 0.0);
    for (int r = 0; r < 3; ++r)
        inode[static_cast<std::size_t>(100 * r + 1)] = 4 + r;
    // Coordinates are three per model node: position 9 is x of node 4 and position 14 is z of node
    // 5.
    coord[9] = 1.5;
    coord[14] = -2.0;
    itruss[0] = 1;
    itruss[1] = 2;
    itruss[9] = 7;
    itruss[11] = 70;
    itruss[100] = 2;
    itruss[101] = 3;
    // Word 9 of the second truss marks it as failed. Its line disappears, and so does model node
    // 6, which no intact truss uses.
    itruss[108] = 1;
    itruss[109] = 7;
    itruss[111] = 71;
    // The five words are numbered from 1 and not contiguous. They get 0.5, 1.0, 1.5, 2.0 and 2.5,
    // so a wrong word or a changed order shows in the state line.
    const int words[] = {4, 5, 8, 9, 11};
    for (int k = 0; k < 5; ++k)
        rtruss[static_cast<std::size_t>(words[k] - 1)] = 0.5 * (k + 1);
    RebarStateArrays r;
    r.itruss = itruss.data();
    r.rtruss = rtruss.data();
    r.trusses = 2;
    r.inode = inode.data();
    r.rebar_nodes = 3;
    r.coord = coord.data();
    StateText t;
    rebar_state_write(r, n.view(), t);
    EXPECT_EQ(lines_of(t),
              (std::vector<std::string>{
                  "*NODE", "104, 0.150000000E+01, 0.000000000E+00, 0.000000000E+00       ",
                  "105, 0.000000000E+00, 0.000000000E+00,-0.200000000E+01       ", "*ELEMENT_REBAR",
                  "70,         7,       104,       105        ", "*INITIAL_STATE_REBAR",
                  "70, 0.500E+00, 0.100E+01, 0.150E+01, 0.200E+01, 0.250E+01        ", "*END"}));
}

TEST(StateFeatureWriters, SpringsWithFunctionsAndDefaults) {
    NodeFixture n(3);
    n.ids = {501, 733, 900};
    // Blocks of 20 reals for the first two springs only; the third is failed and gets no line.
    std::vector<double> data(40, 0.0);
    // The stored half mass is doubled on output, 1.0 to 0.20000E+01. The constant stiffness -7
    // does not appear at all, because a nonzero function number at position 7 takes its place as
    // fcn(4).
    data[0] = 1.0;    // half the mass
    data[1] = 25.0;   // length
    data[2] = -7.0;   // stiffness with changed sign
    data[3] = 15.0;   // damping
    data[4] = 1.0e20; // no failure force
    data[7] = 4.0;    // stiffness function
    data[20 + 7] = 4.0;
    data[20 + 8] = 9.0;
    data[20 + 4] = 1.0e20;
    const std::int32_t i2u[] = {12, 13, 14};
    const std::int32_t ptr[] = {1, 2, 3};
    const std::int32_t sn[] = {1, 2, 1};
    const std::int32_t mn[] = {2, 3, 3};
    const std::int32_t fail[] = {0, 0, 1};
    SpringStateArrays s{data.data(), i2u, ptr, sn, ptr, mn, fail, 3};
    StateText t;
    // The callback turns an internal function number into the one written. Only 9 is mapped to
    // something else, so fcn(90) proves that the damping function goes through it.
    spring_state_write(
        s, n.view(), [](std::int32_t index) { return index == 9 ? 90 : index; }, t);
    EXPECT_EQ(
        lines_of(t),
        (std::vector<std::string>{
            "*CONNECTOR_SPRING",
            "12, 501, 733, 0.20000E+01, fcn(4), 0.15000E+02, 0.10000E+21, 0, 0.25000E+02",
            "13, 733, 900, 0.00000E+00, fcn(4), fcn(90), 0.10000E+21, 0, 0.00000E+00", "*END"}));
}

// Parts 12 and 13 (internal 1 and 2) and 14 (internal 3, not selected).
const std::int32_t kSelected[] = {0, 1, 1, 0};
// Ids 12 to 14 map to 1 to 3 and any other id to 0, whose entry in kSelected is 0, so an unknown
// part counts as not selected. The fourth callback multiplies by ten to make translated curve
// numbers visible, and the last puts element e into part e.
StatePartLookup lookup() {
    return {kSelected, [](std::int32_t id) { return id >= 12 && id <= 14 ? id - 11 : 0; },
            [](std::int32_t index) { return index + 11; },
            [](std::int32_t index) { return 10 * index; },
            [](std::int32_t e, std::int32_t) { return e; }};
}

// Titles are stored back to back without separators, so each must be exactly 80 characters for the
// next to start at the right place.
std::string title80(const std::string& t) {
    std::string s = t;
    s.resize(80, ' ');
    return s;
}

TEST(StateJointSensor, JointsBetweenSelectedParts) {
    std::vector<std::int32_t> idata(300, 0);
    std::vector<double> rdata(300, 0.0);
    // The joint is counted from 0 but the word from 1, in blocks of 100: word(2, 10) is position
    // 209.
    const auto word = [&](int joint, int w) -> std::int32_t& {
        return idata[static_cast<std::size_t>(100 * joint + w - 1)];
    };
    const auto real = [&](int joint, int w) -> double& {
        return rdata[static_cast<std::size_t>(100 * joint + w - 1)];
    };
    // Joint 0: parts 12-13, codes 4 and 3, systems 5 and 6, a torque curve, 1e12 rad in x-.
    // Joint 1: parts 12-14 (14 not selected). Joint 2: parts 13-12, code 0, no second system,
    // blank title.
    for (int j = 0; j < 3; ++j) {
        word(j, 9) = 6;
        word(j, 11) = 6;
        word(j, 7) = 21 + j;
    }
    // The codes come out as letters: 4 as XY, 3 as Z, and in joint 2 code 7 as XYZ and code 0 as
    // 0. Curve index 2 is written as 20 by the lookup.
    word(0, 10) = 12, word(0, 12) = 13, word(0, 5) = 4, word(0, 6) = 3, word(0, 16) = 5,
            word(0, 17) = 6, word(0, 14) = 2;
    // Both limits are written as 1e10 with their signs kept, not as the stored 1e12.
    real(0, 41) = 1.0e12;
    real(0, 42) = -1.0e12;
    real(0, 7) = 2.5e3;
    // Word 1 is the x origin of the first system. Words 51 to 56 hold its two direction vectors,
    // and those of the second system start at word 61.
    real(0, 1) = 1.0;
    real(0, 51) = 1.0;
    real(0, 55) = 1.0;
    real(0, 61) = -1.0;
    word(1, 10) = 12, word(1, 12) = 14;
    word(2, 10) = 13, word(2, 12) = 12, word(2, 5) = 7, word(2, 6) = 0, word(2, 16) = 8;
    // Times ten this is 1234567890, ten digits that still fit in 32 bits. No blank is left between
    // this field and the one before it, so compaction must separate them by the comma.
    word(2, 15) = 123456789; // a curve id that fills its whole field
    const std::string titles = title80("hinge") + title80("other") + title80("");
    StateText t;
    joint_state_write({idata.data(), rdata.data(), titles.data(), 3}, lookup(), t);
    // The joint to part 14 leaves no trace. A title names the coordinate systems with -1 and -2
    // added, while a blank title gives no title line for the joint or its system, and system
    // number 0 gives no block. The text ends without *END, so the caller has to go on or close it.
    EXPECT_EQ(lines_of(t), (std::vector<std::string>{
                               "*RIGID_BODY_JOINT",
                               "\"hinge\"",
                               "21",
                               "P, 12, P, 13, XY, Z, 5, 6",
                               "0.100E+11, -0.100E+11, 0.000E+00, 0.000E+00, 0.000E+00, 0.000E+00, "
                               "0.000E+00, 0.000E+00, 0.250E+04",
                               "0, 20, 0, 0.000E+00, 0.000E+00, 0.000E+00, 0, 0, 0",
                               "*COORDINATE_SYSTEM_FIXED",
                               "\"hinge-1\"",
                               "5, 0.10000E+01, 0.00000E+00, 0.00000E+00",
                               "1.000000, 0.000000, 0.000000, 0.000000, 1.000000, 0.000000",
                               "*COORDINATE_SYSTEM_FIXED",
                               "\"hinge-2\"",
                               "6, 0.00000E+00, 0.00000E+00, 0.00000E+00",
                               "-1.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000",
                               "*RIGID_BODY_JOINT",
                               "23",
                               "P, 13, P, 12, XYZ, 0, 8, 0",
                               "0.000E+00, 0.000E+00, 0.000E+00, 0.000E+00, 0.000E+00, 0.000E+00, "
                               "0.000E+00, 0.000E+00, 0.000E+00",
                               "0, 0, 1234567890, 0.000E+00, 0.000E+00, 0.000E+00, 0, 0, 0",
                               "*COORDINATE_SYSTEM_FIXED",
                               "8, 0.00000E+00, 0.00000E+00, 0.00000E+00",
                               "0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000"}));
}

TEST(StateJointSensor, SensorsOutsideTheStateAreCommentedOut) {
    std::vector<std::int32_t> idata(60, 0);
    std::vector<double> rdata(300, 0.0);
    // Sensor 1 in element 1 (part 12, selected), sensor 2 in element 3 (part 14), sensor 3 of
    // another kind.
    idata[0] = 7, idata[2] = 1, idata[3] = 2, idata[19] = 1;
    idata[20] = 8, idata[22] = 3, idata[23] = 2, idata[39] = 1;
    idata[40] = 9, idata[59] = 2;
    rdata[35] = 0.5, rdata[36] = -1.0, rdata[37] = 2.0;
    const std::string titles = title80("  front") + title80("") + title80("x");
    StateText t;
    sensor_state_write({idata.data(), rdata.data(), titles.data(), 3}, lookup(), t);
    EXPECT_EQ(lines_of(t),
              (std::vector<std::string>{
                  "*OUTPUT_SENSOR", "\"front\"", "7, 12, 0.50000E+00, -0.10000E+01, 0.20000E+01",
                  "#*OUTPUT_SENSOR", "#8, 14, 0.00000E+00, 0.00000E+00, 0.00000E+00", "*END"}));
    StateText none;
    // Moving the integer pointer by 40 makes the sensor of the other kind the only one.
    sensor_state_write({idata.data() + 40, rdata.data(), titles.data(), 1}, lookup(), none);
    EXPECT_EQ(lines_of(none), (std::vector<std::string>{"*END"}));
}

// One linear hexahedron-like element of 2 points and one of a second part; history starts at
// positions 1 and 1 + 2 h of the history array.
struct PointFixture {
    explicit PointFixture(std::int32_t h) : history_count(101, 0) {
        // The count is found in steps: part 1 has material 1, material 1 has type 2, and entry 2
        // of this table gives h values per point.
        history_count[2] = h;
        for (int p = 0; p < 2; ++p) {
            inivol[p] = 0.1 * (p + 1);
            eint[p] = 0.25f * (p + 1);
            for (int k = 0; k < 9; ++k)
                fmat[9 * p + k] = 10 * p + k; // column by column
            for (int k = 0; k < 6; ++k) {
                stress[6 * p + k] = 100 + k;
                strain[6 * p + k] = 200 + k;
            }
        }
        // The values rise through both points, so with h = 10 point 1 holds 1000 to 1009 and point
        // 2 starts at 1010. A wrong offset therefore shows in the value read.
        for (std::int32_t k = 0; k < 2 * h; ++k)
            history.push_back(1000 + k);
        lochis[0] = 1;
    }
    PointMaterial material() const {
        return {part_matid.data(), mat_type.data(), history_count.data()};
    }
    std::array<std::int32_t, 1> part_matid{1};
    std::array<std::int32_t, 1> mat_type{2};
    std::vector<std::int32_t> history_count;
    std::array<double, 2> inivol{};
    std::array<double, 18> fmat{};
    std::array<double, 12> stress{}, strain{};
    std::vector<double> history;
    std::array<std::int64_t, 1> lochis{};
    std::array<float, 2> eint{};
};

TEST(StateBinary, SolidPointRecords) {
    // The record has room for 60 history values, so 10 tests the zero filling and 75 the cut: of
    // the 75 values of point 2 the last 15 are not stored.
    for (std::int32_t h : {10, 75}) {
        SCOPED_TRACE(h);
        PointFixture f(h);
        const SolidPointSource src{f.inivol.data(), f.fmat.data(),   f.stress.data(),
                                   f.strain.data(), f.lochis.data(), f.history.data(),
                                   f.eint.data()};
        std::vector<std::int32_t> keys(3 * kPointKeyInts, -1);
        // The fill of -1 shows which places are written: unused history places must turn into 0,
        // and the first entry must stay -1.
        std::vector<double> rec(3 * kSolidPointReals, -1.0);
        // Written after one entry already in the buffers.
        EXPECT_EQ(
            solid_point_state_pack(1, 55, 2, 2, 1, 1, keys.data(), rec.data(), f.material(), src),
            3);
        EXPECT_EQ(std::vector<std::int32_t>(keys.begin() + 4, keys.end()),
                  (std::vector<std::int32_t>{55, 2, 1, 2, 55, 2, 2, 2}));
        const double* r = rec.data() + 2 * kSolidPointReals; // point 2
        EXPECT_EQ(r[0], 0.2);
        // F row by row from its column store: F12 is stored at position 4 (column 2, row 1).
        EXPECT_EQ(std::vector<double>(r + 1, r + 10),
                  (std::vector<double>{10, 13, 16, 11, 14, 17, 12, 15, 18}));
        // Six stresses fill 10 to 15, six strains 16 to 21, history 22 to 81 and the energy 82,
        // which makes 83 reals in a record.
        EXPECT_EQ(r[10], 100.0);
        EXPECT_EQ(r[21], 205.0);
        EXPECT_EQ(r[22], 1000.0 + h); // history 1 of point 2
        const int kept = h < 60 ? h : 60;
        EXPECT_EQ(r[22 + kept - 1], 1000.0 + h + kept - 1);
        for (int k = 22 + kept; k < 82; ++k)
            EXPECT_EQ(r[k], 0.0) << k;
        EXPECT_EQ(r[82], 0.5);
        EXPECT_EQ(rec[0], -1.0); // the entry before is left alone
    }
}

TEST(StateBinary, ShellPointRecordsCarryThickness) {
    PointFixture f(3);
    const std::array<double, 2> thick{0.01, 0.02};
    const ShellPointSource src{thick.data(),    f.stress.data(),  f.strain.data(),
                               f.lochis.data(), f.history.data(), f.eint.data()};
    std::vector<std::int32_t> keys(2 * kPointKeyInts);
    std::vector<double> rec(2 * kShellPointReals, -1.0);
    // The last integer is the number of entries already in the buffers and the result is the new
    // total: 0 + 2 gives 2 here, as 1 + 2 gave 3 for the solid.
    EXPECT_EQ(shell_point_state_pack(1, 9, 92, 2, 1, 0, keys.data(), rec.data(), f.material(), src),
              2);
    const double* r = rec.data() + kShellPointReals;
    EXPECT_EQ(keys[4 + 1], 92);
    EXPECT_EQ(r[0], 100.0);
    EXPECT_EQ(r[6], 200.0);
    // With three history values, places 12 to 14 are filled and the rest up to 71 are zero.
    // Thickness and energy keep their fixed places 72 and 73 whatever the history count.
    EXPECT_EQ(r[12], 1003.0);
    EXPECT_EQ(r[14], 1005.0);
    EXPECT_EQ(r[15], 0.0);
    EXPECT_EQ(r[72], 0.02);
    EXPECT_EQ(r[73], 0.5);
}

} // namespace
