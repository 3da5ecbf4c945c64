/*
 * Carries values given at nodes to the integration points of solid elements, and reads two inputs
 * that use this route: weld simulation state and nodal stresses. An input function fills a
 * NodalFieldBuffer with six values and a mark per node, then passes it to nodal_mapping_walk with
 * a store function that receives element, family, point and interpolated values. The row tables
 * give the position of each integration point by family, and the interpolation functions turn a
 * row into weights on the corner nodes. Row order is part of the contract, because row p - 1
 * belongs to point p.
 */
#include "components/nodal_mapping.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <array>

namespace tervane {

namespace {

constexpr std::int32_t kWeldSim = 75;
constexpr std::int32_t kStressNode = 77;
constexpr std::int32_t kMsgInvalidModulus = 37;
// Position of the bulk modulus within one material's block of parameter words, counted from 1.
constexpr std::int32_t kWordBulk = 198;
constexpr std::int32_t kStressType = 3;
constexpr std::int32_t kVolumetricSlot = 16;

// The short decimals are part of the behaviour; those the mapping keeps as 4-byte reals are
// widened from float here.
constexpr double kA8 = 0.57735;
constexpr double kA27 = static_cast<double>(0.7746F);
constexpr double kB64 = static_cast<double>(0.8611F);
constexpr double kC64 = static_cast<double>(0.34F);

// Hexahedron corner signs in the order of the 8-point rows.
constexpr int kCornerSign[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                   {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

using Row = std::array<double, 4>;

// Fills the first eight rows and leaves the others zero for the caller to complete, so N must be
// at least 8.
template <std::size_t N> constexpr std::array<Row, N> corner_rows(double a) {
    std::array<Row, N> r{};
    for (std::size_t k = 0; k < 8; ++k)
        r[k] = {kCornerSign[k][0] * a, kCornerSign[k][1] * a, kCornerSign[k][2] * a, 0.0};
    return r;
}

// The meaning of a row depends on the family. Tetrahedra hold four weights that are used directly,
// hexahedra three natural coordinates and an unused zero, and prisms three triangle coordinates
// followed by the axial one. All rows are four wide so that callers can step through them alike.
constexpr std::array<Row, 1> kTet4 = {{{0.25, 0.25, 0.25, 0.25}}};
constexpr std::array<Row, 8> kHex8 = corner_rows<8>(kA8);

// Each row adds up to one (0.5854 + 3 × 0.1382), so a field that is constant over the nodes is
// reproduced at the points.
constexpr std::array<Row, 4> kTet10 = {{{0.5854, 0.1382, 0.1382, 0.1382},
                                        {0.1382, 0.5854, 0.1382, 0.1382},
                                        {0.1382, 0.1382, 0.5854, 0.1382},
                                        {0.1382, 0.1382, 0.1382, 0.5854}}};

// After the eight corner points come twelve on the edges, six on the faces and the centre, 27 in
// total.
constexpr std::array<Row, 27> hex27() {
    constexpr double a = kA27;
    auto r = corner_rows<27>(a);
    const Row rest[19] = {{0, -a, -a, 0}, {a, 0, -a, 0}, {0, a, -a, 0}, {-a, 0, -a, 0},
                          {0, -a, a, 0},  {a, 0, a, 0},  {0, a, a, 0},  {-a, 0, a, 0},
                          {-a, -a, 0, 0}, {a, -a, 0, 0}, {a, a, 0, 0},  {-a, a, 0, 0},
                          {-a, 0, 0, 0},  {a, 0, 0, 0},  {0, -a, 0, 0}, {0, a, 0, 0},
                          {0, 0, -a, 0},  {0, 0, a, 0},  {0, 0, 0, 0}};
    for (std::size_t k = 0; k < 19; ++k)
        r[8 + k] = rest[k];
    return r;
}
constexpr std::array<Row, 27> kHex27 = hex27();

// The first four rows add up to 0.99999 and the others to 1, so a constant nodal value of 100
// arrives as 99.999 at the first four points.
constexpr std::array<Row, 10> kTet20 = {{{0.579, 0.14033, 0.14033, 0.14033},
                                         {0.14033, 0.579, 0.14033, 0.14033},
                                         {0.14033, 0.14033, 0.579, 0.14033},
                                         {0.14033, 0.14033, 0.14033, 0.579},
                                         {0.043, 0.043, 0.457, 0.457},
                                         {0.457, 0.043, 0.043, 0.457},
                                         {0.457, 0.457, 0.043, 0.043},
                                         {0.043, 0.457, 0.043, 0.457},
                                         {0.457, 0.043, 0.457, 0.043},
                                         {0.043, 0.457, 0.457, 0.043}}};

// Rows 0 to 7 are the corner points and rows 8 to 23 the same ring of eight at -b and then at +b.
// The remaining forty are eight on the upright edges, sixteen on the side faces, eight on the
// bottom and top faces and eight inside.
constexpr std::array<Row, 64> hex64() {
    constexpr double b = kB64, c = kC64;
    auto r = corner_rows<64>(b);
    const Row ring[8] = {{-c, -b, 0, 0}, {c, -b, 0, 0}, {b, -c, 0, 0}, {b, c, 0, 0},
                         {c, b, 0, 0},   {-c, b, 0, 0}, {-b, c, 0, 0}, {-b, -c, 0, 0}};
    for (std::size_t k = 0; k < 8; ++k) {
        r[8 + k] = {ring[k][0], ring[k][1], -b, 0};
        r[16 + k] = {ring[k][0], ring[k][1], b, 0};
    }
    const Row rest[40] = {
        {-b, -b, -c, 0}, {-b, -b, c, 0},  {b, -b, -c, 0},  {b, -b, c, 0},   {b, b, -c, 0},
        {b, b, c, 0},    {-b, b, -c, 0},  {-b, b, c, 0},   {-b, -c, -c, 0}, {-b, -c, c, 0},
        {-b, c, c, 0},   {-b, c, -c, 0},  {b, -c, -c, 0},  {b, c, -c, 0},   {b, c, c, 0},
        {b, -c, c, 0},   {-c, -b, -c, 0}, {c, -b, -c, 0},  {c, -b, c, 0},   {-c, -b, c, 0},
        {-c, b, -c, 0},  {-c, b, c, 0},   {c, b, c, 0},    {c, b, -c, 0},   {-c, -c, -b, 0},
        {-c, c, -b, 0},  {c, c, -b, 0},   {c, -c, -b, 0},  {-c, -c, b, 0},  {c, -c, b, 0},
        {c, c, b, 0},    {-c, c, b, 0},   {-c, -c, -c, 0}, {c, -c, -c, 0},  {c, c, -c, 0},
        {-c, c, -c, 0},  {-c, -c, c, 0},  {c, -c, c, 0},   {c, c, c, 0},    {-c, c, c, 0}};
    for (std::size_t k = 0; k < 40; ++k)
        r[24 + k] = rest[k];
    return r;
}
constexpr std::array<Row, 64> kHex64 = hex64();

constexpr double kG6 = 0.57735;
constexpr std::array<Row, 6> kPrism6 = {{{0.2, 0.2, 0.6, -kG6},
                                         {0.6, 0.2, 0.2, -kG6},
                                         {0.2, 0.6, 0.2, -kG6},
                                         {0.2, 0.2, 0.6, kG6},
                                         {0.6, 0.2, 0.2, kG6},
                                         {0.2, 0.6, 0.2, kG6}}};

// kA9 is a true double, whereas kA27 is widened from float, so the two differ slightly. Replacing
// them by one constant would change the interpolated values.
constexpr double kP = 0.6666, kQ = 0.1667, kA9 = 0.7746;
// The first six rows do not run layer by layer: two lower points are followed by the two above
// them in reverse order, then the third lower and upper pair. The middle layer comes last.
constexpr std::array<Row, 9> kPrism18 = {{{kP, kQ, kQ, -kA9},
                                          {kQ, kP, kQ, -kA9},
                                          {kQ, kP, kQ, kA9},
                                          {kP, kQ, kQ, kA9},
                                          {kQ, kQ, kP, -kA9},
                                          {kQ, kQ, kP, kA9},
                                          {kP, kQ, kQ, 0},
                                          {kQ, kP, kQ, 0},
                                          {kQ, kQ, kP, 0}}};

// Seven triangle positions (three A, three B and the centroid C) at four axial levels give the 28
// points. Each pair joins a triangle position with its level, and the list follows the point
// numbering, not the levels.
constexpr std::array<Row, 28> prism40() {
    using T = std::array<double, 3>;
    constexpr T A1 = {0.7974269, 0.1012865, 0.1012865}, A2 = {0.1012865, 0.7974269, 0.1012865},
                A3 = {0.1012865, 0.1012865, 0.7974269}, B1 = {0.470142, 0.470142, 0.0597159},
                B2 = {0.470142, 0.0597159, 0.470142}, B3 = {0.0597159, 0.470142, 0.470142},
                C = {0.3333333, 0.3333333, 0.3333333};
    constexpr double u = 0.8611, v = 0.34;
    const std::pair<T, double> p[28] = {{A1, -u}, {A2, -u}, {A2, u},  {A1, u},  {A3, -u}, {A3, u},
                                        {B1, -u}, {A2, -v}, {A2, v},  {B1, u},  {A1, v},  {A1, -v},
                                        {A3, -v}, {A3, v},  {B2, -u}, {B3, -u}, {B3, u},  {B2, u},
                                        {B1, -v}, {B1, v},  {B3, -v}, {B3, v},  {B2, -v}, {B2, v},
                                        {C, -u},  {C, u},   {C, -v},  {C, v}};
    std::array<Row, 28> r{};
    for (std::size_t k = 0; k < 28; ++k)
        r[k] = {p[k].first[0], p[k].first[1], p[k].first[2], p[k].second};
    return r;
}
constexpr std::array<Row, 28> kPrism40 = prism40();

// Exposes a table as one flat run of doubles, four per point, so its size divided by four is the
// point count. The tables have static storage, so the span stays valid after the call.
template <std::size_t N> std::span<const double> rows_of(const std::array<Row, N>& a) {
    return {a.front().data(), 4 * N};
}

const double* node_values(const NodalFieldBuffer& b, const std::int32_t* nodes, int k) {
    return b.at(nodes[k]);
}

// Sums all six components whatever the caller uses. Weights are not rescaled, so their sum carries
// straight into the result.
void weighted_sum(const double* w, int n, const std::int32_t* nodes, const NodalFieldBuffer& b,
                  double* out) {
    std::fill(out, out + 6, 0.0);
    for (int k = 0; k < n; ++k) {
        const double* v = node_values(b, nodes, k);
        for (int j = 0; j < 6; ++j)
            out[j] += w[k] * v[j];
    }
}

} // namespace

// Both arrays are sized once, and a negative count gives an empty buffer. A mark of zero means
// that no value has been given for the node.
NodalFieldBuffer::NodalFieldBuffer(std::int32_t nodes)
    : values(6 * static_cast<std::size_t>(std::max(nodes, 0)), 0.0),
      marks(static_cast<std::size_t>(std::max(nodes, 0)), 0) {}

// n is the internal node number, counted from 1, and must lie within the size given at
// construction. A second call for the same node replaces both its values and its mark.
void NodalFieldBuffer::set(std::int32_t n, const double* v, std::int32_t mark) {
    std::copy(v, v + 6, values.begin() + 6 * static_cast<std::ptrdiff_t>(n - 1));
    marks[static_cast<std::size_t>(n - 1)] = mark;
}

std::span<const double> mapping_point_rows(std::int32_t t) {
    switch (t) {
    case 1:
        return rows_of(kTet4);
    case 2:
        return rows_of(kHex8);
    case 3:
        return rows_of(kTet10);
    case 4:
        return rows_of(kHex27);
    case 5:
        return rows_of(kTet20);
    case 6:
        return rows_of(kHex64);
    case 7:
        return rows_of(kPrism6);
    case 8:
        return rows_of(kPrism18);
    case 9:
        return rows_of(kPrism40);
    // An unknown family gives an empty span, so a caller must check the size before reading a row.
    default:
        return {};
    }
}

// Trilinear weights on the eight corners, which add up to one. At the 8-point position with all
// signs positive, the corner with the same signs gets 1.57735³ / 8, about 0.49. The 27- and
// 64-point families use the same eight corners and no further nodes.
void hex8_interpolate(const double* p, const std::int32_t* nodes, const NodalFieldBuffer& b,
                      double* out) {
    double w[8];
    for (int k = 0; k < 8; ++k)
        w[k] = (1.0 + kCornerSign[k][0] * p[0]) * (1.0 + kCornerSign[k][1] * p[1]) *
               (1.0 + kCornerSign[k][2] * p[2]) / 8.0;
    weighted_sum(w, 8, nodes, b, out);
}

// The row already holds the weights of the four corners, so no shape functions are evaluated.
void tet4_interpolate(const double* w, const std::int32_t* nodes, const NodalFieldBuffer& b,
                      double* out) {
    weighted_sum(w, 4, nodes, b, out);
}

void prism6_interpolate(const double* p, const std::int32_t* nodes, const NodalFieldBuffer& b,
                        double* out) {
    // The axial coordinate is split between the lower and upper triangle: p[3] = -0.57735 gives lo
    // = 0.789 and hi = 0.211. Corners 0, 1 and 4 are the lower ones, with 3, 2 and 5 above them,
    // so the weights must follow this interleaved order.
    const double lo = (1.0 - p[3]) / 2.0, hi = (1.0 + p[3]) / 2.0;
    const double w[6] = {p[2] * lo, p[1] * lo, p[1] * hi, p[2] * hi, p[0] * lo, p[0] * hi};
    weighted_sum(w, 6, nodes, b, out);
}

// Only corner nodes are tested, and the mark must be exactly 1. A node stored with a higher mark
// fails in the same way as one that was never set. The range test comes first because it protects
// the index into marks.
bool nodal_corners_marked(const NodalFieldBuffer& b, const std::int32_t* nodes, std::int32_t t) {
    const auto n = static_cast<std::int32_t>(b.marks.size());
    for (std::int32_t k = 0; k < element_corner_count(t); ++k)
        if (nodes[k] < 1 || nodes[k] > n || b.marks[static_cast<std::size_t>(nodes[k] - 1)] != 1)
            return false;
    return true;
}

void nodal_interpolate(std::int32_t t, const double* row, const std::int32_t* nodes,
                       const NodalFieldBuffer& b, double* out) {
    // Families other than the hexahedra and tetrahedra listed here go to the prism form, so
    // callers must pass a known solid family.
    if (t == 2 || t == 4 || t == 6)
        hex8_interpolate(row, nodes, b, out);
    else if (t == 1 || t == 3 || t == 5)
        tet4_interpolate(row, nodes, b, out);
    else
        prism6_interpolate(row, nodes, b, out);
}

// ---- weld simulation state --------------------------------------------------------------

void haz_state_store(std::int32_t e, std::int32_t t, std::int32_t q, double yield, double damage) {
    // The history slots for damage and yield depend on the material type. Types not listed return
    // without storing anything.
    std::int32_t damage_slot = 0, yield_slot = 0;
    switch (element_mat_type(e, t)) {
    case 2:
        damage_slot = 4, yield_slot = 6;
        break;
    case 3:
        damage_slot = 3, yield_slot = 25;
        break;
    case 33:
        damage_slot = 3, yield_slot = 2;
        break;
    case 50:
        damage_slot = 3, yield_slot = 22;
        break;
    default:
        return;
    }
    // Damage only rises and yield only falls, so storing several states at one point gives the
    // same result in any order. A stored yield of zero counts as not yet set: 0 then 250 gives
    // 250, and 300 then 250 also gives 250.
    ip_history_set(e, t, q, damage_slot, std::max(ip_history_get(e, t, q, damage_slot), damage));
    const double stored = ip_history_get(e, t, q, yield_slot);
    ip_history_set(e, t, q, yield_slot, stored == 0.0 ? yield : std::min(stored, yield));
}

void initial_history_from_nodes() {
    NodalFieldBuffer b(node_total);
    // Integers and reals are two separate streams, each with its own cursor. A command with two
    // nodes uses four integers (mark, two ids, list end) and nineteen reals (six scales, twelve
    // values, one closing real). Both cursors must move past every entry, even one that is not
    // stored, or later commands would be read from the wrong place.
    std::int64_t iw = 1, rw = 1;
    for (std::int32_t k = 1; k <= cmd::count(kWeldSim); ++k) {
        const std::int32_t mark_given = cmd::int_word(kWeldSim, iw++);
        // Marks below 2, including an omitted zero, become 1, the value that nodal_corners_marked
        // accepts.
        const std::int32_t mark = mark_given < 2 ? 1 : mark_given;
        double scale[6];
        for (double& s : scale) {
            s = cmd::real_word(kWeldSim, rw++);
            // A zero scale stands for no scaling, so a component cannot be switched off this way.
            if (s == 0.0) s = 1.0;
        }
        for (std::int32_t id; (id = cmd::int_word(kWeldSim, iw++)) != cmd::kListEnd;) {
            double v[6];
            bool all_zero = true;
            for (int j = 0; j < 6; ++j) {
                v[j] = cmd::real_word(kWeldSim, rw++) * scale[j];
                all_zero = all_zero && v[j] == 0.0;
            }
            // A node whose scaled values are all zero is not stored. It stays unmarked, or keeps
            // what an earlier command gave it. Its words have already been consumed at this point.
            if (all_zero) continue;
            if (const std::int32_t n = node_u2i(id, kWeldSim); n != 0) b.set(n, v, mark);
        }
        ++rw; // the list's closing real
    }
    nodal_mapping_walk(b, [](std::int32_t e, std::int32_t t, std::int32_t q, const double* v) {
        // Only the first two of the six interpolated values are used: yield, then damage.
        haz_state_store(e, t, q, v[0], v[1]);
    });
}

// ---- nodal stresses ---------------------------------------------------------------------

void initial_stress_point_store(std::int32_t e, std::int32_t t, std::int32_t q, const double* s) {
    // Elements of other material types are passed over, so nodal stresses given in their region
    // have no effect on them.
    if (element_mat_type(e, t) != kStressType) return;
    const std::int32_t m = element_mat(e, t);
    const double bulk = at(ip_mat_parm, std::int64_t{kMatParmWords} * (m - 1) + kWordBulk);
    // A bulk modulus of 0 would put an infinite strain into the history.
    if (bulk == 0.0)
        msg_error_entity(kStressNode, 0, 0, 0, kMsgInvalidModulus, 1, mat_i2u(m), 0, 4);
    ip_stress_set(e, t, q, s);
    // Stores the mean normal stress divided by the bulk modulus, which is the elastic volume
    // strain belonging to the stress just set. Stresses of 30, 60 and 90 with a modulus of 6000
    // give a mean of 60 and a strain of 0.01. Stress and history must be written together to
    // agree.
    ip_history_set(e, t, q, kVolumetricSlot, (s[0] + s[1] + s[2]) / 3.0 / bulk);
}

void initial_stress_from_nodes() {
    NodalFieldBuffer b(node_total);
    std::int64_t iw = 1, rw = 1;
    for (std::int32_t k = 1; k <= cmd::count(kStressNode); ++k) {
        // One scale applies to all six components here, so a command with n nodes uses 6n + 2
        // reals, including the closing one.
        double scale = cmd::real_word(kStressNode, rw++);
        if (scale == 0.0) scale = 1.0;
        for (std::int32_t id; (id = cmd::int_word(kStressNode, iw++)) != cmd::kListEnd;) {
            double v[6];
            for (double& x : v)
                x = cmd::real_word(kStressNode, rw++) * scale;
            // Unlike the weld input, an all-zero line is stored and marks its node, so a zero
            // stress can be prescribed on purpose.
            if (const std::int32_t n = node_u2i(id, kStressNode); n != 0) b.set(n, v, 1);
        }
        // Steps over the closing real of the list, so that the next command's scale is read from
        // its own word.
        ++rw;
    }
    nodal_mapping_walk(b, initial_stress_point_store);
}

} // namespace tervane
