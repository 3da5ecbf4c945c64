// COMPONENT_BOLT: bolt, nut and two washers of a bolted joint from the template meshes, scaled
// by the command's dimensions and placed in a coordinate system or at the rows of a table.

#include "components/bolt_templates.hpp"
#include "components/component_util.hpp"
#include "components/components.hpp"

#include "core/echo.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "model/id_maps.hpp"
#include "model/tables.hpp"

#include <cmath>
#include <string>

namespace tervane {

using namespace component_util;

namespace {

// Checks a bolted-joint command, echoes it and turns the requested pieces into nodes and
// hexahedra. component_bolt picks a Frame for each assembly, from a table row, a coordinate system
// or the global axes, and piece_append sends the template nodes through local_point and that frame
// before appending them. Local y is the bolt axis, with zero at the head side of the plate and -p
// at the nut side. Both passes run the checks and add to the counts; the echo belongs to pass 1,
// the nodes and elements to pass 2.
constexpr std::int32_t kBoltKind = 3;
constexpr std::int32_t kFamily = kFamilyBase + kBoltKind;

constexpr std::int32_t kMsgWasherThickness = 91;
constexpr std::int32_t kMsgInvalidTable = 216;
constexpr std::int32_t kMsgTableColumns = 267;

// The stored constants of the placement rules.
constexpr double kPerDiameter = 0.08333333333333333;    // 1/12
// Slightly more than 1/12, so the nut's bore clears the shank: template radius 6 becomes 0.50005 d
// against the shank's 0.5 d.
constexpr double kNutPerDiameter = 0.08334166666666666; // 1.0001/12
constexpr double kPerLength = 0.036693208087183064;     // 1/27.253
constexpr double kPerWasher = 0.5330490405117271;       // 1/1.876
constexpr double kWasher1Shift = static_cast<double>(0.07722f);
constexpr double kWasher2Shift = static_cast<double>(0.07878f);
// Falls 0.0001 short of the nut's top level 19.800, so the top face ends up just below cn instead
// of on it.
constexpr double kNutShift = 19.7999;
constexpr double kInnerRadius = 6.33;
constexpr double kOuterRadius = 11.28;

// Do and Di may be zero, which selects defaults in local_point. The washer flags come from nonzero
// part ids and also shift the bolt and the nut by w.
struct Dimensions {
    double d, L, p, w, Do, Di;
    bool washer1, washer2;
};

// Local point of template node (X0, Y0, Z0) of a piece.
void local_point(BoltPiece piece, std::int32_t which_washer, const Dimensions& m,
                 const std::array<double, 3>& t, double q[3]) {
    switch (piece) {
    case BoltPiece::bolt: {
        // The head rests on washer 1 if there is one, with a gap of 0.0001 p: p = 20 and w = 3 put
        // its underside at y = 3.002.
        const double cb = 0.0001 * m.p + (m.washer1 ? m.w : 0.0);
        q[0] = t[0] * m.d * kPerDiameter;
        q[2] = t[2] * m.d * kPerDiameter;
        // Head and shank scale separately, heights above zero with d and the rest with L. For d =
        // 12 and L = 54.506 the head stays 6.253 high while level -10.5 goes to -21, before cb is
        // added.
        q[1] = (t[1] > 0.0 ? t[1] * m.d * kPerDiameter : t[1] * m.L * kPerLength) + cb;
        return;
    }
    case BoltPiece::nut: {
        const double cn = -1.0002 * m.p - (m.washer2 ? m.w : 0.0);
        q[0] = t[0] * m.d * kNutPerDiameter;
        q[2] = t[2] * m.d * kNutPerDiameter;
        q[1] = (t[1] + kNutShift) * m.d * kPerDiameter + cn;
        return;
    }
    case BoltPiece::washer: {
        double k = m.d * kPerDiameter;
        // Without Do the washer scales with d alone and Di is ignored. With it, k is weighted so
        // that k * rho is Di/2 at radius 6.33 and Do/2 at 11.28; at the rim the second term
        // vanishes and k = 0.5 Do/11.28. A zero Di gives a bore of 1.05 d.
        if (m.Do != 0.0) {
            const double rho = std::sqrt(t[0] * t[0] + t[2] * t[2]);
            const double inner = m.Di != 0.0 ? m.Di : 1.05 * m.d;
            k = 0.5 * ((rho - kInnerRadius) * 0.20202020202020204 * m.Do * 0.08865248226950355 +
                       (kOuterRadius - rho) * 0.03191472385785182 * inner);
        }
        q[0] = k * t[0];
        q[2] = k * t[2];
        q[1] = which_washer == 1 ? (t[1] + kWasher1Shift) * m.w * kPerWasher + m.w + 0.0001 * m.p
                                 : (t[1] + kWasher2Shift) * m.w * kPerWasher - 1.0001 * m.p;
        return;
    }
    }
}

// Local x, y and z run along e[0], e[1] and e[2], so e[1] points to the head. The axes must stay
// right-handed or the hexahedra turn inside out. The default is the global frame, the one case in
// which piece_append still applies the include transform to the nodes.
struct Frame {
    double o[3] = {0.0, 0.0, 0.0};
    double e[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    bool transformed = false; // in global terms already (a coordinate system or a table row)
};

// The frame of table row r: the head on the side opposite to the row's direction.
Frame row_frame(std::int32_t table, std::int32_t table_id, std::int32_t r, std::int32_t include,
                std::int32_t blank) {
    const std::int64_t w = std::int64_t{kTableRecordWords} * (table - 1);
    const std::int32_t columns = at(ip_table_idata, w + 2);
    const std::int32_t first = at(ip_table_idata, w + 4);
    // With seven columns the first value of a row is skipped, so the point and direction start one
    // column later: row 2 begins at offset 8 from first.
    const std::int32_t skip = columns == 7 ? 1 : 0;
    double v[6];
    for (int c = 0; c < 6; ++c)
        v[c] = at(ip_table_val, first + std::int64_t{r - 1} * columns + skip + c);
    Frame f;
    f.transformed = true;
    for (int c = 0; c < 3; ++c) {
        f.o[c] = v[c];
        f.e[1][c] = -v[3 + c];
    }
    // A zero direction would fold every piece flat.
    double length = 0.0;
    vec_normalize(f.e[1], length);
    if (!(length > 0.0))
        component_stop("COMPONENT_BOLT", "row " + std::to_string(r) + " of table " +
                                             std::to_string(table_id) + " (line " +
                                             std::to_string(data_line(1, blank)) +
                                             ", field 7) has a zero bolt direction");
    const double a = f.e[1][0], b = f.e[1][1], c = f.e[1][2];
    // Choosing by the largest component keeps the perpendicular from vanishing: the first form is
    // at least |a| long, and in the other b or c is nonzero. An axis of (0, 0, 1) gives e[2] = (0,
    // -1, 0) and e[0] = (1, 0, 0).
    if (std::fabs(a) >= std::fabs(b) && std::fabs(a) >= std::fabs(c)) {
        f.e[2][0] = -b;
        f.e[2][1] = a;
        f.e[2][2] = 0.0;
    } else {
        f.e[2][0] = 0.0;
        f.e[2][1] = -c;
        f.e[2][2] = b;
    }
    vec_normalize(f.e[2], length);
    vec_cross(f.e[1], f.e[2], f.e[0]);
    // The frame is marked as transformed, so the include has to be applied here, to the origin as
    // a point and to the axes as directions.
    if (include != 0) {
        include_point_transform(f.o, include);
        for (auto& e : f.e)
            include_vector_transform(e, include);
        // A mirroring include would turn the frame left-handed and every element inside out;
        // the pieces are symmetric about their e1-e2 plane, so e3 turns back instead.
        double e12[3];
        vec_cross(f.e[0], f.e[1], e12);
        if (vec_dot(e12, f.e[2]) < 0.0)
            for (double& x : f.e[2])
                x = -x;
    }
    return f;
}

Frame csys_frame(std::int32_t csys_id, std::int32_t include, std::int32_t blank) {
    const Placement pl = placement_resolve(kFamily, csys_id, include, blank, 6, true);
    Frame f;
    f.transformed = true;
    const double* r =
        ptr(ip_csys_rdat) + std::int64_t{kCsysRecordReals} * (csys_u2i(csys_id, 0) - 1);
    // A nonzero s gives the frame half a turn about e[0], so the head points the other way;
    // flipping e[1] and e[2] together keeps it right-handed. The origin then moves by s/2 along
    // e[0].
    const double s = r[12];
    for (int c = 0; c < 3; ++c) {
        f.o[c] = pl.origin[c];
        f.e[0][c] = pl.axis[0][c];
        f.e[1][c] = s != 0.0 ? -pl.axis[1][c] : pl.axis[1][c];
        f.e[2][c] = s != 0.0 ? -pl.axis[2][c] : pl.axis[2][c];
    }
    if (s != 0.0)
        for (int c = 0; c < 3; ++c)
            f.o[c] += 0.5 * s * f.e[0][c];
    return f;
}

void piece_append(BoltPiece piece, std::int32_t which_washer, std::int32_t part_id,
                  const Dimensions& m, const Frame& f, std::int32_t include) {
    const BoltTemplate& t = bolt_template(piece);
    // Must be read before the first node_append. Template numbers start at 1, so template node n
    // becomes base + n, which relies on consecutive ids in template order.
    const std::int32_t base = node_id_running;
    for (const auto& node : t.nodes) {
        double q[3] = {0.0, 0.0, 0.0}, x[3];
        local_point(piece, which_washer, m, node, q);
        point_local_to_global(x, q, f.o, f.e[0], f.e[1], f.e[2]);
        if (!f.transformed) include_point_transform(x, include);
        node_append(x);
    }
    for (const auto& e : t.elements) {
        std::int32_t nodes[8];
        for (int a = 0; a < 8; ++a)
            nodes[a] = base + e[static_cast<std::size_t>(a)];
        element_append(kSolidKeyword, part_id, nodes);
    }
}

} // namespace

void component_bolt(std::int32_t c, const double* r, std::int32_t include, std::string_view title,
                    std::int32_t blank, std::int32_t pass, ComponentCounts& counts) {
    msg_context_set(kFamily, c, 0, 0);
    const std::int32_t component_id = nint(r[0]);
    const std::int32_t part[4] = {nint(r[1]), nint(r[2]), nint(r[3]), nint(r[4])};
    const std::int32_t csys_id = nint(r[5]);
    const std::int32_t table_id = nint(r[6]);
    Dimensions m{r[8], r[9], r[10], r[11], r[12], r[13], part[2] != 0, part[3] != 0};
    const std::int32_t line1 = data_line(1, blank);
    const std::int32_t line2 = data_line(2, blank);

    if ((m.washer1 || m.washer2) && m.w == 0.0)
        msg_error(kFamily, -1, line2, 4, kMsgWasherThickness, 1);
    // A negative thickness turns the washers inside out.
    if ((m.washer1 || m.washer2) && m.w < 0.0) msg_error(kFamily, -1, line2, 4, kMsgZeroVolume, 1);
    for (int k = 0; k < 4; ++k)
        if (part[k] != 0 && part_u2i(part[k], 0) == 0)
            msg_error_entity(kFamily, -1, line1, 2 + k, kMsgInvalidPart, 1, part[k], include, 3);
    if (!(m.d > 0.0)) msg_error(kFamily, -1, line2, 1, kMsgZeroVolume, 1);
    if (!(m.L > 0.0)) msg_error(kFamily, -1, line2, 2, kMsgZeroVolume, 1);
    std::int32_t table = 0;
    if (table_id != 0) {
        table = table_u2i(table_id);
        if (table == 0) msg_error(kFamily, -1, line1, 7, kMsgInvalidTable, 1);
    }

    if (pass == 1) {
        echo_string(echo_label("  TITLE"), title, 30, kTitleLength);
        echo_title(echo_label("  Component ID"), component_id, 30, 1);
        echo_string(echo_label("  Component type"), "bolt", 30, 4);
        echo_title(echo_label("  Bolt part ID"), part[0], 30, 1);
        echo_title(echo_label("  Nut part ID"), part[1], 30, 1);
        echo_title(echo_label("  Washer 1 part ID"), part[2], 30, 1);
        echo_title(echo_label("  Washer 2 part ID"), part[3], 30, 1);
        echo_title(echo_label("  Coordinate system ID"), csys_id, 30, 1);
        echo_title(echo_label("  Table ID"), table_id, 30, 1);
        echo_real(echo_label("  Bolt diameter"), m.d, 30);
        echo_real(echo_label("  Bolt length"), m.L, 30);
        echo_real(echo_label("  Plate thickness"), m.p, 30);
        echo_real(echo_label("  Washer thickness"), m.w, 30);
        echo_blank();
    }

    std::int32_t assemblies = 1;
    if (table != 0) {
        const std::int64_t w = std::int64_t{kTableRecordWords} * (table - 1);
        const std::int32_t columns = at(ip_table_idata, w + 2);
        // One assembly per table row; an empty table yields none, and its column count is then not
        // checked.
        assemblies = at(ip_table_idata, w + 3);
        if (assemblies > 0 && columns != 6 && columns != 7)
            msg_error(kFamily, -1, line1, 7, kMsgTableColumns, 1);
    }
    // Indexed by the BoltPiece value, and they must agree with the template sizes because the
    // counts rest on them alone. A joint with both washers has 161 + 60 + 2 * 48 = 317 nodes and
    // 87 + 15 + 2 * 12 = 126 hexahedra.
    constexpr std::int32_t kNodes[3] = {161, 60, 48};
    constexpr std::int32_t kElements[3] = {87, 15, 12};
    const BoltPiece pieces[4] = {BoltPiece::bolt, BoltPiece::nut, BoltPiece::washer,
                                 BoltPiece::washer};
    for (std::int32_t a = 1; a <= assemblies; ++a) {
        Frame f;
        if (table != 0)
            f = row_frame(table, table_id, a, include, blank);
        else if (csys_id != 0)
            f = csys_frame(csys_id, include, blank);
        for (int k = 0; k < 4; ++k) {
            if (part[k] == 0) continue;
            const int t = static_cast<int>(pieces[k]);
            counts.nodes += kNodes[t];
            counts.hexahedra += kElements[t];
            // k - 1 is 1 or 2 for the washers; local_point does not read it for the bolt and the
            // nut.
            if (pass == 2) piece_append(pieces[k], k - 1, part[k], m, f, include);
        }
    }
}

} // namespace tervane
