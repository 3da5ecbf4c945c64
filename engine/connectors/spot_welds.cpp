// Spot welds: the three commands, the weld points found at every weld location, and the forces,
// damage and failure of every cycle.
#include "connectors/bonds.hpp"

#include "connectors/bond_points.hpp"
#include "model/command_instance.hpp"
#include "connectors/springs.hpp"
#include "core/title_tables.hpp"
#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "model/element_shapes.hpp"
#include "model/entity_selection.hpp"
#include "model/face_projection.hpp"
#include "model/face_shapes.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/point_location.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace tervane {

// Bilinear law on the opening delta, with c2 the squared cosine between the opening and the weld
// axis. The force rises to ff at df, then falls linearly to 0 at du. With ft = fn = 100, wt = wn =
// 10 and k = 1000, df is 0.1 and du is 0.2; an opening of 0.15 gives damage 0.5, force 50 and 5
// units of dissipated energy. The returned force is a magnitude and damage never decreases.
double spot_weld_point_law(const SpotWeldLaw& law, double delta, double c2, double& damage,
                           double& dissipated) {
    dissipated = 0.0;
    // The squared sine, so that s2 and c2 add up to 1 and blend the shear and normal values.
    const double s2 = 1.0 - c2;
    const double ff = s2 * law.ft + c2 * law.fn; // failure force of this mix
    const double df = ff / law.k;
    const double w = s2 * law.wt + c2 * law.wn;
    // The triangle under the force curve has the area w = ff * du / 2, which fixes the opening at
    // full failure.
    const double du = 2.0 * w / ff;
    // Where the energy would be used up before the strength is reached (a direction that never
    // fails carries 1.0e20), the trial damage would jump to about 1 at once.
    const double trial = du > df ? std::min((delta - df) / (du - df), 1.0) : damage;
    // No new damage: the force follows the straight line from the origin to the point where damage
    // last stopped. In the example above, going back to an opening of 0.1 at damage 0.5 gives 0.1
    // * 0.5 * 100 / 0.15 = 33.3. At damage 0 this reduces to k * |delta|.
    if (!(trial > damage))
        return std::abs(delta) * (1.0 - damage) * ff / (du * damage + df * (1.0 - damage));
    // Must come before damage is overwritten, since it charges only this call's growth in damage,
    // as a share of the full energy w.
    dissipated = (trial - damage) * w;
    damage = trial;
    return (1.0 - trial) * ff;
}

namespace {

using namespace bond;
namespace lw = weld_list_word;
namespace ww = weld_point_word;

constexpr int kTableKeyword = 146; // CONNECTOR_SPOT_WELD
constexpr int kPropKeyword = 181;  // PROP_SPOT_WELD
constexpr int kNodeKeyword = 182;  // CONNECTOR_SPOT_WELD_NODE
constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kMsgInvalidNode = 16;
constexpr std::int32_t kMsgInvalidEntity = 141;
constexpr std::int32_t kMsgInvalidTable = 216;
constexpr std::int32_t kMsgDuctility = 217;
constexpr std::int32_t kMsgInvalidMass = 281;
constexpr std::int32_t kMsgInvalidStiffness = 282;
constexpr std::int32_t kUnconnectedTag = 25;

// Record j, counted from 1, has an integer part and a real part, both with the same number of
// words.
constexpr Records kLists{ip_sw_idata, ip_sw_rdata, kBondRecordWords};
constexpr Records kPoints{ip_sw_point_idata, ip_sw_point_rdata, kBondPointWords};

// The weld properties of a list as read, and where their messages point.
struct Properties {
    int keyword = 0; // the command that holds them
    std::int32_t instance = 0, line = 0;
    // fn and wn act along the weld axis, ft and wt across it; h limits how far a face may lie from
    // the weld location, and tol how wide the gap between two faces may be.
    double r = 0, h = 0, m = 0, k = 0, fn = 0, ft = 0, wn = 0, wt = 0, tol = 0;
};

// A list of weld locations with its properties.
struct List {
    std::int32_t id = 0, sheets = 2, type = 0, entity = 0;
    // A weld point whose gap lies strictly between d_min and d_max is tied to points inside the
    // two elements instead of to the faces. Both limits left at 0 switch this off, as does an f0
    // of 0 for the prestress.
    double f0 = 0, t0 = 0, d_min = 0, d_max = 0;
    Properties p;
};

// Counts below 2, including a field left at 0, mean two sheets.
std::int32_t sheets_of(std::int32_t n) {
    return n < 3 ? 2 : n;
}

// R, h, m, k, Fn, Ft, Wn, Wt from real word `first` on, on data line `line`, and tol.
Properties properties_read(const CommandInstance& c, std::int32_t line, std::int32_t first,
                           std::int32_t tol) {
    Properties p{c.keyword, c.n, c.line(line)};
    // The order here is the order of the eight consecutive real words in the input.
    double* v[8] = {&p.r, &p.h, &p.m, &p.k, &p.fn, &p.ft, &p.wn, &p.wt};
    for (int j = 0; j < 8; ++j)
        *v[j] = c.real(first + j);
    p.tol = c.real(tol);
    return p;
}

// Gives the values as read. The defaults for zero forces and tolerance come only with
// properties_check.
Properties prop_properties(std::int32_t instance) {
    return properties_read(CommandInstance{kPropKeyword, instance, kTitleLength}, 2, 1, 9);
}

// The first *PROP_SPOT_WELD with the id; 0 for none.
std::int32_t prop_of(std::int32_t id) {
    for (std::int32_t j = 1; j <= cmd::count(kPropKeyword); ++j)
        if (CommandInstance{kPropKeyword, j, kTitleLength}.integer(1) == id) return j;
    return 0;
}

// Checks the mass, stiffness and ductility; failure forces given as 0 become 1.0e20 ("never"),
// a tolerance of 0 becomes 0.2 h. A mass or stiffness below 0 would give no time step either.
void properties_check(Properties& p) {
    // Written as a negated comparison so that a value that is not a number is reported too.
    if (!(p.m > 0.0)) msg_error(p.keyword, p.instance, p.line, 3, kMsgInvalidMass, 1);
    if (!(p.k > 0.0)) msg_error(p.keyword, p.instance, p.line, 4, kMsgInvalidStiffness, 1);
    for (auto [f, w, field] : {std::tuple{&p.fn, p.wn, 7}, std::tuple{&p.ft, p.wt, 8}}) {
        // Zero has to be handled first, as the other branch divides by the force. That branch
        // demands f / k < 2 w / f, so that the failure opening lies beyond the peak: with f = 100
        // and k = 1000, w = 10 passes (0.1 against 0.2) and w = 5 is an error (0.1 against 0.1).
        if (*f == 0.0) {
            *f = 1.0e20;
        } else if (*f / p.k >= 2.0 * w / *f) {
            msg_error(p.keyword, p.instance, p.line, field, kMsgDuctility, 1);
        }
    }
    if (p.tol == 0.0) p.tol = 0.2 * p.h;
}

// The natural point of a face from the two stored coordinates.
void face_point(std::int32_t f, const double* w, double* xi) {
    xi[0] = w[0];
    xi[1] = w[1];
    // Faces of odd kind use three coordinates that sum to 1, so the third is rebuilt and need not
    // be stored; for the other kinds it is 0.
    xi[2] = face_kind(f) % 2 == 1 ? 1.0 - w[0] - w[1] : 0.0;
}

double distance(const double* a, const double* b) {
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(vec_dot(d, d));
}

// Points into the shared normal array, three words per face with faces counted from 1, so callers
// see the normals as they stand at that moment.
const double* stored_normal(std::int32_t f) {
    return ptr(ip_face_norm) + 3 * (static_cast<std::int64_t>(f) - 1);
}

// The weld points of the locations of one list.
struct Search {
    // Pass 1 only counts weld points; pass 2 also writes their records and adds the weld mass to
    // the nodes.
    std::int32_t pass = 1;
    // A reference to the caller's counter, so the numbering runs on from one list to the next.
    std::int32_t& points;   // weld points so far
    std::int32_t first = 1; // the list's first weld point
    const List& list;
    // Indexed by face number minus 1; 0 means that the face is not in the entity.
    const std::vector<std::int32_t>& marks; // faces of the list's entity
    std::vector<std::int32_t> candidates;
    // Weld positions found at the current location only; location() empties it before each search.
    std::vector<std::array<double, 3>> accepted;

    // The external-face buckets around P, one cell each way.
    void collect(const double* p) {
        candidates.clear();
        std::int32_t lo[3], hi[3], n[3];
        for (int d = 0; d < 3; ++d) {
            n[d] = at(ip_face_ext_nbuk, d + 1);
            const double min = at(ip_face_ext_bound, d + 1), max = at(ip_face_ext_bound, d + 4);
            // A box with no extent in this direction puts the point in cell 1 and avoids a
            // division by zero. With 5 cells from 0 to 10, p = 3 gives 2.5, hence cell 2 and a
            // search over cells 1 to 3.
            double i = max > min ? n[d] * (p[d] - min) / (max - min) + 1.0 : 1.0;
            // The limits lie far enough out that a distant point gets an empty range: -1 gives
            // cells 1 to 0, and n + 2 gives n + 1 to n.
            i = std::clamp(std::trunc(i), -1.0, n[d] + 2.0); // no overflow far outside
            lo[d] = std::max(static_cast<std::int32_t>(i) - 1, 1);
            hi[d] = std::min(static_cast<std::int32_t>(i) + 1, n[d]);
        }
        for (std::int32_t i = lo[0]; i <= hi[0]; ++i)
            for (std::int32_t j = lo[1]; j <= hi[1]; ++j)
                for (std::int32_t l = lo[2]; l <= hi[2]; ++l) {
                    // The first direction runs fastest: with 5 by 4 by 3 cells, cell (2, 3, 2) is
                    // 2 + 5 * (2 + 4 * 1) = 32.
                    const std::int64_t c = i + std::int64_t{n[0]} * ((j - 1) + n[1] * (l - 1));
                    // A cell's faces end where the next cell's begin, so the pointer array needs
                    // one entry more than there are cells.
                    for (std::int32_t e = at(ip_face_ext_ptr, c); e < at(ip_face_ext_ptr, c + 1);
                         ++e) {
                        const std::int32_t f = at(ip_face_ext_buk, e);
                        if (marks[static_cast<std::size_t>(f - 1)] == 0) continue;
                        double xi[3] = {0, 0, 0}, dist = 0.0, outside = 0.0;
                        face_project_point(p, f, xi, dist, outside, 0);
                        // A coarse cut that drops faces whose projection lands far outside them;
                        // pair() later applies the strict inside test.
                        if (std::abs(xi[0]) > 4.0 || std::abs(xi[1]) > 4.0 || std::abs(xi[2]) > 4.0)
                            continue;
                        // h bounds the distance on either side of the face, and a face exactly at
                        // h is left out.
                        if (list.p.h > std::abs(dist)) candidates.push_back(f);
                    }
                }
    }

    // Faces a and b face each other across a gap within tol at P, away from the welds found.
    bool pair(const double* p, std::int32_t a, std::int32_t b) {
        const double* na = stored_normal(a);
        const double* nb = stored_normal(b);
        const double* ca = ptr(ip_face_center) + 3 * (static_cast<std::int64_t>(a) - 1);
        const double* cb = ptr(ip_face_center) + 3 * (static_cast<std::int64_t>(b) - 1);
        double c[3] = {cb[0] - ca[0], cb[1] - ca[1], cb[2] - ca[2]}, length = 0.0;
        vec_normalize(c, length);
        // The centre of b may not lie clearly behind a, and the normals must point against each
        // other by at least 120 degrees (cosine -0.5). This also rejects a face paired with
        // itself, as its normal has a positive product with itself.
        if (vec_dot(c, na) < -0.1 || vec_dot(na, nb) > -0.5) return false;
        double xi[2][3] = {}, x[2][3];
        const std::int32_t faces[2] = {a, b};
        for (int s = 0; s < 2; ++s) {
            double dist = 0.0, outside = 0.0;
            face_project_point(p, faces[s], xi[s], dist, outside, 0);
            // P must project onto both faces, with a margin of 0.01 in natural coordinates for
            // points on an edge shared by neighbouring faces.
            if (natural_point_inside(xi[s], face_kind(faces[s]), 0.01) == 0) return false;
        }
        Side side[2];
        for (int s = 0; s < 2; ++s) {
            face_side(faces[s], xi[s], side[s]);
            side_point(side[s], ptr(ip_node_coord), x[s]);
        }
        const double gap = distance(x[0], x[1]);
        if (gap > list.p.tol) return false;
        // The weld sits midway between the two projected points, not at the location given in the
        // input.
        const std::array<double, 3> q = {0.5 * (x[0][0] + x[1][0]), 0.5 * (x[0][1] + x[1][1]),
                                         0.5 * (x[0][2] + x[1][2])};
        // Neighbouring faces of the same sheets can yield nearly the same weld, so a second one
        // within tol at this location is dropped.
        for (const auto& r : accepted)
            if (distance(q.data(), r.data()) < list.p.tol) return false;
        // Compares with the stored welds from the list's earlier locations, which exist only in
        // pass 2. The limit is far tighter than above: only practically coincident welds are
        // dropped.
        if (pass == 2)
            for (std::int32_t w = first; w <= points; ++w)
                if (distance(q.data(), kPoints.r(w).from(ww::weld)) < 0.01 * list.p.tol)
                    return false;

        ++points;
        accepted.push_back(q);
        if (pass == 1) return true;
        const Words<std::int32_t> iw = kPoints.i(points);
        const Words<double> rw = kPoints.r(points);
        // Zeros carry meaning for spot_weld_forces: damage 0 is an intact weld, element 0 means
        // tied to the faces, and rest gap 0 means that the two sides start at the same point.
        std::fill_n(iw.p, kBondPointWords, 0);
        std::fill_n(rw.p, kBondPointWords, 0.0);
        iw[ww::self] = points;
        iw[ww::face_a] = a;
        iw[ww::face_b] = b;
        for (int s = 0; s < 2; ++s) {
            // Two coordinates per side are enough, as face_point rebuilds the third.
            rw[ww::xi_a + 2 * s] = xi[s][0];
            rw[ww::xi_a + 2 * s + 1] = xi[s][1];
        }
        std::copy(q.begin(), q.end(), rw.from(ww::weld));
        mean_normal(na, nb, rw.from(ww::axis));
        // Both sides are located in their elements at the same midpoint, so they start with no
        // distance between them and the rest gap stays 0. Otherwise the sides lie on the faces and
        // their distance is stored, to be subtracted from the later length.
        if (list.d_min < gap && gap < list.d_max) {
            for (int s = 0; s < 2; ++s) {
                std::int32_t e = 0, t = 0;
                first_owner(faces[s], e, t);
                iw[ww::element_a + s] = e;
                iw[ww::type_a + s] = t;
                double sp[4] = {0, 0, 0, 0};
                solid_inverse_map(e, t, q.data(), sp, 1.0e-12);
                host_point_pack(t, sp, rw.from(ww::point_a + 3 * s));
            }
        } else {
            rw[ww::rest_gap] = gap;
        }
        // Each side takes half of the weld mass, spread over its face nodes by the shape weights.
        // The mass is added to what the nodes already have, so running pass 2 again would add it
        // again.
        for (int s = 0; s < 2; ++s) {
            double w[kFaceNodesMax];
            face_shape_weights(xi[s], face_kind(faces[s]), w);
            for (std::int32_t k = 0; k < side[s].count; ++k)
                at(ip_node_mass, side[s].nodes[k]) += 0.5 * list.p.m * w[k];
        }
        return true;
    }

    // The weld points at P; false when none was found.
    bool location(const double* p, std::int32_t sheets) {
        collect(p);
        accepted.clear();
        // The first sheet counts as joined, so n sheets need n - 1 accepted pairs.
        std::int32_t joined = 1;
        const auto count = static_cast<std::int32_t>(candidates.size());
        // For each face in turn the first partner that passes is taken, then the search moves on
        // to the next face. The order of the candidates therefore decides which pairs are used.
        for (std::int32_t a = 0; a < count && joined < sheets; ++a)
            for (std::int32_t b = a + 1; b < count; ++b)
                if (pair(p, candidates[static_cast<std::size_t>(a)],
                         candidates[static_cast<std::size_t>(b)])) {
                    ++joined;
                    break;
                }
        return !accepted.empty();
    }
};

void unconnected_note(std::int32_t list_id, std::int32_t weld_id, const double* p) {
    if (echo_enabled == 0) return;
    attn_begin(kUnconnectedTag);
    attn_add_string("note", "Unconnected spot weld");
    attn_add_int("command_id", list_id);
    attn_add_int("spot_weld_id", weld_id);
    attn_add_real_array("coordinate", std::span<const double>(p, 3), 3);
    attn_end();
}

void echo_properties(const Properties& p) {
    echo_reals({{"  R", p.r},
                {"  h", p.h},
                {"  m", p.m},
                {"  k", p.k},
                {"  Fn", p.fn},
                {"  Ft", p.ft},
                {"  Wn", p.wn},
                {"  Wt", p.wt}});
}

// Called after the list's checks and search, so tol and the failure forces appear with their
// defaults filled in. The valid count is in weld points and the unconnected count in locations:
// one location joining three sheets can add 2 to the first.
void echo_table_list(const CommandInstance& c, const List& l, std::int32_t valid,
                     std::int32_t unconnected) {
    bool titled = false;
    echo_title(echo_label("  SPOT WELD LIST ID"), l.id, 30, 1);
    echo_string(echo_label("  TITLE"), text::trim(c.title(titled)), 30, kTitleLength);
    echo_string(echo_label("  Entity type"), entity_type_name(l.type), 30, 20);
    // The marker for all parts is internal and is shown as 0.
    echo_title(echo_label("  Entity ID"), l.entity == kAllPartsWithMaterial ? 0 : l.entity, 30, 1);
    echo_title(echo_label("  Table ID"), c.integer(5), 30, 1);
    echo_real(echo_label("  tol"), l.p.tol, 30);
    echo_properties(l.p);
    echo_real(echo_label("  F0"), l.f0, 30);
    echo_real(echo_label("  t0"), l.t0, 30);
    echo_title(echo_label("  Valid spot welds"), valid, 30, 1);
    echo_title(echo_label("  Unconnected spot welds"), unconnected, 30, 1);
    echo_blank();
}

// The record of list j, set up before its weld points.
void list_store(std::int32_t j, const List& l, std::int32_t first) {
    const Words<std::int32_t> iw = kLists.i(j);
    const Words<double> rw = kLists.r(j);
    std::fill_n(iw.p, kBondRecordWords, 0);
    std::fill_n(rw.p, kBondRecordWords, 0.0);
    iw[lw::id] = l.id;
    iw[lw::first] = first;
    // An empty range until the search is done; the caller then sets the true last point.
    iw[lw::last] = first - 1;
    rw[lw::fn] = l.p.fn;
    rw[lw::ft] = l.p.ft;
    rw[lw::wn] = l.p.wn;
    rw[lw::wt] = l.p.wt;
    rw[lw::k] = l.p.k;
    rw[lw::m] = l.p.m;
    rw[lw::r] = l.p.r;
    rw[lw::h] = l.p.h;
    rw[lw::f0] = l.f0;
    // The offset along the weld axis at which an undamaged weld carries f0.
    rw[lw::u0] = l.f0 / l.p.k;
    rw[lw::t0] = l.t0;
}

// A row of the node table: the node commands' values at each node, the later command winning.
struct NodeRow {
    // prop 0 marks a node without a command, or one whose list has already taken it.
    std::int32_t prop = 0, sheets = 0, type = 0, entity = 0, weld = 0;
};

} // namespace

// Called with pass 1 to count lists and weld points, then with pass 2 to fill the records, which
// must have room by then. Both passes go through the commands in the same order: table commands
// first, then node commands grouped into lists. Only pass 2 sets spot_weld_count and writes the
// echo.
void spot_weld_input(std::int32_t pass, std::int32_t& lists, std::int32_t& points) {
    const std::int32_t tables = cmd::count(kTableKeyword);
    const std::int32_t node_commands = cmd::count(kNodeKeyword);
    const int unit = output_file_unit(OutputFile::SpotWeldOut);
    // The title table is written in pass 1 only, so it appears once.
    const bool table_file = pass == 1 && echo_enabled != 0;

    std::vector<NodeRow> rows(static_cast<std::size_t>(std::max(node_total, 0)));
    std::vector<std::int32_t> command_node(static_cast<std::size_t>(node_commands) + 1, 0);
    for (std::int32_t c = 1; c <= node_commands; ++c) {
        const CommandInstance k{kNodeKeyword, c};
        const std::int32_t node = node_u2i(k.integer(2), 0);
        if (node == 0)
            msg_error_entity(kNodeKeyword, c, 1, 2, kMsgInvalidNode, 1, k.integer(2), 0, 0);
        if (prop_of(k.integer(3)) == 0)
            command_stop(kNodeKeyword, c, 1, 3,
                         "No *PROP_SPOT_WELD has the property ID " + std::to_string(k.integer(3)));
        NodeRow& r = rows[static_cast<std::size_t>(node - 1)];
        r = {k.integer(3), sheets_of(k.integer(4)), k.integer(5), k.integer(6), k.integer(1)};
        // Brings type and entity into one form, so that the grouping below can compare them
        // directly.
        entity_normalise(r.type, r.entity);
        command_node[static_cast<std::size_t>(c)] = node;
    }

    points = 0;
    lists = 0;
    std::map<std::int32_t, std::int32_t> status; // weld id: node index, negative unconnected
    std::vector<std::int32_t> marks;
    // Starts a list: checks, step bound, record, title table row and entity faces.
    const auto list_begin = [&](List& l, std::string_view label_title, int keyword,
                                std::int32_t instance, std::int32_t line, std::int32_t field) {
        // Has to come first: the step bound and the record divide by k, and the search uses the
        // filled-in tol.
        properties_check(l.p);
        // Half of sqrt(m / k): m = 0.01 and k = 1.0e6 give 5.0e-5. The smallest value over the
        // lists stays.
        spring_setup_step = std::min(spring_setup_step, 0.5 * std::sqrt(l.p.m / l.p.k));
        ++lists;
        if (pass == 2) list_store(lists, l, points + 1);
        if (table_file) {
            // Opened by the first list, so no table is started without one; the close below has
            // the matching condition.
            if (lists == 1) title_table_open(OutputFile::SpotWeldOut, 102);
            title_table_row(unit, title_label(label_title, l.id, kTitleLength).substr(0, 100), 100,
                            l.id);
        }
        // Refills marks for this list, so it must run before the list's search.
        if (!entity_faces(l.type, l.entity, marks))
            msg_error_entity(keyword, instance, line, field, kMsgInvalidEntity, 1, l.entity, 0, 0);
    };

    for (std::int32_t c = 1; c <= tables; ++c) {
        const CommandInstance k{kTableKeyword, c, kTitleLength};
        bool titled = false;
        const std::string title = k.title(titled);
        List l;
        l.id = k.integer(1);
        l.sheets = sheets_of(k.integer(2));
        l.type = k.integer(3);
        l.entity = k.integer(4);
        entity_normalise(l.type, l.entity);
        // The real words are tol, f0, t0, d_min and d_max in 1 to 5, then the eight properties
        // from 6 on.
        l.p = properties_read(k, 3, 6, 1);
        l.f0 = k.real(2);
        l.t0 = k.real(3);
        l.d_min = k.real(4);
        l.d_max = k.real(5);
        const std::int32_t table = table_u2i(k.integer(5));
        if (table == 0)
            msg_error_entity(kTableKeyword, c, k.line(2), 3, kMsgInvalidTable, 1, k.integer(5), 0,
                             0);
        // Word 2 is the number of columns, 3 the number of rows, 4 the place of the first value,
        // and 5 selects the include transform.
        const auto tw = [table](int w) {
            return at(ip_table_idata, std::int64_t{kTableRecordInts} * (table - 1) + w);
        };
        if (tw(2) < 4)
            command_stop(kTableKeyword, c, k.line(2), 3,
                         "Table " + std::to_string(k.integer(5)) +
                             " needs four columns: weld id, x, y, z");
        if (pass == 2 && c == 1) {
            echo_title("[ SPOT WELD (TABLE) ]", 0, 21, 0);
            echo_blank();
        }
        list_begin(l, title, kTableKeyword, c, k.line(2), 2);
        Search search{pass, points, points + 1, l, marks, {}, {}};
        std::int32_t unconnected = 0;
        for (std::int32_t r = 1; r <= tw(3); ++r) {
            // Values are stored row by row, so with 5 columns and a first value at 101, row 3
            // starts at 111. Columns after the fourth are skipped.
            const std::int64_t v = tw(4) + std::int64_t{r - 1} * tw(2);
            // Table values are reals, so the weld id is rounded to the nearest integer.
            const auto weld = static_cast<std::int32_t>(std::lround(at(ip_table_val, v)));
            double p[3] = {at(ip_table_val, v + 1), at(ip_table_val, v + 2),
                           at(ip_table_val, v + 3)};
            include_point_transform(p, tw(5));
            // The search must stand first in the condition: pass 1 needs it to run for its count,
            // although its result is then ignored.
            if (search.location(p, l.sheets) || pass == 1) continue;
            ++unconnected;
            unconnected_note(l.id, weld, p);
        }
        if (pass == 2) {
            kLists.i(lists)[lw::last] = points;
            echo_table_list(k, l, points - search.first + 1, unconnected);
        }
    }

    for (std::int32_t c = 1; c <= node_commands; ++c) {
        if (pass == 2 && c == 1) {
            echo_title("[ SPOT WELD (NODE) ]", 0, 20, 0);
            echo_blank();
        }
        // A copy, not a reference, because the loop below clears prop in this very row while the
        // key is still needed. The row may hold the values of a later command at the same node.
        const NodeRow key =
            rows[static_cast<std::size_t>(command_node[static_cast<std::size_t>(c)] - 1)];
        if (key.prop == 0) continue; // its node joined an earlier list
        const std::int32_t prop = prop_of(key.prop);
        const CommandInstance pc{kPropKeyword, prop, kTitleLength};
        bool titled = false;
        // The sheet count stays at its default here, as every node passes its own to the search.
        // The prestress and the gap limits stay 0, so these welds carry no prestress and are tied
        // to the faces.
        List l;
        l.id = key.prop;
        l.type = key.type;
        l.entity = key.entity;
        l.p = prop_properties(prop);
        list_begin(l, pc.title(titled), kNodeKeyword, c, 1, 6);
        Search search{pass, points, points + 1, l, marks, {}, {}};
        // Gathers the nodes with the same property, type and entity into one list, in node order
        // rather than command order.
        for (std::int32_t n = 1; n <= node_total; ++n) {
            NodeRow& r = rows[static_cast<std::size_t>(n - 1)];
            if (r.prop != key.prop || r.type != key.type || r.entity != key.entity) continue;
            // Marks the node as taken, so that later commands with the same key do not start a
            // second list.
            r.prop = 0;
            const double* p = ptr(ip_node_coord) + 3 * (static_cast<std::int64_t>(n) - 1);
            const bool joined = search.location(p, r.sheets);
            if (pass == 1) continue;
            status[r.weld] = joined ? n : -n;
            if (!joined) unconnected_note(l.id, r.weld, p);
        }
        if (pass == 2) kLists.i(lists)[lw::last] = points;
    }
    if (table_file && lists > 0) title_table_close(unit);
    if (pass == 1) return;
    spot_weld_count = lists;

    for (std::int32_t c = 1; c <= node_commands; ++c) {
        const CommandInstance k{kNodeKeyword, c};
        const std::int32_t node = command_node[static_cast<std::size_t>(c)];
        const auto s = status.find(k.integer(1));
        echo_title(echo_label("  SPOT WELD ID"), k.integer(1), 30, 1);
        echo_real_list(
            echo_label("  Coordinate"),
            std::span<const double>(ptr(ip_node_coord) + 3 * (std::int64_t{node} - 1), 3), 30, 3);
        echo_title(echo_label("  Property ID"), k.integer(3), 30, 1);
        echo_title(echo_label("  Number of sheets"), k.integer(4), 30, 1);
        // An id without a status, such as one replaced at its node by a later command, prints
        // "no".
        echo_string(echo_label("  Connected"), s != status.end() && s->second > 0 ? "yes" : "no",
                    30, 3);
        echo_blank();
    }
    if (cmd::count(kPropKeyword) > 0) {
        echo_title("[ SPOT WELD PROPERTIES ]", 0, 24, 0);
        echo_blank();
    }
    for (std::int32_t j = 1; j <= cmd::count(kPropKeyword); ++j) {
        const CommandInstance c{kPropKeyword, j, kTitleLength};
        bool titled = false;
        // Read afresh, so zero forces and a zero tolerance are shown as given, without their
        // defaults.
        const Properties p = prop_properties(j);
        echo_title(echo_label("  SPOT WELD PROPERTY ID"), c.integer(1), 30, 1);
        echo_string(echo_label("  TITLE"), text::trim(c.title(titled)), 30, kTitleLength);
        echo_real(echo_label("  tol"), p.tol, 30);
        echo_properties(p);
        echo_blank();
    }
}

// One cycle: for each list, eval works out a point's force and damage and writes only that point's
// record and Result, while apply adds to the list sums and nodal forces. Keep anything shared
// between points in apply.
void spot_weld_forces() {
    spot_weld_energy = {};
    // Never goes beyond the whole records that the integer array has room for.
    const std::int32_t lists = static_cast<std::int32_t>(
        std::min<std::int64_t>(spot_weld_count, room(ip_sw_idata) / kBondRecordWords));
    if (lists <= 0) return;
    const int unit = output_file_unit(OutputFile::SpotWeldOut);
    const bool rows = text_rows_due(unit);
    const double* coords = ptr(ip_node_coord);
    double* force = ptr(ip_node_force);
    const double t = time_data[kCurrentTime];

    // counted marks a point that has both faces; scatter marks one whose force and energies are to
    // be added up.
    struct Result {
        bool scatter = false, counted = false, failed = false, prestress = false;
        double force[3] = {0, 0, 0};
        double elastic = 0.0, dissipated = 0.0, damage = 0.0, normal = 0.0, shear = 0.0, u0 = 0.0;
    };
    // Static, so the memory is kept from one cycle to the next.
    static std::vector<Result> store;

    for (std::int32_t j = 1; j <= lists; ++j) {
        const Words<double> lr = kLists.r(j);
        const double dt = 0.5 * std::sqrt(lr[lw::m] / lr[lw::k]);
        time_data[kSpringStep] = std::min(time_data[kSpringStep], dt);
        const SpotWeldLaw law{lr[lw::fn], lr[lw::ft], lr[lw::wn], lr[lw::wt], lr[lw::k]};
        const bool failure = law.fn != 0.0 && law.ft != 0.0;
        const double k = law.k, f0 = lr[lw::f0], t0 = lr[lw::t0], u0 = lr[lw::u0];
        const std::int32_t first = kLists.i(j)[lw::first];
        // Dissipated energy carries on from earlier cycles; the other values start afresh.
        double elastic = 0.0, dissipated = lr[lw::dissipated], normal = 0.0, shear = 0.0,
               largest = 0.0;
        std::int32_t failed = 0;

        const auto sides = [&](std::int64_t i, Side& a, Side& b) {
            const Words<std::int32_t> iw = kPoints.i(first + static_cast<std::int32_t>(i));
            const Words<double> rw = kPoints.r(first + static_cast<std::int32_t>(i));
            // Both elements must be known; if not, the two sides are placed on the faces from
            // their stored natural coordinates.
            if (iw[ww::element_a] != 0 && iw[ww::element_b] != 0) {
                element_side(iw[ww::element_a], iw[ww::type_a], rw.from(ww::point_a), a);
                element_side(iw[ww::element_b], iw[ww::type_b], rw.from(ww::point_b), b);
                return;
            }
            double xi[3];
            face_point(iw[ww::face_a], rw.from(ww::xi_a), xi);
            face_side(iw[ww::face_a], xi, a);
            face_point(iw[ww::face_b], rw.from(ww::xi_b), xi);
            face_side(iw[ww::face_b], xi, b);
        };
        const auto eval = [&](std::int64_t i, Side& a, Side& b, Result& r) {
            const Words<std::int32_t> iw = kPoints.i(first + static_cast<std::int32_t>(i));
            const Words<double> rw = kPoints.r(first + static_cast<std::int32_t>(i));
            if (iw[ww::face_a] == 0 || iw[ww::face_b] == 0) return;
            r.counted = true;
            double e[3], xa[3], xb[3];
            mean_normal(stored_normal(iw[ww::face_a]), stored_normal(iw[ww::face_b]), e);
            sides(i, a, b);
            side_point(a, coords, xa);
            side_point(b, coords, xb);
            double d = rw[ww::damage];
            // An exact comparison works because the law caps damage at exactly 1.0. A weld that
            // failed earlier still has its position and axis updated, but leaves with scatter
            // unset and so adds no force.
            if (d == 1.0) {
                r.failed = true;
                std::copy(xa, xa + 3, rw.from(ww::weld));
                std::copy(e, e + 3, rw.from(ww::axis));
                return;
            }
            const double g0 = rw[ww::rest_gap];
            double v[3] = {xa[0] - xb[0], xa[1] - xb[1], xa[2] - xb[2]}, length = 0.0;
            vec_normalize(v, length);
            // Positive when the sides are further apart than at rest, negative when closer.
            double delta = length - g0;
            double f[3];
            for (int q = 0; q < 3; ++q)
                f[q] = (1.0 - d) * k * delta * v[q];
            if (f0 != 0.0) {
                double offset = u0;
                if (t < t0) {
                    // While the prestress builds up, the offset is chosen so that the force
                    // component along e becomes -t * f0 / t0 in an undamaged weld. With f0 = 500,
                    // t0 = 0.01 and t = 0.004 that is -200, whatever the sheets do.
                    offset = (t * f0 / t0 + vec_dot(f, e)) / k;
                    r.prestress = true;
                    r.u0 = offset;
                }
                for (int q = 0; q < 3; ++q) {
                    f[q] -= (1.0 - d) * k * offset * e[q];
                    // The opening is measured again with b moved by the offset, so that the law
                    // sees the prestress as part of it.
                    v[q] = xa[q] - (xb[q] + offset * e[q]);
                }
                vec_normalize(v, length);
                delta = length - g0;
            }
            const double c = vec_dot(v, e);
            // Rounding can push c * c slightly above 1, which would give the root a negative
            // argument.
            const double s = std::sqrt(std::max(1.0 - c * c, 0.0));
            double direction[3] = {f[0], f[1], f[2]}, magnitude = 0.0;
            // The law returns a magnitude without sign, so the direction, including the reversal
            // when the sides move together, is taken from the trial force.
            vec_normalize(direction, magnitude);
            if (failure) magnitude = spot_weld_point_law(law, delta, c * c, d, r.dissipated);
            r.damage = d;
            r.failed = d == 1.0;
            r.normal = -c * magnitude;
            r.shear = s * magnitude;
            r.elastic = 0.5 * magnitude * std::abs(delta);
            for (int q = 0; q < 3; ++q) {
                r.force[q] = magnitude * direction[q];
                rw[ww::weld + q] = 0.5 * (xa[q] + xb[q]);
                rw[ww::axis + q] = e[q];
            }
            rw[ww::damage] = d;
            // A weld that reaches damage 1 in this cycle also gets here: its force is already 0,
            // but its last dissipated energy still has to be added.
            r.scatter = true;
        };
        const auto apply = [&](std::int64_t, const Side& a, const Side& b, const Result& r) {
            if (!r.counted) return;
            if (r.failed) ++failed;
            if (!r.scatter) {
                // Failed in an earlier cycle, so it only counts as failed and sets the largest
                // damage to 1.
                largest = 1.0;
                return;
            }
            // The offset reached during the build-up is kept in the list record, which supplies it
            // from t0 on. This cycle's u0 was read before the points ran and does not change.
            if (r.prestress) lr[lw::u0] = r.u0;
            shear = std::max(shear, r.shear);
            normal = std::max(normal, r.normal);
            largest = std::max(largest, r.damage);
            elastic += r.elastic;
            dissipated += r.dissipated;
            // Equal and opposite forces on the two sides, so the weld adds no net force to the
            // model.
            side_force(a, r.force, -1.0, force);
            side_force(b, r.force, 1.0, force);
        };
        // An empty list has last = first - 1 and thus gives 0 points.
        points_run(std::int64_t{kLists.i(j)[lw::last]} - first + 1, store, sides, eval, apply);

        lr[lw::dissipated] = dissipated;
        spot_weld_energy.elastic += elastic;
        spot_weld_energy.dissipated += dissipated;
        if (rows) {
            std::string row =
                ffmt::E(time_data[kCurrentTime], 13, 6) + ffmt::I(kLists.i(j)[lw::id], 10);
            // The order fixes the columns: energies first, then the largest normal force, shear
            // force and damage over the list's points.
            for (double value : {elastic, dissipated, normal, shear, largest})
                row += ffmt::E(value, 13, 5);
            row += ffmt::I(failed, 10) + ffmt::E(dt, 13, 6);
            result_line_write(unit, row);
        }
    }
    energies_publish();
}

} // namespace tervane
