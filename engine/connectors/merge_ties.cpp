// *MERGE tie building: every slave node of every definition is projected onto the master faces
// of its bucket cell, the best accepted face is chosen, and the node is tied to it either
// kinematically (its constraint list in ip_jcon1 / ip_jcon2 / ip_scon2) or by a penalty spring;
// then the MERGE_NODE_TO_FACE records. Pass 1 counts, pass 2 writes; each pass leaves the
// projection offsets in _node_merge_project.k.
#include "connectors/merge_common.hpp"
#include "connectors/merge_projection.hpp"
#include "connectors/springs.hpp"

#include "core/attn_log.hpp"
#include "core/fortran_format.hpp"
#include "core/node_ids.hpp"
#include "core/result_files.hpp"
#include "core/vector_tensor.hpp"
#include "model/bucket_grids.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/face_shapes.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/id_maps.hpp"
#include "model/part_boundaries.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

// Node numbers count from 1. The box holds three lower bounds, then three upper ones. With a count
// of zero it stays inverted, which definition() recognises by a negative extent.
void merge_node_box(const double* coordinates, const std::int32_t* nodes, std::int32_t count,
                    double* box) {
    for (int a = 0; a < 3; ++a) {
        box[a] = 1.0e20;
        box[a + 3] = -1.0e20;
    }
    for (std::int32_t j = 0; j < count; ++j) {
        const double* x = coordinates + 3 * (std::int64_t{nodes[j]} - 1);
        for (int a = 0; a < 3; ++a) {
            box[a] = std::min(box[a], x[a]);
            box[a + 3] = std::max(box[a + 3], x[a]);
        }
    }
}

namespace {

using namespace merge;

// Degrees to radians, rounded: an input angle of 60 becomes 1.04718, and the limit -cos of it
// about -0.5.
constexpr double kDegree = 0.017453;
constexpr std::int32_t kNoteTag = 16;
constexpr std::int32_t kLargeNodeParts = 64;
// Offsets below this fraction of the face and coordinate size are rounding of the projection.
constexpr double kRoundingOffset = 1.0e-12;

// The settings of one definition as the tie building reads them.
struct Settings {
    std::int32_t k = 0;
    double tolerance = 0.0; // 0: 1 % of the square root of each candidate face's area
    double opposed = -std::cos(kDefaultAngle); // the opposition test's limit, -cos(angle)
    // Any nonzero value asks for springs instead of constraint lists; the value 1 also leaves the
    // node unmarked, so a later definition can still tie it kinematically.
    std::int32_t penalty = 0;
    // Nonzero skips candidate faces that belong to the node's own part.
    std::int32_t self_off = 0;
    // Set for definitions numbered beyond the *MERGE commands; their nodes are moved onto the
    // faces in pass 2.
    bool refine = false;
    bool automatic = false; // a MERGE_NODE_TO_FACE record
};

// The face a slave node is tied to, as the search keeps it.
struct Foot {
    std::int32_t face = 0;
    double natural[3] = {0.0, 0.0, 0.0};
    double gap = 0.0;
};

void unit(double* v) {
    double length = 0.0;
    vec_normalize(v, length);
}

// FaceKind whose nodes a rigid owner's face is tied by: its corners only.
std::int32_t rigid_reduced(std::int32_t kind) {
    // Relies on corners coming first in a face's node list, so that the reduced kind uses just the
    // leading three or four nodes.
    return kind == 3 || kind == 5 ? 1 : (kind == 4 || kind == 6 ? 2 : kind);
}

class TieBuilder {
  public:
    // Clears the tie marks and merge numbers, so a pass starts with no node tied and repeats the
    // decisions of the pass before it from the same state.
    TieBuilder(std::int32_t pass, const MergeWork& work)
        : pass_(pass), work_(work), n_(node_total), rigid_(static_cast<std::size_t>(n_), 0),
          shell_(static_cast<std::size_t>(n_), 0), offset_(3 * static_cast<std::size_t>(n_), 0.0) {
        for (std::int32_t p = 1; p <= part_total; ++p)
            if (part_mat_type(p) == kRigidMaterial) part_node_flags(at(ip_part_i2u, p), rigid_);
        for (std::int32_t s = 1; s <= element_counts.shell; ++s)
            for (int j = 1; j <= 4; ++j) {
                const std::int32_t n = at(ip_shell_node, 4 * std::int64_t{s - 1} + j);
                if (n >= 1 && n <= n_) shell_[static_cast<std::size_t>(n - 1)] = 1;
            }
        std::fill(ptr(ip_scratch_1), ptr(ip_scratch_1) + n_, 0);
        std::fill(work_.merge_numbers.begin(), work_.merge_numbers.end(), 0);
        // The face fill's scratch, for the definition of the most faces.
        std::int32_t most = 0;
        for (std::int32_t k = 1; k <= merge_definition_count; ++k)
            most = std::max(most, at(ip_merge_ptr_mf, k + 1) - at(ip_merge_ptr_mf, k));
        // Sized once for the largest definition, since definition() reuses it without growing it
        // and only asserts the size.
        fill_scratch_.assign(kBucketScratchPerFace * static_cast<std::size_t>(most), 0);
    }

    // The order matters: the first marking tie of a node may become a constraint list, and later
    // ones become springs. Definitions run by number and the records last, so a record on a node
    // already marked gives a spring.
    void run() {
        merge_spring_count = 0;
        for (std::int32_t k = 1; k <= merge_definition_count; ++k)
            definition(settings_of(k));
        records();
        // This waits until all ties are made, because only then is it known which nodes stayed
        // unmarked. Nodes tied only by definitions with penalty 1 count as unmarked too.
        if (pass_ == 2)
            for (std::int32_t n = 1; n <= n_; ++n)
                if (tied(n) == 0) at(ip_merge_level, n) = 0;
        relocation_file_write();
    }

  private:
    std::int32_t& tied(std::int32_t n) { return at(ip_scratch_1, n); }

    static Settings settings_of(std::int32_t k) {
        Settings s;
        s.k = k;
        // Definitions past the commands have no input card to read, so they keep the default
        // tolerance and angle.
        if (k > merge_command_count) {
            s.refine = true;
            return s;
        }
        // A negative tolerance becomes 0 and thus selects the limit taken from the face area; an
        // angle of 0 selects the default one.
        s.tolerance = std::max(command_real(k, 1), 0.0);
        const double a = command_real(k, 2) * kDegree;
        s.opposed = -std::cos(a == 0.0 ? kDefaultAngle : a);
        s.penalty = command_int(k, 8);
        s.self_off = command_int(k, 9);
        return s;
    }

    void definition(const Settings& s) {
        const std::int32_t k = s.k;
        const std::int32_t first_face = at(ip_merge_ptr_mf, k);
        const std::int32_t faces = at(ip_merge_ptr_mf, k + 1) - first_face;
        const std::int32_t first_slave = at(ip_merge_ptr_sn, k);
        const std::int32_t slaves = at(ip_merge_ptr_sn, k + 1) - first_slave;
        if (faces <= 0 || slaves <= 0) return;
        const std::int32_t first_master = at(ip_merge_ptr_mn, k);
        BucketGrid grid;
        merge_node_box(ptr(ip_node_coord), ptr(ip_merge_mnode) + (first_master - 1),
                       at(ip_merge_ptr_mn, k + 1) - first_master, grid.box);
        const double largest = std::max(
            {grid.box[3] - grid.box[0], grid.box[4] - grid.box[1], grid.box[5] - grid.box[2]});
        // Negative only for a definition without master nodes, whose box is still inverted. A flat
        // or single-point box has an extent of zero or more and goes on.
        if (largest < 0.0) return;
        for (int a = 0; a < 3; ++a) {
            // The margin gives a flat master surface some thickness: a box of 100 x 50 x 0 becomes
            // 0.2 thick.
            grid.box[a] -= 0.001 * largest;
            grid.box[a + 3] += 0.001 * largest;
        }
        assert(fill_scratch_.size() >= kBucketScratchPerFace * static_cast<std::size_t>(faces));
        // Fewer cells while the faces' registrations overflow the room of 40 per face.
        float target = static_cast<float>(faces), scale = 1.0f;
        // The loop ends once face_bucket_fill leaves retry at something other than 1. Otherwise
        // the scale it hands back is applied to the previous target, not to the face count, so
        // reductions add up: 1001 faces at scale 0.5 give a target of 500.
        for (std::int32_t retry = 1; retry == 1;) {
            target = std::trunc(target * scale);
            bucket_grid_dims(static_cast<std::int32_t>(target), grid);
            face_bucket_fill(ptr(ip_merge_mface) + (first_face - 1), faces, ptr(ip_face_ext),
                             ptr(ip_node_coord), nullptr, 0.0, grid, first_face,
                             ptr(ip_merge_ptr_buk), ptr(ip_merge_buk), ptr(ip_merge_mfbuk),
                             fill_scratch_.data(), retry, scale);
        }
        large_tolerance_noted_ = false;
        // A tie of a refining definition moves its node at once in pass 2, so the searches of
        // later slave nodes read the moved coordinates, while the grid stays as filled above.
        for (std::int32_t j = 0; j < slaves; ++j) {
            const std::int32_t node = at(ip_merge_snode, first_slave + j);
            const Foot foot = search(s, grid, node);
            if (foot.face != 0) tie(s, node, foot);
        }
    }

    // The master face of the node's own cell that the node is tied to; face 0 for none.
    Foot search(const Settings& s, const BucketGrid& grid, std::int32_t node) {
        Foot best;
        if (grid.cells() <= 0) return best;
        const double* x = ptr(ip_node_coord);
        const double* p = x + 3 * std::int64_t{node - 1};
        std::int32_t cell[3];
        for (int a = 0; a < 3; ++a)
            cell[a] = bucket_cell_of(grid, a, p[a]);
        // Cell numbers count from 1 with the first axis running fastest: in a grid with 10 cells
        // along it, cell (2,3,1) is 2 + 10 x 2 = 22.
        const std::int32_t c = cell[0] + grid.n[0] * ((cell[1] - 1) + grid.n[1] * (cell[2] - 1));
        const bool grouped = split_ && at(ip_split_n2g, 2 * std::int64_t{node}) > 0;
        std::int32_t parts[kLargeNodeParts], part_count = 0;
        // Without these settings part_count stays 0, so the tests on parts below fail without a
        // look-up.
        if (s.self_off != 0 || s.refine) node_parts(node, part_count, parts, kLargeNodeParts);
        // The score starts at the lowest possible cosine and is compared with >=, so a candidate
        // pointing the opposite way can still be taken when nothing better turns up.
        double best_score = -1.0, best_outside = 1.0e20;
        bool preferred_kept = false;
        for (std::int32_t e = at(ip_merge_ptr_buk, c); e < at(ip_merge_ptr_buk, c + 1); ++e) {
            const std::int32_t f = at(ip_merge_mface, at(ip_merge_buk, e));
            std::int32_t owner = 0, owner_type = 0;
            first_owner(f, owner, owner_type);
            // Only a node that lies in a single part is filtered; one shared by several parts may
            // be tied to a face of any of them.
            if (s.self_off != 0 && part_count == 1 && parts[0] == element_part(owner, owner_type))
                continue;
            std::int32_t nodes[kFaceNodesMax];
            face_nodes(f, nodes);
            const double* fn = ptr(ip_face_norm) + 3 * std::int64_t{f - 1};
            // A refining definition asks for a nearly opposite face at the node and does not look
            // at shared nodes. The others refuse a face that already contains the node, which
            // would otherwise be tied to itself.
            if (s.refine ? !faces_oppose(node, fn) : shares_node(node, nodes)) continue;
            const double area = at(ip_face_area, f);
            double t = s.tolerance;
            // With no tolerance given, a face of area 4 allows 0.02. A given tolerance above the
            // face's length scale is used unchanged; it only causes a note, once per definition
            // and in pass 1 alone.
            if (t == 0.0) {
                t = 0.01 * std::sqrt(area);
            } else if (t > std::sqrt(area) && pass_ == 1 && !large_tolerance_noted_) {
                large_tolerance_noted_ = true;
                attn_begin(kNoteTag);
                attn_add_string("note", "Large tolerance in *MERGE command");
                attn_add_int("merge_id", s.k);
                attn_add_real("tolerance", t);
                attn_end();
            }
            std::int32_t opposite = 0;
            const double m = smallest_normal_dot(node, fn, opposite);
            // Faces that do not look at each other are refused, except for nodes of shell
            // elements. The face stored in opposite is needed again for the score below.
            if (m > s.opposed && shell_[static_cast<std::size_t>(node - 1)] == 0) continue;

            MergeProjection proj;
            const MergeProjectionInput in{x,
                                          ptr(ip_node_norm),
                                          p,
                                          nodes,
                                          at(ip_face_1, 6 * std::int64_t{f - 1} + 5),
                                          node,
                                          t,
                                          fn,
                                          area};
            if (!merge_projection_possible(in)) continue;
            merge_project_node(in, proj);
            if (proj.accepted != 1) continue;

            bool keep = false;
            if (grouped) {
                const bool preferred = s.refine && part_count == 1 && corner_of_part(f, parts[0]);
                // For a node of a split group the smallest overshoot wins, but a preferred face
                // beats any other. With overshoots 0.1 (plain), 0.3 (preferred), 0.05 (plain), the
                // second replaces the first and the third is refused.
                keep = (!preferred_kept && proj.outside < best_outside) ||
                       (preferred && (!preferred_kept || proj.outside < best_outside));
                if (keep) {
                    best_outside = proj.outside;
                    preferred_kept = preferred_kept || preferred;
                }
            } else {
                const double score = alignment(p, f, opposite);
                // On equal scores the later face of the cell wins, so the order of the bucket
                // entries affects the choice.
                keep = score >= best_score;
                if (keep) best_score = score;
            }
            if (!keep) continue;
            best.face = f;
            for (int a = 0; a < 3; ++a)
                best.natural[a] = proj.natural[a];
            best.gap = proj.distance;
        }
        return best;
    }

    // f holds the node itself or, with node splitting, a copy of it.
    bool shares_node(std::int32_t node, const std::int32_t* nodes) const {
        // Copies of a split node have different numbers but the same split master, so comparing
        // masters also finds a face that holds another copy.
        const std::int32_t own = split_ ? split_master(node) : node;
        for (int j = 0; j < kFaceNodesMax && nodes[j] != 0; ++j)
            if (nodes[j] == node || (split_ && split_master(nodes[j]) == own)) return true;
        return false;
    }

    // Some external face (ip_face_ext 1) of the node faces the candidate's normal.
    static bool faces_oppose(std::int32_t node, const double* fn) {
        // The limit of -0.9 means normals at least about 154 degrees apart. Only the node's own
        // faces are looked at, not those of its split copies.
        for (std::int32_t j = at(ip_node_face_ptr, node); j < at(ip_node_face_ptr, node + 1); ++j) {
            const std::int32_t g = at(ip_node_face_list, j);
            if (at(ip_face_ext, g) == 1 &&
                vec_dot(ptr(ip_face_norm) + 3 * std::int64_t{g - 1}, fn) < -0.9)
                return true;
        }
        return false;
    }

    // The smallest dot product of the candidate's normal with the normals of the node's
    // external faces (of every copy in its split group), and the face that gives it.
    static double smallest_normal_dot(std::int32_t node, const double* fn, std::int32_t& face) {
        // A node without external faces returns 1 and face 0, which a limit below 1 rejects for
        // nodes outside shells.
        double m = 1.0;
        face = 0;
        each_split_member(node, [&](std::int32_t member) {
            for (std::int32_t j = at(ip_node_face_ptr, member);
                 j < at(ip_node_face_ptr, member + 1); ++j) {
                const std::int32_t g = at(ip_node_face_list, j);
                if (at(ip_face_ext, g) == 0) continue;
                const double d = vec_dot(fn, ptr(ip_face_norm) + 3 * std::int64_t{g - 1});
                // On equal values the last face visited is returned.
                if (d <= m) {
                    m = d;
                    face = g;
                }
            }
        });
        return m;
    }

    // One of f's corners belongs to exactly one part, this one.
    static bool corner_of_part(std::int32_t f, std::int32_t part) {
        for (int j = 0; j < 4; ++j) {
            const std::int32_t c = at(ip_face_1, 6 * std::int64_t{f - 1} + j + 1);
            // The fourth corner is empty on a triangle.
            if (c <= 0) continue;
            std::int32_t parts[kLargeNodeParts], count = 0;
            node_parts(c, count, parts, kLargeNodeParts);
            if (count == 1 && parts[0] == part) return true;
        }
        return false;
    }

    // Agreement of the directions from f's centre and from the opposite face's centre to p.
    static double alignment(const double* p, std::int32_t f, std::int32_t opposite) {
        // The score is the cosine between the two directions. With p at the origin and the
        // opposite face's centre at (2,0,0), a candidate centred at (1,0,0) scores 1 and one at
        // (-1,0,0) scores -1, so faces on the side of the node's own opposite face win.
        double a[3], b[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < 3; ++k)
            a[k] = p[k] - at(ip_face_center, 3 * std::int64_t{f - 1} + k + 1);
        if (opposite > 0)
            for (int k = 0; k < 3; ++k)
                b[k] = p[k] - at(ip_face_center, 3 * std::int64_t{opposite - 1} + k + 1);
        unit(a);
        unit(b);
        return vec_dot(a, b);
    }

    // Ties the node to the foot's face.
    void tie(const Settings& s, std::int32_t node, const Foot& foot) {
        const std::int32_t f = foot.face;
        at(ip_node_merge_face, node) = f;
        std::int32_t owner = 0, owner_type = 0;
        first_owner(f, owner, owner_type);
        double local[3] = {foot.natural[0], foot.natural[1], foot.natural[2]};
        const std::int32_t kind = at(ip_face_1, 6 * std::int64_t{f - 1} + 5);
        // The offset has to be taken before the move: afterwards the node already lies on the face
        // and its offset would be lost. Records add no offset.
        if (!s.automatic) relocation_add(node, f, local);
        if (s.refine && pass_ == 2) move_onto_face(node, f, kind, local);

        // On a rigid owner the weights are those of the corner face, and only the leading count
        // entries of nodes are used.
        const std::int32_t reduced =
            element_mat_type(owner, owner_type) == kRigidMaterial ? rigid_reduced(kind) : kind;
        const std::int32_t count = kFaceKindNodes[reduced];
        std::int32_t nodes[kFaceNodesMax];
        face_shape_nodes(f, nodes);
        double w[kFaceNodesMax] = {}, shape[kFaceNodesMax] = {};
        face_shape_weights(local, reduced, w);
        face_shape_values(local, reduced, shape);

        const bool flagged =
            pass_ == 2 && work_.constraint_marks[static_cast<std::size_t>(node - 1)] == 1;
        // Any one reason is enough for a spring: an earlier marking tie, a rigid slave node, the
        // definition's own setting, or in pass 2 a mark from the constraint set-up.
        bool penalty = tied(node) != 0 || rigid_[static_cast<std::size_t>(node - 1)] != 0 ||
                       (!s.automatic && s.penalty != 0) || flagged;
        const std::int32_t start = at(ip_jcon1, 2 * std::int64_t{node} - 1);
        // A list whose room the constraint set-up has not kept for this tie takes a spring.
        if (!penalty && pass_ == 2 && at(ip_jcon1, 2 * std::int64_t{node} + 1) - start != count)
            penalty = true;

        std::int32_t slot = 0;
        if (penalty) {
            // Takes the first slot whose first node word is empty; slot stays 0 when all are in
            // use.
            for (std::int32_t j = 1; j <= kMergeSlots && slot == 0; ++j)
                if (slot_int(work_, node, j, 1) == 0) slot = j;
        } else {
            slot = 1;
        }
        if (pass_ == 1) {
            // Pass 1 counts a penalty tie even if pass 2 later drops it for want of a slot.
            if (penalty) {
                ++merge_spring_count;
            } else {
                // Pass 1 leaves the length of the list in the word that pass 2 reads as the start
                // of the list, so the lengths have to be summed into starts before pass 2.
                at(ip_jcon1, 2 * std::int64_t{node} - 1) = count;
                at(ip_jcon1, 2 * std::int64_t{node}) = at(ip_merge_level, node);
            }
        } else if (penalty) {
            // A fifth penalty tie of a *MERGE definition is dropped; a record's still gets its
            // spring.
            if (slot != 0 || s.automatic) {
                ++merge_spring_count;
                // Merge springs are numbered behind the input springs: with 10 of those the third
                // is 13. A dropped tie does not advance the count, so the numbers have no gaps.
                const std::int32_t c = spring_input_count + merge_spring_count;
                if (slot != 0) slot_write(s, node, slot, foot, owner, owner_type, 2, c, nodes);
                spring_face_tie_add(c, node, nodes, w, shape, reduced, s.k);
            }
        } else {
            slot_write(s, node, 1, foot, owner, owner_type, 1, 0, nodes);
            at(ip_scratch_1, 2 * std::int64_t{n_} + node) = f;
            // The third value per entry is the squared weight over the sum of squares, so these
            // add up to one: weights 0.75 and 0.25 give 0.9 and 0.1. The sum is tested because all
            // weights could be zero.
            double sum = 0.0;
            for (std::int32_t j = 0; j < count; ++j)
                sum += w[j] * w[j];
            for (std::int32_t j = 0; j < count; ++j) {
                const std::int64_t e = start + j;
                at(ip_jcon2, e) = nodes[j];
                at(ip_scon2, 3 * e - 2) = w[j];
                at(ip_scon2, 3 * e - 1) = shape[j];
                at(ip_scon2, 3 * e) = sum > 0.0 ? w[j] * w[j] / sum : 0.0;
            }
        }
        // Done in both passes, as the mark decides between list and spring for the node's next tie
        // and the passes have to agree on it.
        if (s.automatic || s.penalty != 1) {
            tied(node) = 1;
            work_.merge_numbers[static_cast<std::size_t>(node - 1)] = s.k;
        }
        at(ip_node_refmerge, node) = s.refine || s.automatic ? 1 : 0;
    }

    void slot_write(const Settings& s, std::int32_t node, std::int32_t slot, const Foot& foot,
                    std::int32_t owner, std::int32_t owner_type, std::int32_t kind,
                    std::int32_t spring, const std::int32_t* nodes) {
        const std::int32_t* corners = ptr(ip_face_1) + 6 * std::int64_t{foot.face - 1};
        // A kinematic tie stores the corners of the face record, with a zero fourth word for the
        // odd, triangular kinds; a penalty tie stores the first four nodes of the shape order.
        for (int j = 0; j < 4; ++j)
            slot_int(work_, node, slot, j + 1) =
                kind == 1 ? (j < 3 || corners[4] % 2 == 0 ? corners[j] : 0) : nodes[j];
        slot_int(work_, node, slot, merge_slot::definition) = s.k;
        slot_int(work_, node, slot, merge_slot::kind) = kind;
        slot_int(work_, node, slot, merge_slot::element) = owner;
        slot_int(work_, node, slot, merge_slot::element_type) = owner_type;
        slot_int(work_, node, slot, merge_slot::face) = foot.face;
        slot_int(work_, node, slot, merge_slot::spring) = spring;
        slot_real(work_, node, slot, 1) = foot.natural[0];
        slot_real(work_, node, slot, 2) = foot.natural[1];
        slot_real(work_, node, slot, 3) = foot.gap;
    }

    // The foot point minus the node's position joins the node's relocation vector. An offset
    // at the rounding level of the projection (a node on a master node, say) counts as none.
    void relocation_add(std::int32_t node, std::int32_t f, const double* natural) {
        double local[3] = {natural[0], natural[1], natural[2]}, point[3], d[3];
        face_point_coord(f, local, point);
        const double* x = ptr(ip_node_coord) + 3 * std::int64_t{node - 1};
        // The limit grows with the face size and the largest coordinate: for a node at x = 1000 on
        // a small face, offsets up to 1e-9 are ignored.
        double scale = std::sqrt(at(ip_face_area, f));
        for (int a = 0; a < 3; ++a) {
            d[a] = point[a] - x[a];
            scale = std::max(scale, std::abs(x[a]));
        }
        if (std::sqrt(vec_dot(d, d)) <= kRoundingOffset * scale) return;
        // Offsets are summed, so a node tied by several definitions ends up with the total of its
        // offsets.
        for (int a = 0; a < 3; ++a)
            offset_[3 * static_cast<std::size_t>(node - 1) + static_cast<std::size_t>(a)] += d[a];
    }

    // The interface nodes end on their faces, in the current and the initial configuration.
    static void move_onto_face(std::int32_t node, std::int32_t f, std::int32_t kind,
                               const double* local) {
        // Works on a copy, so the caller still derives the tie weights from the unclamped foot
        // point. On a four-sided face a coordinate of 1.03 becomes 1.0 here, which puts the node
        // on the edge.
        double q[3] = {local[0], local[1], local[2]};
        if (kind % 2 == 1) {
            q[0] = std::clamp(q[0], 0.0, 1.0);
            q[1] = std::clamp(q[1], 0.0, 1.0);
            q[2] = 1.0 - q[0] - q[1];
        } else {
            q[0] = std::clamp(q[0], -1.0, 1.0);
            q[1] = std::clamp(q[1], -1.0, 1.0);
        }
        double shape[kFaceNodesMax] = {};
        face_shape_values(q, kind, shape);
        std::int32_t nodes[kFaceNodesMax];
        face_shape_nodes(f, nodes);
        // The position is summed up completely before it is stored, and it uses the full face
        // kind, even where a rigid owner reduces the tie to the corners.
        double x[3] = {0.0, 0.0, 0.0};
        for (int j = 0; j < kFaceKindNodes[kind]; ++j)
            for (int a = 0; a < 3; ++a)
                x[a] += shape[j] * at(ip_node_coord, 3 * std::int64_t{nodes[j] - 1} + a + 1);
        for (int a = 0; a < 3; ++a) {
            at(ip_node_coord, 3 * std::int64_t{node - 1} + a + 1) = x[a];
            at(ip_node_ini_coord, 3 * std::int64_t{node - 1} + a + 1) = x[a];
        }
    }

    // The MERGE_NODE_TO_FACE records: each node (with the copies of its split group) tied to
    // the face of the record's corners when the projection accepts it.
    void records() {
        Settings s;
        // One number past the last definition, shared by all records, so that their slots and
        // merge numbers differ from those of the definitions.
        s.k = merge_definition_count + 1;
        s.automatic = true;
        for (std::int32_t r = 1; r <= node_to_face_record_count; ++r) {
            const std::int32_t node = node_u2i(int_word(kNodeToFaceKeyword, r, 1), 0);
            // An unknown node or a face that is not found skips the record silently.
            if (node == 0) continue;
            std::int32_t corners[4] = {};
            for (int j = 0; j < 4; ++j) {
                const std::int32_t id = int_word(kNodeToFaceKeyword, r, 2 + j);
                // A zero corner stays zero instead of being looked up, which leaves room for
                // triangles.
                corners[j] = id != 0 ? node_u2i(id, 0) : 0;
            }
            const std::int32_t f = face_find_by_nodes(corners, 0);
            if (f == 0) continue;
            std::int32_t nodes[kFaceNodesMax];
            face_shape_nodes(f, nodes);
            const double area = at(ip_face_area, f);
            MergeProjection proj;
            const MergeProjectionInput in{ptr(ip_node_coord),
                                          ptr(ip_node_norm),
                                          ptr(ip_node_coord) + 3 * std::int64_t{node - 1},
                                          nodes,
                                          at(ip_face_1, 6 * std::int64_t{f - 1} + 5),
                                          node,
                                          0.01 * std::sqrt(area),
                                          ptr(ip_face_norm) + 3 * std::int64_t{f - 1},
                                          area};
            merge_project_node(in, proj);
            if (proj.accepted != 1) continue;
            Foot foot;
            foot.face = f;
            for (int a = 0; a < 3; ++a)
                foot.natural[a] = proj.natural[a];
            foot.gap = proj.distance;
            // The copies share the foot found for the named node; they are not projected
            // separately.
            each_split_member(node, [&](std::int32_t m) { tie(s, m, foot); });
        }
    }

    // *RELOCATE_NODE cards with the summed offsets of the nodes that have one, written under a
    // temporary name and renamed when whole.
    void relocation_file_write() const {
        // The frame of the file is written even when no node has an offset, so a run without
        // offsets still replaces the file of an earlier pass.
        std::string text = "*RELOCATE_NODE\n";
        for (std::int32_t n = 1; n <= n_; ++n) {
            const double* d = offset_.data() + 3 * static_cast<std::size_t>(n - 1);
            // The exact comparison with zero works because relocation_add leaves out offsets at
            // the rounding level.
            if (d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0) continue;
            text += ffmt::I(node_i2u(n), 10);
            for (int a = 0; a < 3; ++a)
                text += ", " + ffmt::E(d[a], 10, 3);
            text += '\n';
        }
        text += "*END\n";
        const std::string& path = output_file_path(OutputFile::NodeMergeProjectK);
        const std::string temporary = path + ".tmp";
        bool written = false;
        {
            // The inner block closes the stream before the rename, so the complete file is on its
            // final name and no open handle is left on it.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << text;
            out.flush();
            written = static_cast<bool>(out);
        }
        if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return;
        // A failure removes the partial file and prints a warning, but does not stop the run.
        std::remove(temporary.c_str());
        std::cout << " Warning: " << path << " was not written\n";
    }

    std::int32_t pass_;
    const MergeWork& work_;
    // Has to stay declared ahead of the vectors: members are initialised in declaration order, and
    // the vectors take their sizes from it.
    std::int32_t n_;
    // rigid_ and shell_ are 0/1 marks indexed by node number minus one.
    std::vector<std::int32_t> rigid_, shell_, fill_scratch_;
    // Three summed offset components per node, starting afresh with each builder and hence in each
    // pass.
    std::vector<double> offset_;
    bool split_ = split_active();
    bool large_tolerance_noted_ = false;
};

} // namespace

// Pass 1 has to come first, as pass 2 fills lists whose room follows from its counts. A new
// builder serves each call, so between passes only the shared arrays and work carry anything over.
void merge_pairs_build(std::int32_t pass, std::int32_t& merge_springs, const MergeWork& work) {
    TieBuilder(pass, work).run();
    merge_springs = merge_spring_count;
}

} // namespace tervane
