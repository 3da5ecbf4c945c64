/*
 * Turns point volumes and shell geometry into element masses and spreads them over the nodes. The
 * set-up pass fills the mass arrays of the solid and shell families, adds to the nodal arrays,
 * collects badly shaped elements and ends with a floor on the nodal masses. Afterwards
 * element_mass_lumping splits a stored mass by the same shares, so it relies on those arrays being
 * filled, and part_mass_sums adds its results up per part and caches them. Element, node, part and
 * face numbers count from 1, so raw pointers are indexed with one less.
 */
#include "elements/element_masses.hpp"

#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

namespace {

// The shell list stores a triangle with its third node repeated as the fourth.
bool shell_list_triangle(std::int32_t s) {
    // Four node numbers per shell: shell 3 starts at offset 8.
    const std::int32_t* block = ptr(ip_shell_node) + static_cast<std::int64_t>(s - 1) * 4;
    return block[2] == block[3];
}

double first_scale(NamedArray<Pool::r> mscale, std::int32_t e) {
    // Without mass scaling the array may never have been made: no extra mass then.
    if (room(mscale) < 2 * static_cast<std::int64_t>(e)) return 1.0;
    // Two reals per element and at() counts from 1, so element 3 reads entry 5, the first of its
    // pair.
    return at(mscale, 2 * static_cast<std::int64_t>(e) - 1);
}

// Keyword of the element command that defined an element of type t read as input kind k, for
// the stopping message of a collapsed quadratic tetrahedron or higher-order pentahedron.
std::int32_t element_command_keyword(std::int32_t t, std::int32_t kind) {
    constexpr std::int32_t kLtet = 2, kSolid = 3, kQtet = 4, kLprism = 34, kCprism = 50,
                           kQprism = 53;
    // A quadratic tetrahedron read as any other kind is reported under the kLtet command; the
    // other types are told apart by the input kind alone.
    if (t == kTetQuadratic) return kind == kTetQuadratic ? kQtet : kLtet;
    switch (kind) {
    case kHexLinear:
        return kSolid;
    case kPrismLinear:
        return kLprism;
    case kPrismQuadratic:
        return kQprism;
    case kPrismCubic:
        return kCprism;
    default:
        return 0;
    }
}

} // namespace

double element_mass_share(std::int32_t t, std::int32_t k) {
    // Positions count from 1. The check comes first, so that run_share never sees a position
    // outside the element.
    if (k < 1 || k > element_node_count(t)) return 0.0;
    if (is_solid_type(t)) return run_share(solid_descriptor(t).mass_shares, k);
    switch (t) {
    case kShellTri:
        return 1.0 / 3.0;
    case kShellQuad:
    case kShellList:
        return 0.25;
    default:
        return 0.0;
    }
}

void element_mass_lumping(std::int32_t e, std::int32_t t, double* nodal, double* extra) {
    if (t == kShellList) {
        const double m = at(ip_shell_mass, e);
        const bool triangle = shell_list_triangle(e);
        for (std::int32_t k = 0; k < 4; ++k) {
            // With m = 6 a triangle gives 2, 2, 2, 0 and a quadrilateral 1.5 four times. The
            // fourth entry of a triangle must stay 0, because it names the same node as the third.
            nodal[k] = triangle ? (k < 3 ? m / 3.0 : 0.0) : 0.25 * m;
            extra[k] = 0.0;
        }
        return;
    }
    double m = 0.0, s = 1.0;
    if (is_solid_type(t)) {
        const SolidFamilyArrays& f = solid_family(t);
        m = at(f.mass, e);
        s = first_scale(f.mscale, e);
    } else if (t == kShellTri) {
        m = at(ip_shellt_mass, e);
        s = first_scale(ip_shellt_mscale, e);
    } else if (t == kShellQuad) {
        m = at(ip_shellq_mass, e);
        s = first_scale(ip_shellq_mscale, e);
    } else {
        // Both output arrays are left untouched here, so a caller must not read them for such a
        // code.
        return;
    }
    // Scales below 1 count as 1, so extra mass is never negative. With s = 4 and a nodal share of
    // 2 the extra mass is 3 * 2 = 6.
    const double added = std::max(s, 1.0) - 1.0;
    const std::int32_t n = element_node_count(t);
    for (std::int32_t k = 0; k < n; ++k) {
        const double w = element_mass_share(t, k + 1) * m;
        nodal[k] = w;
        extra[k] = added * w;
    }
}

void part_mass_sums(std::int32_t p, double& physical, double& added) {
    const PartReals r = part_reals(p);
    // A cached mass of 0 means "not summed yet", and it decides for both values. An element that
    // fails after the sum was stored still counts until the record is cleared; a part whose sum is
    // 0 is summed again at each call.
    if (r[PartReal::cached_mass] == 0.0) {
        double sum = 0.0, extra_sum = 0.0;
        // The range of part p ends where that of p + 1 begins, so entry p + 1 must exist too.
        // Without it the range is empty and both sums are 0.
        const bool listed = room(ip_part_eptr) > p;
        const std::int64_t first = listed ? at(ip_part_eptr, p) : 0;
        const std::int64_t end = listed ? at(ip_part_eptr, std::int64_t{p} + 1) : 0;
        for (std::int64_t j = first; j < end; ++j) {
            // The list holds (element, type) pairs: j = 5 reads entries 9 and 10.
            const std::int32_t e = at(ip_part_elist, 2 * j - 1), t = at(ip_part_elist, 2 * j);
            if (!is_solid_type(t) || element_fail(e, t) == 1) continue;
            double nodal[kMaxElementNodes], extra[kMaxElementNodes];
            element_mass_lumping(e, t, nodal, extra);
            for (std::int32_t k = 0; k < element_node_count(t); ++k) {
                sum += nodal[k];
                extra_sum += extra[k];
            }
        }
        r[PartReal::cached_mass] = sum;
        r[PartReal::cached_added_mass] = extra_sum;
    }
    physical = r[PartReal::cached_mass];
    added = r[PartReal::cached_added_mass];
}

void element_mass_setup() {
    // Ids of the elements with a bad shape, listed once each in increasing order at the end.
    std::vector<std::int32_t> bad;
    auto mark = [&](std::int32_t u) {
        if (u >= 1) bad.push_back(u);
    };

    // Runs for the solids in a pass of its own, before the loop below reads any element_density.
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e)
            element_field_density_update(e, t);

    double* node_mass = ptr(ip_node_mass);
    double* node_rad = ptr(ip_node_rad);
    const double* face_area = ptr(ip_face_area);
    const std::int64_t face_room = room(ip_face_area);
    std::int32_t nodes[kMaxElementNodes];

    for (std::int32_t t = 1; t <= 9; ++t) {
        if (t == 3) msg_context_set(0, 0, 0, 0);
        const SolidFamilyArrays& fam = solid_family(t);
        const std::int32_t points = element_point_count(t);
        const std::int32_t node_count = element_node_count(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::int32_t u = at(fam.i2u, e);
            const double rho = element_density(e, t);
            // First point volume of element e; the points of one element lie together.
            const double* v = ptr(fam.volume) + static_cast<std::int64_t>(e - 1) * points;
            double volume = 0.0;
            for (std::int32_t q = 0; q < points; ++q) {
                volume += v[q];
                // One bad point fails the element even if the total stays positive: volumes 2 and
                // -0.5 fail it, yet its mass becomes 1.5 rho and is still given to the nodes.
                if (v[q] <= 0.0) {
                    mark(u);
                    element_fail_set_guarded(e, t, 1);
                }
            }
            at(fam.mass, e) = volume * rho;
            if (volume <= 0.0) {
                mark(u);
                if (t == kTetQuadratic || t == kPrismQuadratic || t == kPrismCubic) {
                    std::int32_t position = 0, kind = 0;
                    element_input_index(e, t, position, kind);
                    msg_error_entity(element_command_keyword(t, kind), position, 0, 0, 145, 1, u, 0,
                                     0);
                }
            }
            // Slivers: a face large against the volume, or (tetrahedra) a face so small that
            // the element is a needle.
            const bool faces =
                room(fam.face) >= e * static_cast<std::int64_t>(element_face_count(t));
            // Skipped when the family's face list does not reach this element.
            for (std::int32_t j = 1; faces && j <= element_face_count(t); ++j) {
                const std::int32_t f = element_face_index(j, e, t);
                if (f < 1 || f > face_room) continue;
                // Area to the power 1.5 scales like a volume, so the limits do not depend on
                // element size or length unit. For volume 1, a face area below 0.01 marks a solid
                // of any type, and one above 100 marks only a linear tetrahedron.
                const double a = std::pow(face_area[f - 1], 1.5);
                if (a < 0.001 * volume) mark(u);
                if (t == kTetLinear && a > 1000.0 * volume) mark(u);
            }
            element_nodes_(e, t, nodes);
            for (std::int32_t k = 0; k < node_count; ++k) {
                const double w = element_mass_share(t, k + 1);
                const std::int64_t n = nodes[k];
                // The same product that element_mass_lumping later forms from the stored mass, so
                // mass taken off a node matches what it received here.
                node_mass[n - 1] += w * volume * rho;
                // Holds a plain volume, without density, until the last node loop turns it into a
                // radius.
                node_rad[3 * (n - 1)] += w * volume;
            }
        }
    }

    for (std::int32_t s = 1; s <= element_counts.shell; ++s) {
        const std::int32_t* sn = ptr(ip_shell_node) + static_cast<std::int64_t>(s - 1) * 4;
        const std::int32_t p = at(ip_shell_pid, s);
        const double thickness = part_real(p, PartReal::shell_thickness);
        const std::int32_t m = at(ip_part_matid, p);
        // The density is the first word of the material's parameter block.
        const double rho = at(ip_mat_parm, static_cast<std::int64_t>(m - 1) * kMatParmWords + 1);
        const double* x = ptr(ip_node_coord);
        auto xyz = [&](std::int32_t k) { return x + 3 * static_cast<std::int64_t>(sn[k] - 1); };
        double d1[3], d2[3], c[3];
        for (int i = 0; i < 3; ++i) {
            // Half the length of the cross product of the diagonals is the area. A unit square has
            // diagonals (1,1,0) and (-1,1,0), cross product (0,0,2) and area 1. With node 4 equal
            // to node 3 the same formula gives the triangle's area.
            d1[i] = xyz(2)[i] - xyz(0)[i];
            d2[i] = xyz(3)[i] - xyz(1)[i];
        }
        vec_cross(d1, d2, c);
        const double area = 0.5 * std::sqrt(vec_dot(c, c));
        const double volume = thickness * area;
        const double mass = rho * volume;
        at(ip_shell_volume, s) = volume;
        at(ip_shell_mass, s) = mass;
        const std::int32_t f = room(ip_shell_face) >= s ? element_face_index(1, s, kShellList) : 0;
        if (f >= 1 && f <= face_room && face_area[f - 1] <= 0.0) mark(at(ip_shell_i2u, s));
        const std::int32_t tri = at(ip_shell_to_shellt, s);
        // A zero entry means a quadrilateral; otherwise it is the index in the triangle family.
        // The mass is stored there as well, since element_mass_lumping reads the family arrays for
        // those codes. Shells add nothing to the nodal volumes behind node_rad.
        if (tri == 0) {
            for (int k = 0; k < 4; ++k)
                node_mass[sn[k] - 1] += mass / 4.0;
            at(ip_shellq_mass, at(ip_shell_to_shellq, s)) = mass;
        } else {
            // Stops at three nodes, else the repeated node would receive two shares.
            for (int k = 0; k < 3; ++k)
                node_mass[sn[k] - 1] += mass / 3.0;
            at(ip_shellt_mass, tri) = mass;
        }
    }

    // A node of no element would divide by zero in the time integration.
    double largest = 0.0;
    for (std::int32_t n = 0; n < node_total; ++n)
        largest = std::max(largest, node_mass[n]);
    // Relative to the heaviest node, so it is negligible in any mass unit: a largest mass of 5
    // gives 5e-20.
    const double floor = 1e-20 * largest;
    for (std::int32_t n = 0; n < node_total; ++n) {
        if (node_mass[n] < floor) node_mass[n] = floor;
        // Radius of the sphere of the nodal volume (3 / (4 pi)), scaled by 0.7.
        node_rad[3 * n] = 0.7 * std::cbrt(0.238732414637843 * node_rad[3 * n]);
    }

    std::vector<std::int32_t>& list = bad;
    // An element may be marked several times, by its points, total volume and faces. std::unique
    // drops only neighbouring duplicates, so the sort must come first.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    // Only the log entry depends on the echo switch; the failure flags are already set.
    if (!list.empty() && echo_enabled != 0) {
        attn_begin(6);
        attn_add_string("note", "List of elements with bad aspect ratio or negative volume");
        attn_add_int_array("elements", list, static_cast<std::int32_t>(list.size()), 8);
        attn_end();
    }
}

} // namespace tervane
