// Rigid bodies at set-up: which parts and connectors form which body, the body records, the
// echo blocks and the title tables of rigid.out and connector_rigid.out; then the added-nodes
// echo, the damping pairs and the symmetry codes of the bodies.
#include "connectors/rigid_bodies.hpp"

#include "model/command_instance.hpp"
#include "core/title_tables.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "fracture/order_constraints.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace tervane {

// Taken from the first kUpdate command by rigid_bodies_count, 0 without one. rigid_body_update
// reads it: below 2, bodies flagged as connected get node velocities from v + w x r, and at 0 or
// less so do parts with the contact flag.
std::int32_t rigid_node_update_mode = 0;
// Bound of the damping loops in rigid_body_update. It stays 0 until rigid_body_damping_setup has
// filled the pair arrays, so a set-up that returns early leaves no pair half read.
std::int32_t rigid_damping_pairs = 0;

namespace {

constexpr int kDamping = 44;
constexpr int kInertia = 67;
constexpr int kConnector = 70;
constexpr int kMergeBodies = 73;
constexpr int kAddNodes = 143;
constexpr int kUpdate = 162;

int rigid_unit() {
    return output_file_unit(OutputFile::RigidOut);
}
int connector_unit() {
    return output_file_unit(OutputFile::ConnectorRigidOut);
}

constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidEntityType = 11;
constexpr std::int32_t kMustBeRigid = 17;
constexpr std::int32_t kMassNotPositive = 159;
constexpr std::int32_t kDeformableInSet = 163;
constexpr std::int32_t kInvalidMaster = 169;

constexpr std::int32_t kTitleLength = 80;
// Stride of one record in ip_efc_idata. rigid_body_update.cpp has its own constant for the same
// records, and the two must agree.
constexpr std::int32_t kComponentWords = 100;

using Instance = CommandInstance;

bool rigid_part(std::int32_t p) {
    // A part index outside 1..part_total yields material 0 and the answer false, so callers may
    // pass the 0 that part_u2i gives for an unknown id without reading outside the table.
    const std::int32_t m = p >= 1 && p <= part_total ? at(ip_part_matid, p) : 0;
    return m >= 1 && m <= material_total && at(ip_mat_type, m) == kRigidMaterial;
}

using Flags = std::vector<std::int32_t>;

void mark_entity(Flags& marks, std::int32_t type, std::int32_t id, int keyword) {
    // Callers clear the marks themselves and then call this several times on one vector to build
    // the union of several entities.
    entity_node_flags(marks, type, id, keyword);
}

// The nodes of a rigid part: its live elements and the entities added to it.
void part_node_set(std::int32_t p, Flags& marks) {
    // Functions in this file pass parts by index, but add-nodes commands name them by user id, so
    // the index is translated once and compared with word 2 of the command.
    const std::int32_t uid = at(ip_part_i2u, p);
    part_node_flags(uid, marks);
    for (std::int32_t c = 1; c <= cmd::count(kAddNodes); ++c) {
        const Instance k{kAddNodes, c};
        if (k.integer(2) == uid) mark_entity(marks, k.integer(3), k.integer(4), kAddNodes);
    }
}

// Every node of the marked set brings in all copies of its split group.
void add_split_copies(Flags& marks) {
    if (split_group_count <= 0) return;
    std::vector<std::int32_t> copies(64);
    for (std::int32_t n = 1; n <= node_total; ++n) {
        if (marks[static_cast<std::size_t>(n - 1)] != 1) continue;
        std::int32_t count = 0;
        node_split_copies(n, count, copies.data(), static_cast<std::int32_t>(copies.size()));
        // The call reports how many copies the group has, which can exceed the buffer. With 64
        // slots and a group of 70, the buffer grows to 70 and the call is repeated to get the full
        // list; the larger buffer then serves the later nodes.
        if (count > static_cast<std::int32_t>(copies.size())) {
            copies.resize(static_cast<std::size_t>(count));
            node_split_copies(n, count, copies.data(), count);
        }
        for (std::int32_t j = 0; j < count; ++j)
            if (copies[static_cast<std::size_t>(j)] >= 1)
                marks[static_cast<std::size_t>(copies[static_cast<std::size_t>(j)] - 1)] = 1;
    }
}

// The nodes of a connector of its own: its entity, the split copies, and the higher-order nodes
// of every face whose corners are all in the set.
void connector_node_set(const Instance& c, Flags& marks) {
    mark_entity(marks, c.integer(2), c.integer(3), kConnector);
    add_split_copies(marks);
    const std::int64_t faces = face_total;
    // ip_face_1 holds six words per face and ip_face_4 is an offset table with one entry more than
    // there are faces, since the loop reads entry f + 1. Without both tables the set stays at the
    // entity and its split copies.
    if (faces > 0 && room(ip_face_1) >= 6 * faces && room(ip_face_4) > faces) {
        // The corner test uses a snapshot. Nodes added for one face must not complete the corners
        // of a later face, or the set could spread beyond the connector's own faces and depend on
        // the face order.
        Flags corners(marks);
        for (std::int32_t f = 1; f <= faces; ++f) {
            if (!face_corners_marked(corners, f)) continue;
            for (std::int64_t k = at(ip_face_4, f);
                 k < at(ip_face_4, f + 1) && k <= room(ip_face_5); ++k) {
                const std::int32_t n = at(ip_face_5, k);
                if (n >= 1 && n <= node_total) marks[static_cast<std::size_t>(n - 1)] = 1;
            }
        }
        // The higher-order nodes just added may have split copies of their own, which the first
        // pass could not see.
        add_split_copies(marks);
    }
}

std::int64_t marked(const Flags& marks) {
    // Counts the value 1 exactly, so a node set to -1 by rigid_body_dependent_nodes would not be
    // counted.
    return std::count(marks.begin(), marks.end(), 1);
}

bool component_names(std::int32_t p) {
    // Looks for a record with first word 5 and second word p, the same pair that shape_of tests in
    // the update. Such a part forms a body even without nodes. The division drops an incomplete
    // tail: 250 words give 2 records.
    const std::int64_t records = room(ip_efc_idata) / kComponentWords;
    for (std::int64_t k = 0; k < records; ++k)
        if (at(ip_efc_idata, kComponentWords * k + 1) == 5 &&
            at(ip_efc_idata, kComponentWords * k + 2) == p)
            return true;
    return false;
}

// Nodes at an end of a spring (slave or master side).
std::vector<char> spring_ends() {
    // One flag per node, built once, so that plan_bodies need not search the spring lists again
    // for each node of each part. List entries outside 1..node_total are ignored.
    std::vector<char> ends(static_cast<std::size_t>(node_total), 0);
    for (auto list : {ip_spring_sn, ip_spring_mn})
        for (std::int64_t k = 1; k <= room(list); ++k) {
            const std::int32_t n = at(list, k);
            if (n >= 1 && n <= node_total) ends[static_cast<std::size_t>(n - 1)] = 1;
        }
    return ends;
}

// Parts joined into groups: find gives a group's root.
struct Groups {
    // A part that is its own parent is a root. The vector has one element more than there are
    // parts because indices start at 1; element 0 is not used for a part.
    std::vector<std::int32_t> parent;
    explicit Groups(std::int32_t parts) : parent(static_cast<std::size_t>(parts + 1)) {
        std::iota(parent.begin(), parent.end(), 0);
    }
    std::int32_t find(std::int32_t p) {
        // The walk ends because both join functions link a root to another root, which cannot form
        // a cycle. It does not shorten the chains.
        while (parent[static_cast<std::size_t>(p)] != p)
            p = parent[static_cast<std::size_t>(p)];
        return p;
    }
    // Shared nodes: the smaller root stays root.
    void join(std::int32_t a, std::int32_t b) {
        // Linking the roots rather than the parts keeps whole groups together. After join(5, 2),
        // part 5 has root 2; join(5, 3) then compares roots 2 and 3 and sets the parent of 3 to 2.
        const std::int32_t ra = find(a), rb = find(b);
        if (ra == rb) return;
        parent[static_cast<std::size_t>(std::max(ra, rb))] = std::min(ra, rb);
    }
    // A merge command: the first part's root becomes the root.
    void join_into(std::int32_t root_part, std::int32_t other) {
        // Here the order of the arguments decides, not the size: join_into(7, 4) hangs 4 under 7.
        // The root fixes the place of the body in the body order, while its master part is still
        // the lowest part index of the group.
        const std::int32_t ra = find(root_part), rb = find(other);
        if (ra != rb) parent[static_cast<std::size_t>(rb)] = ra;
    }
};

struct Body {
    std::int32_t root = 0;
    std::vector<std::int32_t> parts; // index order; the first is the master part
    std::vector<std::int32_t> connectors;
    // True when a part of the body has a type 1 node that is also on a non-rigid element or a
    // spring end. rigid_body_input stores it, combined with the dependent-node result, in integer
    // word 2 of the body.
    bool connected = false;
    // Number of the kInertia command that supplies the mass data; 0 means none, and
    // rigid_body_mass_properties is then given a null pointer.
    std::int32_t inertia_command = 0;
};

struct Plan {
    std::vector<Body> bodies;                 // part bodies in body order
    std::vector<std::int32_t> connector_body; // per connector: its part body (1-based) or 0
};

// The first part body whose master is p; damping searches the last one (the same here).
std::int32_t body_of_master(const Plan& plan, std::int32_t p) {
    // Returns 0 when p is no master part: with a body of parts 2 and 5, asking for 2 finds it and
    // asking for 5 does not. front() is valid because a body contains at least its root part.
    std::int32_t found = 0;
    for (std::size_t b = 0; b < plan.bodies.size(); ++b)
        if (plan.bodies[b].parts.front() == p) found = static_cast<std::int32_t>(b + 1);
    return found;
}

// Bodies from the rigid parts, the connectors and the merge commands; every input check of the
// bodies runs here, before anything is written.
Plan plan_bodies() {
    // Works in stages that build on one another: label the rigid parts and join those sharing
    // nodes, tie connectors to parts, apply the merge commands, then number the bodies. Numbers
    // may be given only after the last join, because a join can change a root.
    const std::int32_t parts = part_total;
    const auto np = static_cast<std::size_t>(node_total);
    // Nonzero marks a part that takes part in a body. The joins, the merge commands and the
    // numbering below test it.
    std::vector<std::int32_t> part_label(static_cast<std::size_t>(parts + 1), 0);
    std::vector<std::int32_t> node_part(np, 0);
    std::vector<char> connected(static_cast<std::size_t>(parts + 1), 0);
    Groups groups(parts);
    // With a type table shorter than the node count the type test below is switched off and nodes
    // of any type can join or connect parts.
    const bool types = room(ip_node_type) >= node_total;
    const std::vector<char> springs = spring_ends();
    Flags marks(np, 0);

    for (std::int32_t p = 1; p <= parts; ++p) {
        if (!rigid_part(p)) continue;
        std::fill(marks.begin(), marks.end(), 0);
        part_node_set(p, marks);
        // A rigid part with neither nodes nor a component record keeps label 0 and forms no body.
        // A merge command passes over it as a later member and reports an error when it comes
        // first.
        if (marked(marks) == 0 && !component_names(p)) continue;
        part_label[static_cast<std::size_t>(p)] = p;
        for (std::int32_t n = 1; n <= node_total; ++n) {
            if (marks[static_cast<std::size_t>(n - 1)] != 1) continue;
            std::int32_t& owner = node_part[static_cast<std::size_t>(n - 1)];
            // The first part to reach a node owns it, which is the lowest part index. Ownership is
            // recorded before the type test, so a node of another type can still tie a connector.
            if (owner == 0) owner = p;
            if (types && at(ip_node_type, n) != 1) continue;
            std::int64_t first = 0, end = 0;
            node_incidence_range(n, first, end);
            for (std::int64_t j = first; j < end; ++j) {
                std::int32_t e = 0, t = 0;
                node_incidence_entry(j, e, t);
                const std::int32_t q = element_part(e, t);
                // Joining needs a labelled q, so a pair is found while the higher index is
                // processed. If elements of parts 2 and 5 share node 40, part 5 has no label yet
                // at p = 2 and is passed over; at p = 5 part 2 is labelled and the two are joined.
                if (element_mat_type(e, t) == kRigidMaterial) {
                    if (q != p && q >= 1 && q <= parts &&
                        part_label[static_cast<std::size_t>(q)] != 0)
                        groups.join(p, q);
                } else {
                    connected[static_cast<std::size_t>(p)] = 1;
                }
            }
            if (springs[static_cast<std::size_t>(n - 1)] != 0)
                connected[static_cast<std::size_t>(p)] = 1;
        }
    }

    Plan plan;
    const std::int32_t connectors = cmd::count(kConnector);
    std::vector<std::int32_t> tie(static_cast<std::size_t>(connectors), 0); // tied part
    for (std::int32_t c = 1; c <= connectors; ++c) {
        std::fill(marks.begin(), marks.end(), 0);
        connector_node_set(Instance{kConnector, c}, marks);
        for (std::int32_t n = 1; n <= node_total; ++n)
            if (marks[static_cast<std::size_t>(n - 1)] == 1 &&
                node_part[static_cast<std::size_t>(n - 1)] != 0) {
                // The lowest-numbered node owned by a part decides the tie. If a connector holds
                // node 12 of part 3 and node 20 of part 6, it is tied to part 3; the connector
                // itself does not join the two groups.
                tie[static_cast<std::size_t>(c - 1)] = node_part[static_cast<std::size_t>(n - 1)];
                break;
            }
    }

    for (std::int32_t k = 1; k <= cmd::count(kMergeBodies); ++k) {
        const Instance m{kMergeBodies, k};
        std::int32_t set_id = m.integer(1);
        std::vector<std::int32_t> ids;
        part_set_parts(ids, set_id, kMergeBodies);
        std::vector<std::int32_t> members;
        for (std::int32_t id : ids) {
            msg_context_set(kMergeBodies, k, 0, 0);
            const std::int32_t p = part_u2i(id, kMergeBodies);
            if (!rigid_part(p)) msg_error(kMergeBodies, k, m.line(1), 1, kDeformableInSet, 1);
            members.push_back(p);
        }
        // An empty part set has no first member to lead the merge, and front() below needs one.
        if (members.empty()) continue;
        if (part_label[static_cast<std::size_t>(members.front())] == 0)
            msg_error(kMergeBodies, k, m.line(1), 1, kInvalidMaster, 1);
        for (std::size_t j = 1; j < members.size(); ++j)
            if (part_label[static_cast<std::size_t>(members[j])] != 0)
                groups.join_into(members.front(), members[j]);
    }

    // Bodies in the order of their roots; the parts of a body in index order.
    std::vector<std::int32_t> body_of_root(static_cast<std::size_t>(parts + 1), 0);
    // Going through the part indices in rising order numbers the bodies by their root. The
    // position in plan.bodies plus one is the body number used for the arrays later.
    for (std::int32_t p = 1; p <= parts; ++p)
        if (part_label[static_cast<std::size_t>(p)] != 0 && groups.find(p) == p) {
            plan.bodies.push_back(Body{p, {}, {}, false, 0});
            body_of_root[static_cast<std::size_t>(p)] =
                static_cast<std::int32_t>(plan.bodies.size());
        }
    for (std::int32_t p = 1; p <= parts; ++p) {
        if (part_label[static_cast<std::size_t>(p)] == 0) continue;
        // find gives a labelled root here, since the joins link labelled parts, so body_of_root is
        // nonzero and the subtraction of 1 is valid. Appending in index order makes the lowest
        // index the front of parts, hence the master.
        Body& b = plan.bodies[static_cast<std::size_t>(
            body_of_root[static_cast<std::size_t>(groups.find(p))] - 1)];
        b.parts.push_back(p);
        b.connected = b.connected || connected[static_cast<std::size_t>(p)] != 0;
    }
    plan.connector_body.assign(static_cast<std::size_t>(connectors), 0);
    for (std::int32_t c = 1; c <= connectors; ++c) {
        const std::int32_t p = tie[static_cast<std::size_t>(c - 1)];
        if (p == 0) continue;
        // The tie names a part, and the part may have been merged since, so the body is looked up
        // through its root. With part 5 under root 2, the connector goes to the body of root 2.
        const std::int32_t b = body_of_root[static_cast<std::size_t>(groups.find(p))];
        plan.connector_body[static_cast<std::size_t>(c - 1)] = b;
        plan.bodies[static_cast<std::size_t>(b - 1)].connectors.push_back(c);
    }

    // The inertia command of every body: the first naming its master part.
    for (Body& b : plan.bodies) {
        // Commands are matched by the user id of the master part. A command that names another
        // part of the body supplies nothing, and a second command for the same master is not
        // reached because of the break.
        const std::int32_t master_id = at(ip_part_i2u, b.parts.front());
        for (std::int32_t k = 1; k <= cmd::count(kInertia); ++k) {
            const Instance c{kInertia, k};
            const std::int32_t id = c.integer(1);
            if (part_u2i(id, 0) == 0)
                msg_error_entity(kInertia, k, c.line(1), 1, kInvalidPart, 1, id, 0, 3);
            if (id != master_id) continue;
            if (c.real(1) == 0.0) msg_error(kInertia, k, c.line(1), 2, kMassNotPositive, 1);
            b.inertia_command = k;
            break;
        }
    }

    // The damping pairs name the master parts of bodies.
    for (std::int32_t k = 1; k <= cmd::count(kDamping); ++k) {
        const Instance d{kDamping, k};
        std::int32_t body[2] = {};
        // Both parts are looked up before either missing body is reported, so an unknown part id
        // in the second place is raised ahead of a non-master in the first. The results are
        // dropped; rigid_body_damping_setup looks the bodies up again.
        for (int s = 0; s < 2; ++s) {
            msg_context_set(kDamping, k, 1, s + 1);
            const std::int32_t p = part_u2i(d.integer(s + 1), 0);
            if (p == 0) msg_error(kDamping, k, 1, s + 1, kInvalidPart, 1);
            body[s] = body_of_master(plan, p);
        }
        for (int s = 0; s < 2; ++s)
            if (body[s] == 0) msg_error(kDamping, k, 1, s + 1, kMustBeRigid, 1);
    }
    return plan;
}

void echo_body(std::int32_t b, const Body& body, const double* rec) {
    echo_title(echo_label("  RIGID BODY ID"), b, 30, 1);
    echo_title(echo_label("  Master part ID"), at(ip_part_i2u, body.parts.front()), 30, 1);
    echo_real(echo_label("  Mass"), rec[rigid_word::mass], 30);
    // The nine inertia words stand row after row and are echoed as three rows of three. rec must
    // already be filled by rigid_body_mass_properties.
    const double* j = rec + rigid_word::inertia;
    echo_real_list(echo_label("  Rotational inertia"), std::span<const double>(j, 3), 30, 3);
    echo_real_list(echo_label(""), std::span<const double>(j + 3, 3), 30, 3);
    echo_real_list(echo_label(""), std::span<const double>(j + 6, 3), 30, 3);
    echo_real_list(echo_label("  Center of gravity"),
                   std::span<const double>(rec + rigid_word::centre, 3), 30, 3);
    echo_real_list(echo_label("  Translational velocity"),
                   std::span<const double>(rec + rigid_word::velocity, 3), 30, 3);
    echo_real_list(echo_label("  Spin"), std::span<const double>(rec + rigid_word::spin, 3), 30, 3);
    if (body.parts.size() > 1) {
        std::vector<std::int32_t> ids;
        for (std::size_t k = 1; k < body.parts.size(); ++k)
            ids.push_back(at(ip_part_i2u, body.parts[k]));
        echo_blank();
        echo_title(echo_label("  Slave parts:"), 0, 30, 0);
        echo_int_list(ids, 1, static_cast<std::int32_t>(ids.size()), 0);
    }
    echo_blank();
}

RigidInertia inertia_of(std::int32_t k) {
    const Instance c{kInertia, k};
    RigidInertia r;
    r.mass = c.real(1);
    // The reals of the command run on from the mass: words 2 to 4 are the centre, 5 to 7 the
    // diagonal of the inertia and 8 to 10 its products.
    for (int i = 0; i < 3; ++i) {
        r.centre[i] = c.real(2 + i);
        r.diagonal[i] = c.real(5 + i);
        r.products[i] = c.real(8 + i);
    }
    return r;
}

} // namespace

void rigid_bodies_reset() {
    rigid_node_update_mode = 0;
    rigid_damping_pairs = 0;
}

// Gives upper bounds, taken before any grouping, because joined parts and tied connectors reduce
// the number later: 3 rigid parts and 2 connectors count as 5 bodies even if they end up as one.
// It also sets the update mode and rigid_connector_count.
void rigid_bodies_count(std::int32_t& bodies, std::int32_t& nodes) {
    rigid_node_update_mode = cmd::count(kUpdate) > 0 ? Instance{kUpdate, 1}.integer(1) : 0;
    bodies = 0;
    std::int64_t entries = 0;
    Flags marks(static_cast<std::size_t>(node_total), 0);
    for (std::int32_t p = 1; p <= part_total; ++p) {
        if (!rigid_part(p)) continue;
        ++bodies;
        std::fill(marks.begin(), marks.end(), 0);
        part_node_set(p, marks);
        entries += marked(marks);
    }
    const std::int32_t connectors = cmd::count(kConnector);
    // The entity types are checked in a loop of their own, ahead of the one that builds node sets
    // from them.
    for (std::int32_t c = 1; c <= connectors; ++c) {
        const Instance k{kConnector, c};
        const std::int32_t type = k.integer(2);
        if (type != entity_node_set && type != entity_geometry)
            msg_error(kConnector, c, k.line(1), 2, kInvalidEntityType, 1);
    }
    for (std::int32_t c = 1; c <= connectors; ++c) {
        ++bodies;
        std::fill(marks.begin(), marks.end(), 0);
        connector_node_set(Instance{kConnector, c}, marks);
        entries += 2 * marked(marks);
    }
    rigid_connector_count = connectors;
    // The entries are summed in 64 bits and capped, so a very large model gives INT32_MAX rather
    // than a wrapped negative size.
    nodes = static_cast<std::int32_t>(std::min<std::int64_t>(entries, INT32_MAX));
}

// Marks with -1 the nodes whose masters are all in the set and returns true if it marked one. Any
// nonzero mark counts as being in the set, so the levels must run in order: if level 1 adds node
// 30 from nodes 10 and 11, level 2 can add node 31 that depends on 30 and 11.
bool rigid_body_dependent_nodes(std::span<std::int32_t> marks) {
    const std::int32_t levels = order_constraint_levels();
    if (levels <= 0 || room(ip_jcon_ptr_node) <= levels) return false;
    const auto marked = [&](std::int32_t n) {
        return n >= 1 && static_cast<std::size_t>(n) <= marks.size() &&
               marks[static_cast<std::size_t>(n - 1)] != 0;
    };
    bool any = false;
    for (std::int32_t g = 1; g <= levels; ++g)
        for (std::int32_t j = at(ip_jcon_ptr_node, g); j < at(ip_jcon_ptr_node, g + 1); ++j) {
            const std::int32_t n = at(ip_jcon_node, j);
            // Each node has two words in ip_jcon1, and its masters end where those of the next
            // node begin: node 4 reads words 7 and 9. An empty range must be passed over, since
            // the test below would be true with no master at all.
            const std::int32_t first = at(ip_jcon1, 2 * n - 1), end = at(ip_jcon1, 2 * n + 1);
            if (marked(n) || first >= end) continue;
            bool all = true;
            for (std::int32_t e = first; e < end && all; ++e)
                all = marked(at(ip_jcon2, e));
            if (!all) continue;
            marks[static_cast<std::size_t>(n - 1)] = -1;
            any = true;
        }
    return any;
}

void rigid_body_input() {
    // On entry rigid_body_count is the allocated number of bodies; on return it is the number
    // actually formed. Calling this a second time would therefore start from the smaller number.
    const std::int32_t allocated = rigid_body_count;
    if (allocated <= 0) return;
    const Plan plan = plan_bodies();
    const auto np = static_cast<std::size_t>(node_total);
    const bool tables = echo_enabled != 0;
    for (std::int32_t n = 1; n <= node_total; ++n)
        at(ip_node_rigid, n) = 0;
    // ip_rigid_nptr is a 1-based offset table into one common node list. fill is handed on from
    // body to body as the length of that list so far, so the bodies have to be set up in rising
    // order.
    at(ip_rigid_nptr, 1) = 1;
    std::int64_t fill = 0;
    Flags marks(np, 0);

    if (tables && !plan.bodies.empty()) title_table_open(OutputFile::RigidOut, 62);
    for (std::size_t i = 0; i < plan.bodies.size(); ++i) {
        const Body& body = plan.bodies[i];
        const auto b = static_cast<std::int32_t>(i + 1);
        const std::int32_t master = body.parts.front();
        std::fill(marks.begin(), marks.end(), 0);
        for (std::int32_t p : body.parts)
            part_node_set(p, marks);
        // A tied connector gives its entity's nodes to this body and gets no body record of its
        // own.
        for (std::int32_t c : body.connectors) {
            const Instance k{kConnector, c};
            mark_entity(marks, k.integer(2), k.integer(3), kConnector);
        }
        // The sign tells the two sorts of body apart from here on: a positive value is the index
        // of the master part, a negative one the user id of a connector.
        at(ip_rigid_pid, b) = master;
        // This waits until the marks of the parts and connectors are united, because the masters
        // of one dependent node may lie in different parts. It precedes the mass properties, which
        // receive the -1 marks too.
        const bool dependent = rigid_body_dependent_nodes(marks);
        at(ip_rigid_idata, std::int64_t{kRigidIntWords} * (b - 1) + 2) =
            body.connected || dependent ? 1 : 0;
        // The parts of the body all point to the same master, so the body can be found from any of
        // them.
        for (std::int32_t p : body.parts)
            part_reals(p)[PartReal::rigid_master_part] = master;
        RigidInertia inertia;
        if (body.inertia_command != 0) inertia = inertia_of(body.inertia_command);
        rigid_body_mass_properties(b, kPartBody, master, marks,
                                   body.inertia_command != 0 ? &inertia : nullptr, fill);
        // The extra -1 makes the rigid_word offsets count from 1, as body_reals does in the
        // update.
        double* rec = ptr(ip_rigid_rdata) + std::int64_t{kRigidRealWords} * (b - 1) - 1;
        if (b == 1) {
            echo_title("[ RIGID BODIES ]", 0, 16, 0);
            echo_blank();
        }
        echo_body(b, body, rec);
        // Kinetic energy is half of m v.v + w.I w. With mass 2, velocity (3, 0, 0) and no spin it
        // is 0.5 * 18 = 9. The first update takes this as the old energy in its work balance.
        double wiw = 0.0, vv = 0.0;
        for (int r = 0; r < 3; ++r) {
            vv += rec[rigid_word::velocity + r] * rec[rigid_word::velocity + r];
            for (int c = 0; c < 3; ++c)
                wiw += rec[rigid_word::spin + r] * rec[rigid_word::inertia + 3 * r + c] *
                       rec[rigid_word::spin + c];
        }
        rec[rigid_word::kinetic_energy] = 0.5 * (rec[rigid_word::mass] * vv + wiw);
        const std::int32_t uid = at(ip_part_i2u, master);
        title_table_row(rigid_unit(), title_label(title_copy(master), uid, 160).substr(0, 60), 60, uid);
    }
    title_table_close(rigid_unit());

    std::int32_t bodies = static_cast<std::int32_t>(plan.bodies.size());
    const std::int32_t connectors = cmd::count(kConnector);
    if (tables && connectors > 0) title_table_open(OutputFile::ConnectorRigidOut, 82);
    for (std::int32_t c = 1; c <= connectors; ++c) {
        const Instance k{kConnector, c};
        if (c == 1) {
            echo_title("[ RIGID CONNECTORS ]", 0, 20, 0);
            echo_blank();
        }
        std::fill(marks.begin(), marks.end(), 0);
        connector_node_set(k, marks);
        // A connector without a tie gets the next body number after the part bodies. The nodes of
        // a tied connector went into its part body above, so that one is just echoed.
        if (plan.connector_body[static_cast<std::size_t>(c - 1)] == 0 && bodies < allocated) {
            ++bodies;
            at(ip_rigid_pid, bodies) = -k.integer(1);
            rigid_body_mass_properties(bodies, kConnectorBody, 0, marks, nullptr, fill);
        }
        bool titled = false;
        const std::string title = k.title(titled);
        echo_title(echo_label("  CONNECTOR ID"), k.integer(1), 30, 1);
        echo_string(echo_label("  TITLE"), title, 30, kTitleLength);
        std::vector<std::int32_t> list;
        for (std::int32_t n = 1; n <= node_total; ++n)
            if (marks[static_cast<std::size_t>(n - 1)] == 1) list.push_back(n);
        echo_title(echo_label("  List of nodes:"), 0, 30, 0);
        echo_int_list(list, 1, static_cast<std::int32_t>(list.size()), 1);
        echo_blank();
        title_table_row(connector_unit(), title_label(title, k.integer(1), kTitleLength).substr(0, 80),
                  80, k.integer(1));
    }
    title_table_close(connector_unit());
    // The arrays keep the size of the count before grouping; the bodies beyond stay empty.
    for (std::int32_t b = bodies + 1; b <= allocated; ++b)
        at(ip_rigid_nptr, b + 1) = static_cast<std::int32_t>(fill + 1);
    rigid_body_count = bodies;
}

// Reports the commands; the nodes themselves join their bodies through part_node_set. The mass is
// summed from ip_node_mass as it stands at the time of the call.
void rigid_body_add_nodes_input() {
    const std::int32_t commands = cmd::count(kAddNodes);
    if (commands == 0) return;
    echo_title("[ RIGID BODY ADD NODES ]", 0, 24, 0);
    echo_blank();
    Flags marks(static_cast<std::size_t>(node_total), 0);
    for (std::int32_t c = 1; c <= commands; ++c) {
        const Instance k{kAddNodes, c};
        const std::int32_t type = k.integer(3);
        // Clearing per command makes count and mass refer to that command alone, so a node named
        // by two commands appears in both reports.
        std::fill(marks.begin(), marks.end(), 0);
        mark_entity(marks, type, k.integer(4), kAddNodes);
        const double* mass = ptr(ip_node_mass);
        std::int32_t count = 0;
        double sum = 0.0;
        for (std::int32_t n = 0; n < node_total; ++n)
            if (marks[static_cast<std::size_t>(n)] == 1) {
                ++count;
                sum += mass[n];
            }
        bool titled = false;
        const std::string title = k.title(titled);
        echo_title(echo_label("  COMMAND ID"), k.integer(1), 30, 1);
        echo_string(echo_label("  TITLE"), title, 30, kTitleLength);
        echo_title(echo_label("  Part ID"), k.integer(2), 30, 1);
        echo_string(echo_label("  Entity type"), entity_type_name(type), 30, 20);
        echo_title(echo_label("  Entity ID"), type == entity_all ? 0 : k.integer(4), 30, 1);
        echo_title(echo_label("  Number of added nodes"), count, 30, 1);
        echo_real(echo_label("  Mass of added nodes"), sum, 30);
        echo_blank();
    }
}

void rigid_body_damping_setup() {
    const std::int32_t commands = cmd::count(kDamping);
    // Set to 0 first, so that each early return below leaves the update without pairs.
    rigid_damping_pairs = 0;
    if (commands == 0) return;
    if (room(ip_rigid_idamp) < std::int64_t{kRigidDampWords} * commands ||
        room(ip_rigid_rdamp) < std::int64_t{kRigidDampWords} * commands)
        return;
    for (std::int32_t k = 1; k <= commands; ++k) {
        const Instance d{kDamping, k};
        std::int32_t body[2] = {};
        for (int s = 0; s < 2; ++s) {
            msg_context_set(kDamping, k, 1, s + 1);
            const std::int32_t p = part_u2i(d.integer(s + 1), 0);
            if (p == 0) msg_error(kDamping, k, 1, s + 1, kInvalidPart, 1);
            // Compares with the master part index. Connector bodies carry a negative value and
            // cannot match, nor can a part that was merged under another master.
            for (std::int32_t b = 1; b <= rigid_body_count; ++b)
                if (at(ip_rigid_pid, b) == p) body[s] = b;
        }
        for (int s = 0; s < 2; ++s)
            if (body[s] == 0) msg_error(kDamping, k, 1, s + 1, kMustBeRigid, 1);
        const std::int64_t base = std::int64_t{kRigidDampWords} * (k - 1);
        at(ip_rigid_idamp, base + 1) = body[0];
        at(ip_rigid_idamp, base + 2) = body[1];
        // The reals are the damping coefficient, then the start and the end of its time window.
        // The update writes the three force components into the words that follow.
        at(ip_rigid_rdamp, base + 1) = d.real(1);
        at(ip_rigid_rdamp, base + 2) = d.real(2);
        // An end time of 0 means no end given; 1.0e10 keeps the window open instead of closing it
        // at time 0.
        at(ip_rigid_rdamp, base + 3) = d.real(3) == 0.0 ? 1.0e10 : d.real(3);
    }
    rigid_damping_pairs = commands;
}

// Needs the node lists from rigid_body_input. It unites the planes touched by the nodes of a body
// into one code, which symmetry_project applies in each update.
void rigid_body_symmetry_setup() {
    if (symmetry_switches[0] == 0 && symmetry_switches[1] == 0 && symmetry_switches[2] == 0) return;
    if (room(ip_symm_plane_node) < node_total || room(ip_symm_plane_dir) < 9) return;
    // Planes touched by a node code, as bits 1, 2, 4 for planes 1, 2, 3; and the code of a set.
    static constexpr std::int32_t kBits[8] = {0, 1, 2, 4, 3, 6, 5, 7};
    // This table undoes kBits. A body with one node on plane 1 and another on plane 2 collects
    // bits 1 and 2, that is 3, and kCode[3] gives code 4, the code for both planes.
    static constexpr std::int32_t kCode[8] = {0, 1, 2, 4, 3, 6, 5, 7};
    const double* dir = ptr(ip_symm_plane_dir);
    const auto parallel = [dir](int a, int b) {
        // Compares the size of the cosine, so normals pointing in opposite directions count as
        // parallel too. This takes the stored normals to have unit length.
        return std::fabs(dir[3 * a] * dir[3 * b] + dir[3 * a + 1] * dir[3 * b + 1] +
                         dir[3 * a + 2] * dir[3 * b + 2]) > 0.999;
    };
    for (std::int32_t b = 1; b <= rigid_body_count; ++b) {
        std::int32_t bits = 0;
        for (std::int32_t j = at(ip_rigid_nptr, b); j < at(ip_rigid_nptr, b + 1); ++j) {
            // The low six bits are compared with the code range; values above 7 add no plane.
            const std::int32_t c = at(ip_symm_plane_node, at(ip_rigid_node, j)) & 63;
            bits |= c <= 7 ? kBits[c] : 0;
        }
        std::int32_t code = kCode[bits];
        // Two parallel planes restrict the motion like one, and there is no line of intersection
        // to slide along, so the pair is reduced to a single plane.
        if (code == 4 && parallel(0, 1))
            code = 1;
        else if (code == 5 && parallel(1, 2))
            code = 2;
        else if (code == 6 && parallel(2, 0))
            code = 3;
        else if (code == 7) {
            // With three planes, one parallel pair leaves two distinct planes: if 1 and 2 are
            // parallel, planes 2 and 3 remain, code 5. When 1 is parallel to 2 and 2 to 3, one
            // plane is left, code 1. With no parallel pair the code stays 7.
            const bool p12 = parallel(0, 1), p23 = parallel(1, 2), p31 = parallel(2, 0);
            if (p12 && p23)
                code = 1;
            else if (p12)
                code = 5;
            else if (p23)
                code = 6;
            else if (p31)
                code = 4;
        }
        at(ip_rigid_idata, std::int64_t{kRigidIntWords} * (b - 1) + 1) = code;
    }
}

} // namespace tervane
