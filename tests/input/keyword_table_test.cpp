/*
 * Checks how a command line finds its keyword and what the code found leads to. keyword_find gives
 * a code, a sub-type and a valid flag; keyword_message_id turns the first two into a number of the
 * message catalogue, and keyword_lookup leads from that number back to the code. Besides this
 * round trip the tests cover the columns that take part in a comparison, the material names, and
 * the sets of codes for the input parser and for continuation runs.
 */
#include "input/keyword_table.hpp"

#include "core/message_catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace tervane;

namespace {

// The asterisk takes column 1, so the keyword itself starts in column 2.
std::string command(const std::string& keyword) {
    return "*" + keyword;
}

} // namespace

TEST(KeywordTable, LinesFindTheirCodeSubtypeAndFamily) {
    struct Case {
        const char* keyword;
        int code, subtype;
        // Needed beside the code: MATERIAL finds family 9 but no member of it, which gives code 9
        // with valid false, whereas NODE_LIST finds nothing and gives 0. A sub-type of -1 does not
        // tell failure either, since a plain NODE has it too.
        bool valid;
        int message_id;
    };
    // Where one keyword begins another, the longer one has to win: PROP_DAMAGE_TRV_ISO is sub-type
    // 3 and not the 6 of PROP_DAMAGE_TRV.
    const Case cases[] = {
        {"NODE", 1, -1, true, 1},
        {"NODE_LIST", 0, -1, false, 0}, // a whole word: nothing else may follow
        {"node", 0, -1, false, 0},      // case-sensitive
        {"ELEMENT_SOLID_ORTHO", 3, -1, true, 3},
        {"ELEMENT_LHEX", 3, -1, true, 3},
        {"SET_PART  beyond column ten", 11, -1, true, 11},
        {"SET_PART_LIST", 0, -1, false, 0},
        {"SMS_CLUSTER", 66, -1, true, 66}, // SMS is a word over four columns
        {"INITIAL_MATERIAL_DIRECTION", 96, -1, true, 96},
        {"INITIAL_MATERIAL_DIRECTION_WRAP", 111, 1, true, 5001},
        {"INITIAL_MATERIAL_DIRECTION_BEND", 111, -1, false, 0},
        {"COMPONENT_SPHERE_PREPACKED", 92, 7, true, 2007},
        {"COMPONENT_SPHERE", 92, 2, true, 2002},
        {"COMPONENT_BOX", 92, 1, true, 2001},
        {"COMPONENT_BOX_IRREGULAR", 92, 6, true, 2006},
        {"COMPONENT_REBAR", 117, -1, true, 117},
        {"COMPONENT_RHUBARB", 117, -1, true, 117},
        {"MAT_JC", 9, 2, true, 1002},
        {"MAT_ELASTIC", 9, 1, true, 1001},
        {"MAT_JCX", 9, -1, false, 0},
        {"MATERIAL", 9, -1, false, 0},
        {"COORDINATE_SYSTEM", 38, 5, true, 4006},
        {"COORDINATE_SYSTEM_FIXED", 38, 0, true, 4001},
        {"COORDINATE_SYSTEM_NODE_X", 38, 1, true, 4002},
        {"CONTACT_RHUBARB", 121, -1, true, 121},
        {"CONTACT", 110, -1, true, 110},
        {"GEOMETRY_PIPE", 54, 3, true, 3003},
        {"GEOMETRY_CYLINDER", 54, 3, true, 3003},
        {"GEOMETRY_CONE", 54, -1, false, 0},
        {"PROP_DAMAGE_CL", 78, 2, true, 6002},
        {"PROP_DAMAGE_CL_ANISOTROPIC", 78, 9, true, 6009},
        {"PROP_DAMAGE_TRV", 78, 6, true, 6006},
        {"PROP_DAMAGE_TRV_ISO", 78, 3, true, 6003},
        {"EOS_TAIT", 61, 3, true, 9003},
        {"MERGE_FAILURE_BOLT", 83, 4, true, 8004},
        {"PARTICLE_SOIL", 133, 3, true, 7003},
        {"VAA", 175, 1, true, 175},
        {"VULNERABLE_AREA_ASSESSMENT", 175, 0, true, 175},
        {"VAA_SPALL", 243, -1, true, 243},
        {"CFD_HE", 200, 2, true, 9102},
        {"CFD_SOURCE", 204, 2, true, 9202},
        {"PROP_THERMAL", 80, 1, true, 80},
        {"ANALYSIS_EXPLICIT", 94, 0, true, 94},
        {"TIME_STEP", 21, -1, true, 21}, // TIME is a prefix
        {"END", 0, -1, false, 0},        // reserved words are no keywords
    };
    for (const Case& c : cases) {
        const KeywordMatch m = keyword_find(command(c.keyword));
        EXPECT_EQ(m.code, c.code) << c.keyword;
        EXPECT_EQ(m.subtype, c.subtype) << c.keyword;
        EXPECT_EQ(m.valid, c.valid) << c.keyword;
        if (c.valid) {
            // A family can have a range of its own, as MAT_JC with 1000 + 2 = 1002. Sub-types that
            // start at 0 shift this by one, so COORDINATE_SYSTEM gives 4001 + 5 = 4006, while
            // ANALYSIS_EXPLICIT has a sub-type but keeps its code 94.
            EXPECT_EQ(keyword_message_id(m.code, m.subtype), c.message_id) << c.keyword;
        }
    }
}

TEST(KeywordTable, TextBeyondTheComparedColumnsIsIgnored) {
    // Whole words are compared over columns 2..80; two forms reach column 100.
    std::string line = command("NODE");
    // Padding to 80 puts the added text in column 81, the first that is not compared.
    line.resize(80, ' ');
    EXPECT_EQ(keyword_find(line + "anything").code, 1);
    std::string texture = command("INITIAL_STATE_TEXTURE");
    texture.resize(100, ' ');
    EXPECT_EQ(keyword_find(texture + "x").code, 96); // x in column 101
    // One character less moves x into the last compared column and the match is lost, so the two
    // checks hold the limit from both sides.
    texture.resize(99);
    EXPECT_EQ(keyword_find(texture + "x").code, 0); // x in column 100
}

TEST(KeywordTable, MaterialTypes) {
    EXPECT_EQ(material_type_find("ELASTIC"), 1);
    EXPECT_EQ(material_type_find("JHC_CONCRETE"), 21);
    EXPECT_EQ(material_type_find("SG"), 57);
    EXPECT_EQ(material_type_find("CERAMIC_ICOCE"), 73);
    // Cutting the five characters of *MAT_ from *MATERIAL would leave RIAL, which must not name a
    // material; 0 means not found.
    EXPECT_EQ(material_type_find("RIAL"), 0);
}

TEST(KeywordTable, AgreesWithTheMessageCatalogue) {
    // Codes 1..244, every one a code the catalogue covers; the catalogue names no code that
    // the table leaves unassigned except the seven retired ones.
    EXPECT_EQ(kKeywordCodeMax, kKeywordCount);
    std::set<int> codes;
    for (const KeywordForm& f : keyword_forms()) {
        EXPECT_GE(f.code, 1);
        EXPECT_LE(f.code, kKeywordCodeMax);
        codes.insert(f.code);
    }
    const std::set<int> retired = {47, 57, 85, 87, 88, 95, 112};
    for (int k = 1; k <= kKeywordCount; ++k) {
        if (!keyword_lookup(k).name.empty()) {
            EXPECT_TRUE(codes.count(k) || retired.count(k)) << k;
        }
        EXPECT_EQ(keyword_name(k), keyword_lookup(k).name);
    }
    // Spellings that share a code count once in the set. A keyword added on a free code changes
    // this sum.
    EXPECT_EQ(codes.size(), 244u - 17u); // 17 codes are unassigned
    // Every family range maps back to its code in the catalogue.
    for (const auto& [code, subtype] : {std::pair{9, 2},
                                        {92, 7},
                                        {54, 3},
                                        {38, 5},
                                        {111, 1},
                                        {78, 9},
                                        {133, 4},
                                        {83, 1},
                                        {61, 3},
                                        {200, 1},
                                        {204, 2}})
        EXPECT_EQ(keyword_lookup(keyword_message_id(code, subtype)).code, code) << code;
}

TEST(KeywordTable, ContinuationAndParserSets) {
    // Trying each code up to the maximum also catches one that was let in by mistake, not only one
    // that is missing.
    std::set<int> allowed, parser;
    for (int k = 1; k <= kKeywordCodeMax; ++k) {
        if (keyword_continuation_allowed(k)) allowed.insert(k);
        if (keyword_parser_read(k)) parser.insert(k);
    }
    EXPECT_EQ(allowed, (std::set<int>{11, 21, 30, 36, 40, 74, 101, 103, 142, 150, 227}));
    EXPECT_EQ(parser, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 26, 34, 50, 53}));
    // The parser numbers these families differently: 8 leads to 53 and 100 to 26, both in the set
    // above, and 0 means that no keyword belongs to the family.
    EXPECT_EQ(keyword_of_parser_family(8), 53);
    EXPECT_EQ(keyword_of_parser_family(100), 26);
    EXPECT_EQ(keyword_of_parser_family(10), 0);
}
