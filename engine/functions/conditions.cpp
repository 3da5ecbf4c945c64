/*
 * Decides tokenised conditions and measures the volume, area, summed normal or swept volume of
 * groups of model faces. condition_eval copies the useful tokens into a CondList, shrinks it in
 * place bracket by bracket and reads the answer off the operands left over. The volume entry
 * points first check that the face arrays exist, then gather face indices, add each face into a
 * SurfaceSums and let surface_volume judge whether the surface is closed. Indices have to be
 * checked before add_face, which reads through raw pointers. Missing faces, indices out of range
 * and surfaces that are not closed end the run.
 */
#include "functions/conditions.hpp"

#include "core/run_state.hpp"
#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kOpen = 1000, kClose = 1001, kAnd = 900, kOr = 901;
constexpr std::int32_t kMaxList = 100;
constexpr double kUnavailable = -1.0e20;

bool is_operand(std::int32_t c) {
    return c >= 3000;
}
bool is_comparison(std::int32_t c) {
    return c >= 902 && c <= 908;
}

// The note a single "=" leaves in the suspicious-parameter log.
void note_single_equals() {
    attn_begin(18);
    attn_add_string("note", "In ~if clauses please use == and not = as comparison operator");
    attn_end();
}

// Gives 1.0 or 0.0, so that the result can serve as an operand of the next comparison or logic
// token. The caller lets in codes 902 to 908 only, which leaves 907 for the default branch.
double compare(std::int32_t op, double a, double b) {
    bool r = false;
    switch (op) {
    case 902: // "="
        note_single_equals();
        [[fallthrough]];
    case 908:
        r = a == b;
        break;
    case 905:
        r = a != b;
        break;
    case 903:
        r = a > b;
        break;
    case 904:
        r = a < b;
        break;
    case 906:
        r = a <= b;
        break;
    default:
        r = a >= b;
        break; // 907
    }
    return r ? 1.0 : 0.0;
}

// The condition as a compact list: operands, brackets and logic tokens only.
struct CondList {
    // Code and value run in parallel and the first size entries count. The size cannot pass
    // kMaxList, because condition_eval adds at most that many entries and every later step shrinks
    // the list.
    std::int32_t code[kMaxList];
    double value[kMaxList];
    std::int32_t size = 0;

    // Positions behind the gap move down by n, so a caller that holds such an index has to lower
    // it too, as reduce does with hi.
    void erase(std::int32_t i, std::int32_t n) {
        for (std::int32_t k = i; k + n < size; ++k) {
            code[k] = code[k + n];
            value[k] = value[k + n];
        }
        size -= n;
    }

    // The comparisons, then "&&" and "||", from the left over entries lo..hi-1; returns the
    // new hi.
    std::int32_t reduce(std::int32_t lo, std::int32_t hi) {
        // Comparisons bind tighter because they get their own pass. In the second pass "&&" and
        // "||" have equal rank: 1 || 0 && 0 becomes 2 && 0 and then 0.
        for (int pass = 0; pass < 2; ++pass) {
            std::int32_t i = lo + 1;
            while (i + 1 < hi) {
                const std::int32_t c = code[i];
                const bool applies = pass == 0 ? is_comparison(c) : (c == kAnd || c == kOr);
                if (applies && is_operand(code[i - 1]) && is_operand(code[i + 1])) {
                    const double a = value[i - 1], b = value[i + 1];
                    // The doubling marks a true "||" for the final walk: 0 || 1 gives 2, while 0
                    // || 0 stays 0. The minimum keeps "&&" at 0 as soon as one side is 0.
                    if (pass == 0)
                        value[i - 1] = compare(c, a, b);
                    else
                        value[i - 1] = c == kAnd ? std::min(a, b) : 2.0 * std::max(a, b);
                    code[i - 1] = 4000;
                    // The index i stays where it is, since the next operator has just moved into
                    // that slot with the result on its left. So 5 > 3 > 2 becomes 1 > 2 and ends
                    // as 0.
                    erase(i, 2);
                    hi -= 2;
                } else {
                    ++i;
                }
            }
        }
        return hi;
    }
};

// ---- Face data ----------------------------------------------------------------------------

[[noreturn]] void stop_clearly(const std::string& line1, const std::string& line2) {
    for (const std::string& line : {std::string(), line1, line2, std::string()}) {
        std::cout << line << '\n';
        if (echo_enabled == 1) echo_write_line(line);
    }
    program_exit_(1);
}

std::int64_t face_count() {
    return room(ip_face_area);
}

// The element faces with their geometry exist, or the run stops naming the intrinsic.
void require_faces(const char* intrinsic) {
    const std::int64_t nf = face_count();
    if (face_data_flag != 0 || nf == 0 || room(ip_face_center) < 3 * nf ||
        room(ip_face_norm) < 3 * nf)
        stop_clearly(std::string("Error: Intrinsic function ") + intrinsic +
                         " needs the element faces of the model",
                     "       and they are not built at this point of the run");
}

void check_face(std::int64_t f, const char* intrinsic) {
    if (f < 1 || f > face_count())
        stop_clearly(std::string("Error: Intrinsic function ") + intrinsic +
                         " meets a face outside the model",
                     "       Face       " + std::to_string(f));
}

// The face index must lie in 1..face_count(); the two pointers are formed from it without a check.
void add_face(SurfaceSums& sums, std::int64_t f, double sign) {
    const double* centre = ptr(ip_face_center) + 3 * (f - 1);
    const double* normal = ptr(ip_face_norm) + 3 * (f - 1);
    surface_sums_add(sums, centre, normal, at(ip_face_area, f), sign);
}

// Internal index of the geometry with user id, or the run stops.
std::int64_t geometry_index(std::int32_t id, const char* intrinsic) {
    const std::int64_t count = room(ip_geo_idata) / 10;
    for (std::int64_t i = 1; i <= count; ++i)
        if (at(ip_geo_idata, 10 * (i - 1) + 1) == id) return i;
    stop_clearly(std::string("Error: Intrinsic function ") + intrinsic +
                     " refers to a geometry that does not exist",
                 "       Geometry   " + std::to_string(id));
}

// The distinct faces of a geometry's face list with their orientation signs. A part geometry
// lists a face in every grid cell its box overlaps; each face counts once.
void geometry_faces(std::int64_t g, std::vector<std::int64_t>& faces, const char* intrinsic) {
    // A face counts as met when its entry equals the current pass number, so the array need not be
    // cleared for each geometry. Both statics are shared by all calls, which therefore must not
    // overlap.
    static std::vector<std::int32_t> seen; // by face: last geometry-list pass that met it
    static std::int32_t pass = 0;
    faces.clear();
    const std::int64_t nf = face_count();
    // Growing the array resets the entries to 0, a value no pass has, so no face looks met by
    // mistake.
    if (static_cast<std::int64_t>(seen.size()) < nf + 1) seen.assign(nf + 1, 0);
    if (++pass == INT32_MAX) {
        std::fill(seen.begin(), seen.end(), 0);
        pass = 1;
    }
    if (room(ip_geo_buk0) < g + 1) return;
    // ip_geo_buk0 counts cells from 0. With entries 4 and 6 the geometry owns cells 5 and 6, and
    // its faces run from ip_geo_list_ptr(5) to just before ip_geo_list_ptr(7).
    const std::int64_t c0 = at(ip_geo_buk0, g) + 1, c1 = at(ip_geo_buk0, g + 1) + 1;
    if (c0 < 1 || c1 < c0 || room(ip_geo_list_ptr) < c1) return;
    const std::int64_t first = at(ip_geo_list_ptr, c0), end = at(ip_geo_list_ptr, c1);
    for (std::int64_t pos = first; pos < end && pos <= room(ip_geo_list); ++pos) {
        const std::int64_t e = at(ip_geo_list, pos);
        const std::int64_t f = e < 0 ? -e : e;
        if (f == 0) continue;
        check_face(f, intrinsic);
        // The test ignores the sign, so of f and -f in one geometry the entry listed first decides
        // the orientation.
        if (seen[static_cast<std::size_t>(f)] == pass) continue;
        seen[static_cast<std::size_t>(f)] = pass;
        faces.push_back(e);
    }
}

} // namespace

std::int32_t condition_eval(const std::int32_t* codes, const double* values, std::int32_t count) {
    CondList l;
    for (std::int32_t k = 0; k < std::min(count, kMaxList); ++k) {
        const std::int32_t c = codes[k];
        if (is_operand(c) || c == kOpen || c == kClose || (c >= kAnd && c <= 908)) {
            l.code[l.size] = c;
            l.value[l.size] = values[k];
            ++l.size;
        }
    }

    bool unmatched_open = false;
    for (;;) {
        std::int32_t close = -1;
        // The first ")" and the nearest "(" to its left enclose no other bracket, so reduce sees
        // operands and operators alone.
        for (std::int32_t i = 0; i < l.size && close < 0; ++i)
            if (l.code[i] == kClose) close = i;
        if (close < 0) {
            for (std::int32_t i = 0; i < l.size; ++i)
                if (l.code[i] == kOpen) unmatched_open = true;
            break;
        }
        std::int32_t open = -1;
        for (std::int32_t i = close - 1; i >= 0 && open < 0; --i)
            if (l.code[i] == kOpen) open = i;
        if (open < 0) { // a ")" before any "(": nothing to close
            l.erase(close, 1);
            continue;
        }
        const std::int32_t hi = l.reduce(open + 1, close);
        // The ")" goes first: removing the "(" before it would shift the position held in hi.
        l.erase(hi, 1);
        l.erase(open, 1);
    }
    // With a "(" left open nothing more is reduced, and the walk below sees the remaining operands
    // as they stand.
    if (!unmatched_open) l.reduce(0, l.size);

    // Several operands can remain when no logic token joins them: 1 and 0 give false, 0 followed
    // by 2 gives true. A list without operands gives 1.
    bool result = true;
    for (std::int32_t i = 0; i < l.size; ++i) {
        if (!is_operand(l.code[i])) continue;
        if (l.value[i] == 0.0) result = false;
        if (l.value[i] == 2.0) result = true;
    }
    return result ? 1 : 0;
}

// By the divergence theorem each axis sum equals the enclosed volume of a closed surface with
// outward normals. For a unit cube at the origin the x sum is 1 from the face at x = 1 and 0 from
// the others.
void surface_sums_add(SurfaceSums& s, const double* centre, const double* normal, double area,
                      double sign) {
    for (int i = 0; i < 3; ++i) {
        s.volume[i] += centre[i] * sign * normal[i] * area;
        s.normal[i] += sign * normal[i] * area;
    }
    s.area += area;
}

// Estimates 10, 9.8 and 4 have gaps 0.2, 5.8 and 6, so the first pair wins with volume 9.9 and
// ratio 0.98. With 10, 8 and 5 the best ratio is 0.8: the volume is set to 9, but the result is
// false. Absolute values make the outcome the same for inward normals.
bool surface_volume(const SurfaceSums& s, double& volume) {
    const double v[3] = {std::fabs(s.volume[0]), std::fabs(s.volume[1]), std::fabs(s.volume[2])};
    int best = 0;
    double gap = std::fabs(v[0] - v[1]);
    for (int k = 1; k < 3; ++k) {
        const double d = std::fabs(v[k] - v[(k + 1) % 3]);
        if (d < gap) {
            gap = d;
            best = k;
        }
    }
    const double a = v[best], b = v[(best + 1) % 3];
    volume = 0.5 * (a + b);
    const double small = std::min(a, b), large = std::max(a, b);
    if (large == 0.0) return true; // nothing enclosed, but nothing contradictory either
    return !(small / large < 0.9);
}

double face_volume_rate(const double* velocity, const double* normal, double area) {
    return -(velocity[0] * normal[0] + velocity[1] * normal[1] + velocity[2] * normal[2]) * area;
}

std::int32_t face_set_count() {
    const std::int64_t r = room(ip_face_set_ptr);
    return r > 1 ? static_cast<std::int32_t>(r - 1) : 0;
}

double face_set_volume(std::int32_t set) {
    if (set < 1 || set > face_set_count()) return 0.0;
    const std::int64_t first = at(ip_face_set_ptr, set), end = at(ip_face_set_ptr, set + 1);
    // Tested ahead of require_faces, so an empty set yields 0 even while the model has no faces.
    if (end <= first) return 0.0;
    require_faces("vol_fs");
    SurfaceSums sums;
    for (std::int64_t pos = first; pos < end && pos <= room(ip_face_set_list); ++pos) {
        const std::int64_t f = at(ip_face_set_list, pos);
        check_face(f, "vol_fs");
        add_face(sums, f, 1.0);
    }
    double volume = 0.0;
    if (!surface_volume(sums, volume)) {
        msg_error(0, -1, -1, -1, 106, 1);
        program_exit_(1);
    }
    return volume;
}

double geometry_face_volume(std::int32_t id, std::int32_t which, double limit,
                            std::int32_t selector) {
    const char* name = which == 1 ? "vol_geo0" : "vol_geo";
    require_faces(name);
    const std::int64_t g = geometry_index(id, name);
    const bool volume_wanted = selector < 1 || selector > 4;
    const std::int64_t cache_word = 10 * (g - 1) + (which == 1 ? 1 : 2);
    const bool cached = room(ip_geo_rdata) >= 10 * g;
    // A word of 0 means not formed yet, so a new volume is computed only once the word is 0 again.
    // The stored value is returned before limit is looked at.
    if (volume_wanted && cached && at(ip_geo_rdata, cache_word) != 0.0)
        return at(ip_geo_rdata, cache_word);

    static std::vector<std::int64_t> faces;
    geometry_faces(g, faces, name);
    SurfaceSums sums;
    double lo[3] = {1.0e20, 1.0e20, 1.0e20}, hi[3] = {-1.0e20, -1.0e20, -1.0e20};
    for (const std::int64_t e : faces) {
        const std::int64_t f = e < 0 ? -e : e;
        if (room(ip_face_ext) < f || at(ip_face_ext, f) == 0) continue;
        add_face(sums, f, e < 0 ? -1.0 : 1.0);
        const double* c = ptr(ip_face_center) + 3 * (f - 1);
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], c[i]);
            hi[i] = std::max(hi[i], c[i]);
        }
    }

    bool available = sums.area > 0.0;
    if (available && limit > 0.0)
        for (int i = 0; i < 3; ++i)
            if (hi[i] - lo[i] > limit) available = false;
    if (!available) {
        // The mark is stored as well, so later volume requests return it without walking the faces
        // again.
        if (volume_wanted && cached) at(ip_geo_rdata, cache_word) = kUnavailable;
        return kUnavailable;
    }
    if (!volume_wanted) return selector == 4 ? sums.area : sums.normal[selector - 1];

    double volume = 0.0;
    if (!surface_volume(sums, volume)) {
        msg_error(0, -1, -1, -1, which == 1 ? 109 : 108, 1);
        program_exit_(1);
    }
    if (cached) at(ip_geo_rdata, cache_word) = volume;
    return volume;
}

double geometry_volume_rate(std::int32_t id) {
    require_faces("dvol_geo");
    const std::int64_t nodes = room(ip_node_velo) / 3;
    if (nodes == 0 || room(ip_face_1) < 6 * face_count())
        stop_clearly("Error: Intrinsic function dvol_geo needs the node velocities of the model",
                     "       and they are not built at this point of the run");
    const std::int64_t g = geometry_index(id, "dvol_geo");
    static std::vector<std::int64_t> faces;
    geometry_faces(g, faces, "dvol_geo");
    const double* velo = ptr(ip_node_velo);
    double rate = 0.0;
    for (const std::int64_t e : faces) {
        const std::int64_t f = e < 0 ? -e : e;
        std::int64_t corner[4];
        for (int j = 0; j < 4; ++j) {
            corner[j] = at(ip_face_1, 6 * (f - 1) + j + 1);
            // The first three corners must be real nodes, while the fourth may be 0. This has to
            // hold before the velocities are read, because they are indexed by corner number.
            if ((j < 3 || corner[j] != 0) && (corner[j] < 1 || corner[j] > nodes))
                stop_clearly("Error: Intrinsic function dvol_geo meets a face with an invalid node",
                             "       Face       " + std::to_string(f));
        }
        const bool triangle = corner[3] == 0 || corner[3] == corner[2];
        double v[3] = {0.0, 0.0, 0.0};
        const int used = triangle ? 1 : 4;
        for (int j = 0; j < used; ++j)
            for (int i = 0; i < 3; ++i)
                v[i] += velo[3 * (corner[j] - 1) + i] / used;
        const double sign = e < 0 ? -1.0 : 1.0;
        const double* n = ptr(ip_face_norm) + 3 * (f - 1);
        const double normal[3] = {sign * n[0], sign * n[1], sign * n[2]};
        rate += face_volume_rate(v, normal, at(ip_face_area, f));
    }
    return rate;
}

} // namespace tervane
