// Dividing the copies of a split group: the rows of each label made one face-connected group,
// the part that moves chosen by how its faces line up with the crack direction, and the split
// rejected when the new label stays in parts. Rows and faces are laid out by hand: a face
// either faces x or y, and two rows are joined by giving each a face that is the other's
// partner.

#include "core/pool_fixture.hpp"
#include "fracture/split_run.hpp"
#include "fracture/split_setup.hpp"
#include "model/element_types.hpp"
#include "model/solid_families.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace tervane;

constexpr std::int32_t kNode = 5; // the split node of row 1
constexpr std::int32_t kFaces = 40;

class SplitPieces : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        pooltest::PoolFixture::SetUp();
        // Nodes 1-4 span the face x = 0 (normal +x from its diagonals), 1, 4, 5, 6 the face
        // y = 0 (normal +y).
        fill(ip_node_coord, {0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0});
        zeros(ip_face_1, 6 * kFaces);
        zeros(ip_face_ext, kFaces);
        zeros(ip_split_face_neigh, kFaces);
        next_face = 1;
    }
    template <Pool P> static void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& v) {
        db_resize(a, 0, static_cast<std::int64_t>(v.size()) - room(a));
        for (std::size_t k = 0; k < v.size(); ++k)
            at(a, static_cast<std::int64_t>(k) + 1) = v[k];
    }
    template <Pool P> static void zeros(NamedArray<P> a, std::int64_t n) {
        db_resize(a, 0, n - room(a));
        for (std::int64_t k = 1; k <= n; ++k)
            at(a, k) = 0;
    }
    // A new face facing x or y.
    std::int32_t face(char axis) {
        const std::int32_t f = next_face++;
        const std::array<std::int32_t, 4> c =
            axis == 'x' ? std::array<std::int32_t, 4>{1, 2, 3, 4} : std::array{1, 4, 5, 6};
        for (int k = 0; k < 4; ++k)
            at(ip_face_1, 6 * (f - 1) + k + 1) = c[static_cast<std::size_t>(k)];
        return f;
    }
    // Two faces that coincide across the split: rows holding them are joined.
    std::pair<std::int32_t, std::int32_t> pair(char axis) {
        const std::int32_t a = face(axis), b = face(axis);
        at(ip_split_face_neigh, a) = b;
        at(ip_split_face_neigh, b) = a;
        return {a, b};
    }
    // A face whose partner no row holds.
    std::int32_t loose(char axis) {
        const std::int32_t a = face(axis), b = face(axis);
        at(ip_split_face_neigh, a) = b;
        return a;
    }
    // Rows with their labels and faces (hexahedra 1, 2, ... of family 2, none failed).
    void rows(const std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>>& r) {
        std::vector<std::int32_t> list;
        for (std::size_t k = 0; k < r.size(); ++k) {
            std::vector<std::int32_t> w(split_copy::kWords, 0);
            w[0] = k == 0 ? kNode : kNode + 10 + static_cast<std::int32_t>(k);
            w[1] = r[k].first;
            w[3] = static_cast<std::int32_t>(k) + 1;
            w[4] = 2;
            for (std::size_t i = 0; i < r[k].second.size(); ++i)
                w[6 + i] = r[k].second[i];
            list.insert(list.end(), w.begin(), w.end());
        }
        fill(ip_split_list, list);
        zeros(solid_family(2).fail, static_cast<std::int64_t>(r.size()));
        element_counts.solid[1] = static_cast<std::int32_t>(r.size());
        count = static_cast<std::int32_t>(r.size());
    }
    static std::int32_t label(std::int32_t r) { return at(ip_split_list, 12LL * (r - 1) + 2); }
    std::vector<std::int32_t> labels() const {
        std::vector<std::int32_t> v;
        for (std::int32_t r = 1; r <= count; ++r)
            v.push_back(label(r));
        return v;
    }
    std::int32_t divide(std::int32_t second, std::int32_t s, std::array<double, 3> d) {
        std::int32_t reject = 0;
        split_piece_divide(1, 1, count, second, 1, 2, s, d.data(), reject);
        return reject;
    }

    std::int32_t next_face = 1, count = 0;
};

using Labels = std::vector<std::int32_t>;

TEST_F(SplitPieces, ConnectMovesTheSmallerPartUnlessItHoldsTheReferenceSeed) {
    // Label 1 on rows 1..4: row 1 alone, rows 2-3-4-5 a chain of which row 5 has label 2.
    const auto [a, b] = pair('x');
    const auto [c, d] = pair('x');
    const auto [e, f] = pair('y');
    const auto layout = [&] { rows({{1, {}}, {1, {a}}, {1, {b, c}}, {1, {d, e}}, {2, {f}}}); };
    layout();
    split_pieces_connect(kNode, 1, 2, 1, 5);
    // Row 1 is at the split node: its label keeps the seed's part, the rest of the chain moves.
    EXPECT_EQ(labels(), (Labels{1, 2, 2, 2, 2}));
    // Not at the split node: the seed's part is under half of the label and moves itself; in the
    // second pass row 5, now apart from label 2's seed, joins the chain's label.
    layout();
    split_pieces_connect(kNode + 1, 1, 2, 1, 5);
    EXPECT_EQ(labels(), (Labels{2, 1, 1, 1, 1}));
    // Connected labels and an empty range are left alone.
    rows({{1, {a}}, {1, {b}}, {2, {c}}, {2, {d}}});
    split_pieces_connect(kNode, 1, 2, 1, 4);
    split_pieces_connect(kNode, 1, 2, 3, 2);
    EXPECT_EQ(labels(), (Labels{1, 1, 2, 2}));
    // An opened face joins nothing.
    at(ip_face_ext, a) = 1;
    at(ip_face_ext, b) = 1;
    split_pieces_connect(kNode, 1, 2, 1, 4);
    EXPECT_EQ(labels(), (Labels{1, 2, 2, 2}));
}

// Rows 1-2 joined, row 3 apart, all label 1; row 4 label 2 against row 3. The two ways to make
// label 1 whole: row 3 joins label 2 (its faces then all inside, score 0), or rows 1 and 2 do
// (faces x separate them, score |x . d|).
TEST_F(SplitPieces, DivideMovesThePartWhoseFacesLineUpWithTheCrack) {
    const auto [a, b] = pair('x');
    const auto [c, d] = pair('x');
    const std::int32_t e = loose('x');
    const std::int32_t outer = face('y'); // no partner: takes no part
    const auto layout = [&] { rows({{1, {a, outer}}, {1, {b, e}}, {1, {c}}, {2, {d}}}); };
    layout();
    EXPECT_EQ(divide(0, 1, {1, 0, 0}), 0);
    EXPECT_EQ(labels(), (Labels{2, 2, 1, 1}));
    // Across the crack direction both score 0: the unreached row moves (the first candidate).
    layout();
    EXPECT_EQ(divide(0, 1, {0, 1, 0}), 0);
    EXPECT_EQ(labels(), (Labels{1, 1, 2, 2}));
    // Without a direction every score is 0.
    layout();
    EXPECT_EQ(divide(0, 1, {0, 0, 0}), 0);
    EXPECT_EQ(labels(), (Labels{1, 1, 2, 2}));
    // A label with one live row is never divided: row 3's element has failed.
    layout();
    at(solid_family(2).fail, 3) = 1;
    EXPECT_EQ(divide(0, 1, {1, 0, 0}), 0);
    EXPECT_EQ(labels(), (Labels{1, 1, 1, 2}));
}

TEST_F(SplitPieces, DivideLeavesConnectedLabels) {
    const auto [a, b] = pair('x');
    const auto [c, d] = pair('y');
    rows({{1, {a}}, {1, {b}}, {2, {c}}, {2, {d}}});
    EXPECT_EQ(divide(0, 1, {1, 0, 0}), 0);
    EXPECT_EQ(labels(), (Labels{1, 1, 2, 2}));
}

// Row 1 (label 1) stands apart; label 2 on rows 2, 3, 4, none joined. Sweep 1 gives row 2 to
// label 1 (rows 3 and 4 line up with x), sweep 2 then row 1 to label 2, which is in three parts
// once more: with the switch the split is rejected as the labels stand.
TEST_F(SplitPieces, DivideRejectsANewLabelThatStaysInPartsUnderTheSwitch) {
    const std::int32_t f2 = loose('y'), f3 = loose('x'), f4 = loose('x');
    const auto layout = [&] { rows({{1, {}}, {2, {f2}}, {2, {f3}}, {2, {f4}}}); };
    layout();
    EXPECT_EQ(divide(0, 1, {1, 0, 0}), 1);
    EXPECT_EQ(labels(), (Labels{2, 1, 2, 2}));
    layout();
    EXPECT_EQ(divide(0, 0, {1, 0, 0}), 0);
}

} // namespace
