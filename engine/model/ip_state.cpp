/*
 * Reads and writes the state held at the integration points of solid and shell elements: stress,
 * strain, matrices, volumes, energy and material history. The element type picks a family of named
 * arrays, and the element and point numbers, both from 1, give the place inside them. Material
 * history takes one step more: the element's start position and its material type's variable count
 * locate a point's block, and a table by material type tells which variable holds a quantity such
 * as damage. Shells can mostly be read but not written here. The global stress and strain
 * functions combine the local values with a stored rotation.
 */
#include "model/ip_state.hpp"

#include "core/named_arrays.hpp"
#include "core/gpu_element_data.hpp"
#include "model/material_type_table.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "core/vector_tensor.hpp"

namespace tervane {

// While this is null, point_rotation returns the element's own rotation for quadrilateral shells
// without turning it to the point.
ShellPointFrame shellq_local_to_global = nullptr;

namespace {

// Offset (from 0) of the w values of point q of element e in a per-point array of type t.
inline std::int64_t point_offset(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t w) {
    // Points of one element lie together, elements follow one another. With 8 points and w = 6,
    // point 2 of element 3 starts at 2 x 48 + 6 = 102. The casts make the products 64-bit before
    // they can overflow.
    const std::int64_t p = element_point_count(t);
    return (static_cast<std::int64_t>(e) - 1) * p * w + (static_cast<std::int64_t>(q) - 1) * w;
}

// The one-point tetrahedron keeps one block whatever point number is passed.
inline std::int32_t single_point(std::int32_t t, std::int32_t q) {
    return t == kTetLinear ? 1 : q;
}

// Six-value arrays of the families that serve reading (solids and shells).
NamedArray<Pool::r> stress_array(std::int32_t t) {
    // Any type that is not solid is taken as a shell, so callers test solid_or_shell first.
    return is_solid_type(t) ? solid_family(t).stress : shell_family(t).stress;
}
NamedArray<Pool::r> strain_array(std::int32_t t) {
    return is_solid_type(t) ? solid_family(t).strain : shell_family(t).strain;
}

inline bool solid_or_shell(std::int32_t t) {
    return is_solid_type(t) || is_shell_family(t);
}

// The offset counts from 0, unlike the positions given to at(), and is not checked here.
void copy_out(NamedArray<Pool::r> a, std::int64_t offset, std::int32_t n, double* out) {
    const double* v = ptr(a) + offset;
    for (std::int32_t k = 0; k < n; ++k)
        out[k] = v[k];
}

void copy_in(NamedArray<Pool::r> a, std::int64_t offset, std::int32_t n, const double* in) {
    double* v = ptr(a) + offset;
    for (std::int32_t k = 0; k < n; ++k)
        v[k] = in[k];
}

void zero6(double* s) {
    for (int k = 0; k < 6; ++k)
        s[k] = 0.0;
}

// Matrix of point q from a per-point matrix array, when the array exists.
void matrix_get(NamedArray<Pool::r> a, std::int32_t e, std::int32_t t, std::int32_t q, double* m) {
    // Without the array m keeps what the caller put in it, so a caller that needs a default sets
    // it beforehand.
    if (!allocated(a)) return;
    copy_out(a, point_offset(e, t, q, 9), 9, m);
}

// History array and first position of element e, and the history count of its material type.
struct HistoryBlock {
    NamedArray<Pool::r> history{0, 0};
    // The start is stored per element because the variable count depends on the material, so
    // blocks differ in length.
    std::int64_t first = 0; // lochis(e), from 1; 0: the element has no history
    std::int32_t count = 0; // variables per point
};

HistoryBlock history_block(std::int32_t e, std::int32_t t) {
    HistoryBlock b;
    if (is_solid_type(t)) {
        b.history = solid_family(t).history;
        b.first = at(solid_family(t).lochis, e);
    } else if (is_shell_family(t)) {
        b.history = shell_family(t).history;
        b.first = at(shell_family(t).lochis, e);
    } else {
        // The block still has first = 0, which the users of it read as no history.
        return b;
    }
    b.count = material_type_entry(material_type_table.history_count, element_mat_type(e, t));
    return b;
}

// Pool position (from 1) of variable k of point q, or 0 when there is none.
inline std::int64_t history_position(const HistoryBlock& b, std::int32_t q, std::int32_t k) {
    if (b.first < 1 || k < 1) return 0;
    // With first = 101 and count = 5, variable 2 of point 3 is at 101 + 10 + 1 = 112. k must not
    // exceed count: k = 6 would give 116, the first variable of point 4.
    return b.first + (static_cast<std::int64_t>(q) - 1) * b.count + k - 1;
}

// History variable at a special index of the element's material type (0: none).
std::int32_t special_index(std::int32_t e, std::int32_t t,
                           const MaterialTypeTable::Column& column) {
    return material_type_entry(column, element_mat_type(e, t));
}

double history_at_index(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t k) {
    // Index 0 means that the material type does not keep the quantity, which then reads as 0.
    if (k == 0) return 0.0;
    return ip_history_get(e, t, q, k);
}

} // namespace

void ip_stress(std::int32_t e, std::int32_t t, std::int32_t q, double* s) {
    // Other types give zeros, so s is filled on every path.
    if (!solid_or_shell(t)) return zero6(s);
    copy_out(stress_array(t), point_offset(e, t, single_point(t, q), 6), 6, s);
}

void ip_stress_set(std::int32_t e, std::int32_t t, std::int32_t q, const double* s) {
    // Narrower than ip_stress: shell stresses can be read but a write to them is ignored.
    if (!is_solid_type(t)) return;
    copy_in(solid_family(t).stress, point_offset(e, t, single_point(t, q), 6), 6, s);
}

void ip_strain(std::int32_t e, std::int32_t t, std::int32_t q, double* s) {
    if (!solid_or_shell(t)) return zero6(s);
    // The shear terms come out as engineering shear; ip_strain_global halves them before it
    // rotates.
    copy_out(strain_array(t), point_offset(e, t, single_point(t, q), 6), 6, s);
}

void ip_strain_set(std::int32_t e, std::int32_t t, std::int32_t q, const double* s) {
    if (!is_solid_type(t)) return;
    copy_in(solid_family(t).strain, point_offset(e, t, single_point(t, q), 6), 6, s);
}

void ip_umat_get(std::int32_t e, std::int32_t t, std::int32_t q, double* v) {
    // Shells get zeros here, since this vector is read from the solid families alone.
    if (!is_solid_type(t)) return zero6(v);
    copy_out(solid_family(t).uvec, point_offset(e, t, single_point(t, q), 6), 6, v);
}

void ip_umat_set(std::int32_t e, std::int32_t t, std::int32_t q, const double* v) {
    if (!is_solid_type(t)) return;
    copy_in(solid_family(t).uvec, point_offset(e, t, single_point(t, q), 6), 6, v);
}

double ip_pressure(std::int32_t e, std::int32_t t, std::int32_t q) {
    if (!is_solid_type(t)) return 0.0;
    double s[6];
    ip_stress(e, t, q, s);
    // Minus the mean of the three normal stresses, so compression is positive: -30, -60 and -90
    // give 60.
    return -(s[0] + s[1] + s[2]) / 3.0;
}

void element_stress_scale(std::int32_t e, std::int32_t t, double factor) {
    if (!is_solid_type(t)) return;
    // The points of an element are contiguous, so one run from point 1 covers them all: 48 values
    // for 8 points.
    const std::int32_t n = 6 * element_point_count(t);
    double* s = ptr(solid_family(t).stress) + point_offset(e, t, 1, 6);
    for (std::int32_t k = 0; k < n; ++k)
        s[k] *= factor;
}

void ip_fmat(std::int32_t e, std::int32_t t, std::int32_t q, double* m) {
    // m is left as it was for a type that is not solid or when the array was never made. The next
    // two readers behave the same way.
    if (is_solid_type(t)) matrix_get(solid_family(t).fmat, e, t, q, m);
}

void ip_rmat(std::int32_t e, std::int32_t t, std::int32_t q, double* m) {
    if (is_solid_type(t)) matrix_get(solid_family(t).rmat, e, t, q, m);
}

void ip_ini_fmat(std::int32_t e, std::int32_t t, std::int32_t q, double* m) {
    if (is_solid_type(t)) matrix_get(solid_family(t).ini_fmat, e, t, q, m);
}

void ip_fmat_set(std::int32_t e, std::int32_t t, std::int32_t q, const double* m) {
    // The array must exist: unlike ip_fmat, the write does not test for it.
    if (is_solid_type(t)) copy_in(solid_family(t).fmat, point_offset(e, t, q, 9), 9, m);
}

void ip_rmat_set(std::int32_t e, std::int32_t t, std::int32_t q, const double* m) {
    if (is_solid_type(t)) copy_in(solid_family(t).rmat, point_offset(e, t, q, 9), 9, m);
}

void ip_ini_fmat_set(std::int32_t e, std::int32_t t, std::int32_t q, const double* m) {
    if (!is_solid_type(t)) return;
    copy_in(solid_family(t).ini_fmat, point_offset(e, t, q, 9), 9, m);
    // One flag serves the whole element, so writing a single point already raises it.
    at(solid_family(t).inifmat_flg, e) = 1;
}

void ip_ini_fmat_set_checked(std::int32_t e, std::int32_t t, std::int32_t q, const double* m) {
    // For callers that cannot know whether the array was made; without it neither the matrix nor
    // the flag is written.
    if (!is_solid_type(t) || !allocated(solid_family(t).ini_fmat)) return;
    ip_ini_fmat_set(e, t, q, m);
}

double ip_volume(std::int32_t e, std::int32_t t, std::int32_t q) {
    // point_offset counts from 0 and at() from 1, hence the + 1: with 8 points, point 3 of element
    // 2 is entry 8 + 2 + 1 = 11.
    if (is_solid_type(t)) return at(solid_family(t).volume, point_offset(e, t, q, 1) + 1);
    if (is_shell_family(t)) return at(shell_family(t).volume, point_offset(e, t, q, 1) + 1);
    return 0.0;
}

double ip_ini_volume(std::int32_t e, std::int32_t t, std::int32_t q) {
    // The initial volume is served for solids only; shells give 0 here though ip_volume knows
    // them.
    if (!is_solid_type(t)) return 0.0;
    return at(solid_family(t).inivol, point_offset(e, t, q, 1) + 1);
}

void ip_ini_volume_set(std::int32_t e, std::int32_t t, std::int32_t q, double value) {
    if (is_solid_type(t)) at(solid_family(t).inivol, point_offset(e, t, q, 1) + 1) = value;
}

double ip_weight(std::int32_t q, std::int32_t t) {
    // Weights as the integration rules hold them; the single-precision ones are widened.
    switch (t) {
    case 1:
        return 1.0;
    case 2:
        return 0.125;
    case 3:
        return 6.0 * 0.041667;
    // The points come in groups of equal weight: 8 x 0.1715 + 12 x 0.2743 + 6 x 0.439 + 0.7023 =
    // 7.9999, which the factor 0.125 brings to about 1.
    case 4: {
        const double w = q <= 8 ? 0.1715 : q <= 20 ? 0.2743 : q <= 26 ? 0.439 : 0.7023;
        return 0.125 * w;
    }
    case 5:
        // Four points at 0.1975 and six at 0.035 add up to 1.
        return 6.0 * (q <= 4 ? 0.032917 : 0.0058333);
    case 6: {
        // Groups of 8, 24, 24 and 8 points sum to 7.9992 before the factor 0.125. The weights are
        // picked as float and then widened, so their digits differ slightly from double literals.
        const float w = q <= 8 ? 0.0421f : q <= 32 ? 0.0789f : q <= 56 ? 0.1479f : 0.2774f;
        return 0.125 * static_cast<double>(w);
    }
    case 7:
        return 1.0 / 6.0;
    case 8:
        // Six points of the first weight and three of the second add up to 1.
        return static_cast<double>(q <= 6 ? 0.091784f : 0.149764f);
    case 9: {
        float w;
        // The order of the tests matters: points 7 and 10 must be caught before the q <= 14
        // branch, which would give them 0.04106531. Over 28 points the weights add up to 1.
        if (q <= 6)
            w = 0.02190428f;
        else if (q == 7 || q == 10 || (q >= 15 && q <= 18))
            w = 0.02302697f;
        else if (q <= 14)
            w = 0.04106531f; // 8, 9 and 11..14
        else if (q <= 24)
            w = 0.0431701f;
        else if (q <= 26)
            w = 0.03913367f;
        else
            w = 0.07336633f;
        return static_cast<double>(w);
    }
    default:
        // An unknown type code weighs nothing, so it drops out of a weighted sum.
        return 0.0;
    }
}

void ip_eint_add(std::int32_t e, std::int32_t t, std::int32_t q, double value) {
    if (!is_solid_type(t)) return;
    float& v = at(solid_family(t).eint, point_offset(e, t, q, 1) + 1);
    // The sum is formed in double and rounded to float once, when stored.
    v = static_cast<float>(v + value);
}

void element_eint_get(std::int32_t e, std::int32_t t, float* values) {
    if (!solid_or_shell(t)) return;
    const NamedArray<Pool::s> a = is_solid_type(t) ? solid_family(t).eint : shell_family(t).eint;
    // The caller's buffer needs one float per point of the type; for a type that is neither solid
    // nor shell it stays untouched.
    const std::int32_t p = element_point_count(t);
    const float* v = ptr(a) + point_offset(e, t, 1, 1);
    for (std::int32_t k = 0; k < p; ++k)
        values[k] = v[k];
}

void element_eint_set(std::int32_t e, std::int32_t t, const float* values) {
    if (!is_solid_type(t)) return;
    const std::int32_t p = element_point_count(t);
    float* v = ptr(solid_family(t).eint) + point_offset(e, t, 1, 1);
    for (std::int32_t k = 0; k < p; ++k)
        v[k] = values[k];
}

double ip_history_get(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t k) {
    const HistoryBlock b = history_block(e, t);
    const std::int64_t pos = history_position(b, q, k);
    // An element without history, or a k below 1, reads as 0 rather than touching the pool.
    return pos == 0 ? 0.0 : at(b.history, pos);
}

const double* ip_history_block(std::int32_t e, std::int32_t t, std::int32_t& stride) {
    const HistoryBlock b = history_block(e, t);
    // Variable k of point q is at [(q - 1) * stride + k - 1] from the returned pointer. No history
    // gives a null pointer and stride 0, so test the pointer before using it.
    stride = b.first >= 1 ? b.count : 0;
    return b.first >= 1 ? ptr(b.history) + (b.first - 1) : nullptr;
}

double* ip_history_block_mutable(std::int32_t e, std::int32_t t, std::int32_t& stride) {
    const HistoryBlock b = history_block(e, t);
    stride = b.first >= 1 ? b.count : 0;
    // Writes through this pointer change the stored history directly, with none of the checks of
    // ip_history_set.
    return b.first >= 1 ? ptr(b.history) + (b.first - 1) : nullptr;
}

void ip_history_set(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t k, double v) {
    const HistoryBlock b = history_block(e, t);
    const std::int64_t pos = history_position(b, q, k);
    if (pos != 0) at(b.history, pos) = v;
}

void ip_history_copy(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t first,
                     std::int32_t last, double* out) {
    // An empty range, or an element without history, leaves out as it was. first = 3 and last = 5
    // copy three values to out[0..2]; last must stay within the point's variable count.
    if (last < first) return;
    const HistoryBlock b = history_block(e, t);
    const std::int64_t pos = history_position(b, q, first);
    if (pos == 0) return;
    const double* h = ptr(b.history) + (pos - 1);
    for (std::int32_t k = 0; k <= last - first; ++k)
        out[k] = h[k];
}

void ip_history_add(std::int32_t e, std::int32_t t, std::int32_t q, double value,
                    std::int32_t kind) {
    if (!is_solid_type(t)) return;
    std::int32_t k = 0;
    if (kind == 0) {
        const std::int32_t d = special_index(e, t, material_type_table.damage);
        // A material without a damage variable takes no increment, even if an override index is
        // set. With d = 4 and o = 9 the value goes to variable 9; with o = 0 it goes to 4.
        if (d == 0) return;
        const std::int32_t o = special_index(e, t, material_type_table.damage_override);
        k = o != 0 ? o : d;
    } else if (kind == 1) {
        k = special_index(e, t, material_type_table.increment_1);
    } else if (kind == 2) {
        k = special_index(e, t, material_type_table.increment_2);
    }
    // A kind other than 0, 1 or 2 also ends here, since k is still 0.
    if (k == 0) return;
    ip_history_set(e, t, q, k, ip_history_get(e, t, q, k) + value);
}

double ip_damage(std::int32_t e, std::int32_t t, std::int32_t q) {
    if (!is_solid_type(t)) return 0.0;
    // Reads the damage index itself and does not look at damage_override, which ip_history_add
    // prefers.
    return history_at_index(e, t, q, special_index(e, t, material_type_table.damage));
}

double ip_crack_damage(std::int32_t e, std::int32_t t, std::int32_t q) {
    if (!is_solid_type(t)) return 0.0;
    return history_at_index(e, t, q, special_index(e, t, material_type_table.crack_damage));
}

double ip_damage_init(std::int32_t e, std::int32_t t, std::int32_t q) {
    if (!is_solid_type(t)) return 0.0;
    return history_at_index(e, t, q, special_index(e, t, material_type_table.initial_damage));
}

void ip_damage_init_set(std::int32_t e, std::int32_t t, std::int32_t q, double value) {
    if (!is_solid_type(t)) return;
    const std::int32_t k = special_index(e, t, material_type_table.initial_damage);
    // Ignored when the material type has no variable for it, so callers need not ask first.
    if (k != 0) ip_history_set(e, t, q, k, value);
}

double ip_plastic_strain(std::int32_t e, std::int32_t t, std::int32_t q) {
    if (!solid_or_shell(t)) return 0.0;
    // Tested first so that a material without plastic strain costs no fetch from the GPU.
    if (special_index(e, t, material_type_table.plastic_strain) == 0) return 0.0;
    if (gpu::gpu_element_state_flag == 1 && is_solid_type(t)) {
        // One value per point; the buffer has room for the largest point count.
        double values[67] = {};
        // Fetches the values of the whole element for a single point, so a loop over q repeats the
        // transfer. q runs from 1, hence the q - 1 below.
        gpu::gpu_get_element_value_(t, gpu::kGpuPointValue, e, values);
        return values[q - 1];
    }
    return ip_plastic_strain_cpu(e, t, q);
}

double ip_plastic_strain_cpu(std::int32_t e, std::int32_t t, std::int32_t q) {
    if (!solid_or_shell(t)) return 0.0;
    // Reads the history array whatever the GPU flag says; ip_plastic_strain falls back to it for
    // shells and when the flag is not 1.
    return history_at_index(e, t, q, special_index(e, t, material_type_table.plastic_strain));
}

void ip_plastic_strain_set(std::int32_t e, std::int32_t t, std::int32_t q, double value) {
    if (!solid_or_shell(t)) return;
    const std::int32_t k = special_index(e, t, material_type_table.plastic_strain);
    // Goes to the history array only; with the GPU flag at 1, ip_plastic_strain takes solid values
    // from the GPU instead.
    if (k != 0) ip_history_set(e, t, q, k, value);
}

double ip_dmgb(std::int32_t e, std::int32_t t, std::int32_t j) {
    if (!is_solid_type(t)) return 0.0;
    // The linear tetrahedron has one value per element and ignores j. Other solids have w per
    // element: with w = 4, value 2 of element 3 is entry 2 x 4 + 2 = 10.
    if (t == kTetLinear) return at(solid_family(t).dmgb, e);
    const std::int64_t w = element_dmgb_width(t);
    return at(solid_family(t).dmgb, (static_cast<std::int64_t>(e) - 1) * w + j);
}

void ip_dmgb_set(std::int32_t e, std::int32_t t, std::int32_t j, double value) {
    if (!is_solid_type(t)) return;
    // Must use the same layout as ip_dmgb, or a value would be read back from another place.
    if (t == kTetLinear) {
        at(solid_family(t).dmgb, e) = value;
        return;
    }
    const std::int64_t w = element_dmgb_width(t);
    at(solid_family(t).dmgb, (static_cast<std::int64_t>(e) - 1) * w + j) = value;
}

double ip_eos_data(std::int32_t e, std::int32_t t, std::int32_t q) {
    if (!is_solid_type(t)) return 0.0;
    const std::int64_t p = element_point_count(t);
    // Skips a first block with one value for each point of the type and reads the second. With 10
    // elements of 8 points, point 3 of element 2 is entry 80 + 8 + 3 = 91.
    const std::int64_t block = static_cast<std::int64_t>(element_count(t)) * p;
    return at(solid_family(t).eosdata, block + (static_cast<std::int64_t>(e) - 1) * p + q);
}

void ip_fields(std::int32_t e, std::int32_t t, std::int32_t q, double* values) {
    if (!is_solid_type(t) || field_total <= 0) return;
    // field_total is also the stride between points, so it must equal the number of fields the
    // array was laid out for.
    copy_out(solid_family(t).field, point_offset(e, t, q, field_total), field_total, values);
}

namespace {

// Rotation of point q: per point for solids, per element for shells (turned to the point's
// frame for quadrilaterals). False when the family keeps no rotations.
bool point_rotation(std::int32_t e, std::int32_t t, std::int32_t q, double* m) {
    if (is_solid_type(t)) {
        const NamedArray<Pool::r> a = solid_family(t).rmat;
        if (!allocated(a)) return false;
        copy_out(a, point_offset(e, t, q, 9), 9, m);
        return true;
    }
    const NamedArray<Pool::r> a = shell_family(t).rmat;
    if (!allocated(a)) return false;
    // Shells have nine values per element, so q plays no part in the offset.
    copy_out(a, (static_cast<std::int64_t>(e) - 1) * 9, 9, m);
    if (t == kShellQuad && shellq_local_to_global != nullptr) shellq_local_to_global(e, t, q, m);
    return true;
}

} // namespace

void ip_stress_global(std::int32_t e, std::int32_t t, std::int32_t q, double* s) {
    if (!solid_or_shell(t)) return;
    double m[9];
    // Without rotations s is left untouched, whereas ip_stress would fill it.
    if (!point_rotation(e, t, q, m)) return;
    double local[6];
    ip_stress(e, t, q, local);
    sym3_rotate(local, m, s, 0);
}

void ip_strain_global(std::int32_t e, std::int32_t t, std::int32_t q, double* s) {
    if (!solid_or_shell(t)) return;
    double m[9];
    if (!point_rotation(e, t, q, m)) return;
    double local[6];
    ip_strain(e, t, q, local);
    // The rotation rule holds for tensor components, so an engineering shear of 0.02 enters as
    // 0.01. It is not doubled again afterwards: the result holds tensor shear, unlike ip_strain.
    for (int k = 3; k < 6; ++k)
        local[k] *= 0.5; // engineering to tensor shear
    sym3_rotate(local, m, s, 0);
}

void ip_state_reset() {
    // The frame function has to be set again after a reset before quadrilateral shells are turned
    // to their points.
    shellq_local_to_global = nullptr;
}

} // namespace tervane
