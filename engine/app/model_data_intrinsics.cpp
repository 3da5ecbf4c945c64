/*
 * Answers the function intrinsics that read model state, such as node positions, contact forces,
 * part energies and sensor values. model_data_intrinsic picks a helper by the numeric code of the
 * query; the helper turns user ids into internal indices and reads a word of a shared record table
 * or calls a measure routine. Codes of a family are mostly consecutive, so a component or word
 * number is the code minus a constant. Before the model is complete, many helpers give 0, while
 * those for nodes, contacts and reactions can return false to leave the operand unresolved.
 */
#include "app/model_data_intrinsics.hpp"

#include "cfd/cfd_standins.hpp"
#include "connectors/joints.hpp"
#include "connectors/rigid_bodies.hpp"
#include "contact/contact.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/element_masses.hpp"
#include "functions/function_math.hpp"
#include "loads/bc_motion.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_measures.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/node_tables.hpp"
#include "model/part_boundaries.hpp"
#include "model/part_measures.hpp"
#include "model/part_reals.hpp"
#include "model/paths.hpp"
#include "optimize/specimen.hpp"
#include "output/output_sensors.hpp"
#include "output/output_sections.hpp"
#include "output/sensor_values.hpp"
#include "output/thickness_sensors.hpp"
#include "particles/sph_jet.hpp"
#include "particles/subdomain_queries.hpp"
#include "solver/nodal_update.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

constexpr std::int32_t kFunctionKeyword = 76;
constexpr std::int32_t kMsgInvalidNode = 16;
constexpr std::int32_t kMsgContactId = 69;
constexpr std::int32_t kMsgBcMotionId = 75;
constexpr std::int32_t kMsgRigidDisplacement = 106;
// Reported here for a section id that is not found.
constexpr std::int32_t kMsgInvalidEntity = 141;
constexpr std::int32_t kMsgSensorId = 209;
constexpr std::int32_t kMsgJointId = 210;
constexpr std::int32_t kMsgRigidRotation = 219;
constexpr std::int32_t kMsgPartInFunction = 273;
constexpr std::int32_t kMsgNodeInFunction = 274;
// Record width of both the plain and the thickness sensor table. The highest word read here is 97,
// for code 498.
constexpr std::int32_t kSensorRealWords = 100;

// A missing argument reads as 0, so callers can ask for optional trailing arguments without
// testing the count first.
double arg(const ModelDataQuery& q, std::int32_t i) {
    return i < q.count ? q.args[i] : 0.0;
}
// Ids and selectors arrive as reals like the other arguments; expr_nint makes them integers.
std::int32_t int_arg(const ModelDataQuery& q, std::int32_t i) {
    return expr_nint(arg(q, i));
}

// The messages stop the run; in a check run they do not, and the intrinsic then gives 0.
double function_error(const ModelDataQuery& q, std::int32_t number) {
    // Names the function that holds the bad operand, whereas id_error names the entity looked for
    // and plain_error names neither.
    msg_error_entity(kFunctionKeyword, 0, 0, 0, number, 1, q.function_id, 0, 0);
    return 0.0;
}
double plain_error(std::int32_t number) {
    msg_error(kFunctionKeyword, 0, 0, 0, number, 1);
    return 0.0;
}
double id_error(std::int32_t number, std::int32_t id) {
    msg_error_entity(kFunctionKeyword, 0, 0, 0, number, 1, id, 0, 0);
    return 0.0;
}

double magnitude(const double* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Word w (from 1) of record r (from 1) of a real array of `width` words per record.
double record_real(NamedArray<Pool::r> a, std::int32_t width, std::int32_t r, std::int32_t w) {
    // Both indices count from 1: width 3, record 2, word 1 gives position 3 * 1 + 1 = 4. The width
    // is widened first so that the product is formed in 64 bits.
    return at(a, std::int64_t{width} * (r - 1) + w);
}

// Codes 203 to 205 are position components, 206 to 208 velocity components and 209 the speed. A
// false return leaves y untouched and means that the operand cannot be resolved yet.
bool node_value(const ModelDataQuery& q, double& y) {
    const std::int32_t c = q.code, id = int_arg(q, 0);
    if (data_phase == 0) {
        const std::int32_t n = node_u2i(id, 0);
        if (n == 0) {
            y = function_error(q, kMsgNodeInFunction);
            return true;
        }
        double v[3];
        const NamedArray<Pool::r> a = c <= 205 ? ip_node_coord : ip_node_velo;
        for (int k = 0; k < 3; ++k)
            v[k] = record_real(a, 3, n, k + 1);
        // The remainder folds both component runs onto 0 to 2: 204 gives 1, and 207 gives 4 % 3 =
        // 1 as well.
        y = c == 209 ? magnitude(v) : v[(c - 203) % 3];
        return true;
    }
    // While the model is built only a parameter definition reads positions: from the node
    // commands read so far.
    if (c >= 206 || message_context.keyword != kSilentPosition) return false;
    double x[3];
    if (!node_record_coords(id, x)) {
        msg_error_entity(kParameterPosition, -1, -1, -1, kMsgInvalidNode, 1, id, 0, 1);
        y = 0.0;
        return true;
    }
    // Only 203 to 205 get here, since higher codes returned false above, so the index stays within
    // 0 to 2.
    y = x[c - 203];
    return true;
}

// Codes 210 to 212 give a component of the contact force and 213 its magnitude. An unknown id is
// an error only once cycle_counter has left -1.
bool contact_value(const ModelDataQuery& q, double& y) {
    double f[3];
    if (!contact_force_of(int_arg(q, 0), f)) {
        // A contact made later in the build: the operand stays.
        if (cycle_counter == -1) return false;
        y = plain_error(kMsgContactId);
        return true;
    }
    y = q.code == 213 ? magnitude(f) : f[q.code - 210];
    return true;
}

// Reads the output words of a prescribed motion: force components from word 7, torque components
// from word 31. Codes 231 to 233 and 440 to 442 pick a component, 234 and 488 the magnitude. Code
// 441, for example, reads word 32.
bool reaction_value(const ModelDataQuery& q, double& y) {
    const std::int32_t k = bc_motion_u2i(int_arg(q, 0));
    if (k == 0) {
        if (cycle_counter == -1) return false;
        y = plain_error(kMsgBcMotionId);
        return true;
    }
    const bool torque = q.code >= 440;
    const std::int32_t first = torque ? 31 : 7;
    double v[3];
    for (int c = 0; c < 3; ++c)
        v[c] = record_real(ip_presc_data, kPrescribedOutputWords, k, first + c);
    y = q.code == 234 || q.code == 488 ? magnitude(v) : v[q.code - (torque ? 440 : 231)];
    return true;
}

// Internal index of the part id of the first argument; 0 after message 273.
std::int32_t function_part(const ModelDataQuery& q) {
    const std::int32_t p = part_u2i(int_arg(q, 0), 0);
    if (p == 0) function_error(q, kMsgPartInFunction);
    return p;
}

// A word of the part's real record; 0 before the records exist.
double part_word(std::int32_t p, PartReal w) {
    return room(ip_part_rdata) >= std::int64_t{p} * kPartRealWords ? part_real(p, w) : 0.0;
}

// Adds one word over all parts. Parts whose records do not exist yet add 0, so the sum can be
// asked for during the build.
double part_sum(PartReal w) {
    double sum = 0.0;
    for (std::int32_t p = 1; p <= part_total; ++p)
        sum += part_word(p, w);
    return sum;
}

// The first switch answers codes that need no single valid part, and returns 0 for those whose
// data must wait for the built model. What remains needs a part, so function_part comes between
// the switches and reports an unknown id once for all of them.
double part_value(const ModelDataQuery& q) {
    switch (q.code) {
    case 248:
        return part_sum(PartReal::elastic_energy);
    case 249:
        return time_data[kParticleKinetic] + part_sum(PartReal::kinetic_physical) +
               part_sum(PartReal::kinetic_added);
    case 250:
        return part_sum(PartReal::internal_work);
    case 617:
        return face_data_flag == -1 ? 0.0 : part_record_value(int_arg(q, 0), int_arg(q, 1));
    case 618: {
        const std::int32_t p = face_data_flag == -1 ? 0 : part_u2i(int_arg(q, 0), 0);
        const std::int32_t k = int_arg(q, 1);
        // The component is tested before use, so a selector outside 1 to 3 gives 0 and never
        // reaches a neighbouring word of the record.
        return p == 0 || k < 1 || k > 3 ? 0.0 : part_word(p, PartReal::centre + (k - 1));
    }
    // The element state they read exists once the model is built.
    case 435:
        // The argument is an element set, not a part, so this must return before function_part
        // looks the id up.
        return data_phase != 0 ? 0.0 : element_set_max_damage(int_arg(q, 0));
    case 253:
        // Part id 0 gives 0 quietly here; further down it would be looked up as a part.
        if (int_arg(q, 0) == 0 || data_phase != 0) return 0.0;
        break;
    case 601:
    case 608:
    case 609:
    case 610:
        if (data_phase != 0) return 0.0;
        break;
    default:
        break;
    }
    const std::int32_t p = function_part(q);
    if (p == 0) return 0.0;
    switch (q.code) {
    case 221:
        return part_word(p, PartReal::internal_work);
    case 222:
        return part_word(p, PartReal::kinetic_physical) + part_word(p, PartReal::kinetic_added);
    case 223:
    case 224:
    case 225:
        return part_word(p, PartReal::velocity + (q.code - 223));
    case 433:
    case 434: {
        const bool physical = q.code == 433;
        // While the model is being built the masses come from the part record; afterwards
        // part_mass_sums supplies both, and the code picks one.
        if (data_phase != 0) return part_word(p, physical ? PartReal::mass : PartReal::added_mass);
        double mass = 0.0, added = 0.0;
        part_mass_sums(p, mass, added);
        return physical ? mass : added;
    }
    case 253:
        return part_max_effective_stress(p);
    case 601:
        return part_max_damage(p);
    default: { // 608..610
        const std::int32_t c = q.code - 608;
        // A part tied to a rigid body takes its spin from the body's record, any other part from
        // its own. Code 609 gives c = 1, the second component.
        if (const std::int32_t b = part_rigid_body(p); b > 0)
            return record_real(ip_rigid_rdata, kRigidRealWords, b, rigid_word::spin + c);
        return part_real(p, PartReal::spin + c);
    }
    }
}

// Codes 244 to 246 read displacement and 430 to 432 rotation, both from the rigid body of the
// part. A part without one is an error, with a separate message for each kind.
double rigid_motion_value(const ModelDataQuery& q) {
    if (data_phase != 0) return 0.0;
    const std::int32_t p = function_part(q);
    if (p == 0) return 0.0;
    const bool rotation = q.code >= 430;
    const std::int32_t b = part_rigid_body(p);
    if (b == 0) return plain_error(rotation ? kMsgRigidRotation : kMsgRigidDisplacement);
    const std::int32_t word = rotation ? rigid_word::rotation + (q.code - 430)
                                       : rigid_word::displacement + (q.code - 244);
    return record_real(ip_rigid_rdata, kRigidRealWords, b, word);
}

// Sensor real of a plain sensor intrinsic; 0 for a code that has none.
std::int32_t sensor_word(std::int32_t code) {
    // Maps codes 401 to 420 onto words 21 to 40. The later runs work alike: 436 to 438 give 41 to
    // 43, 461 and 462 give 47 and 48, and 492 to 498 give 91 to 97.
    if (code >= 401 && code <= 420) return code - 380;
    if (code >= 436 && code <= 438) return code - 395;
    if (code == 461 || code == 462) return code - 414;
    if (code >= 492 && code <= 498) return code - 401;
    if (code == 463) return 51;
    if (code == 489) return 11;
    return 0;
}

// Codes 256 and 491 are passed on in every phase; the others give 0 until data_phase is 0. Code
// 485 looks its id up among the thickness sensors, the rest among the plain ones.
double sensor_intrinsic(const ModelDataQuery& q) {
    const std::int32_t id = int_arg(q, 0);
    switch (q.code) {
    case 256:
        return sensor_value(id, 1);
    case 491:
        return sensor_element_value(sensor_u2i(id), int_arg(q, 1));
    case 485: {
        if (data_phase != 0) return 0.0;
        const std::int32_t s = sensor_thk_u2i(id);
        if (s == 0) return id_error(kMsgSensorId, id);
        return record_real(ip_sensor_thk_rdata, kSensorRealWords, s, 4);
    }
    default:
        break;
    }
    if (data_phase != 0) return 0.0;
    const std::int32_t s = sensor_u2i(id);
    if (s == 0) return id_error(kMsgSensorId, id);
    if (const std::int32_t w = sensor_word(q.code); w != 0)
        return record_real(ip_sensor_rdata, kSensorRealWords, s, w);
    // Codes without a word of their own are derived from the six stress components in words 41 to
    // 46.
    double stress[6];
    for (int k = 0; k < 6; ++k)
        stress[k] = record_real(ip_sensor_rdata, kSensorRealWords, s, 41 + k);
    return sensor_stress_measure(q.code, stress);
}

double joint_or_section_value(const ModelDataQuery& q) {
    if (data_phase != 0) return 0.0;
    const std::int32_t id = int_arg(q, 0);
    if (q.code >= 446 && q.code <= 453) {
        const std::int32_t s = section_u2i(id);
        if (s == 0) return id_error(kMsgInvalidEntity, id);
        // Codes 446 to 453 read words 11 to 18 of the section record.
        return record_real(ip_section_rdata, kSectionRealWords, s, q.code - 435);
    }
    const std::int32_t j = joint_u2i(id);
    if (j == 0) return plain_error(kMsgJointId);
    // The two joint runs join up without a gap: 421 to 429 read words 81 to 89, and 443 to 445
    // read words 90 to 92.
    const std::int32_t word = q.code <= 429 ? q.code - 340 : q.code - 353;
    return record_real(ip_joint_rdata, kJointWords, j, word);
}

// Largest or summed values over a part, with the second argument k passed on as selector. With k
// below 1 an unknown part gives 0 without a report.
double part_maximum(const ModelDataQuery& q) {
    if (face_data_flag == -1) return 0.0;
    const std::int32_t k = int_arg(q, 1);
    // The selector switches the report of an unknown part on.
    const std::int32_t p = part_u2i(int_arg(q, 0), k >= 1 ? kFunctionKeyword : 0);
    if (p == 0) return 0.0;
    switch (q.code) {
    case 486:
        return part_max_epsp(p, k);
    case 605:
        return part_max_damage_ip(p, k);
    case 613:
        return part_max_rate(p, k);
    case 487:
        return part_max_pressure(p, k);
    default: // 606
        return part_crr_sum(p, k, arg(q, 2));
    }
}

double shape_value(const ModelDataQuery& q) {
    switch (q.code) {
    case 242: {
        // With geometry skipped, no search is made and a very large distance is returned.
        if (q.skip_geometry != 0) return 1.0e20;
        const double point[3] = {q.context[152], q.context[153], q.context[154]};
        // The arguments are handed over only when at least three exist, because the search
        // receives a bare pointer without a count; otherwise it gets null.
        return surface_distance_search(point, q.count >= 3 ? q.args : nullptr);
    }
    case 616: {
        if (face_data_flag == -1) return 0.0;
        double point[3];
        path_position(int_arg(q, 0), arg(q, 1), 0, point);
        // Clamping keeps the index inside the array: a component of 0 reads the first coordinate,
        // 7 the third.
        return point[std::clamp(int_arg(q, 2), 1, 3) - 1];
    }
    case 607:
        return face_data_flag == -1
                   ? 0.0
                   : path_projection_value(int_arg(q, 0), arg(q, 1), int_arg(q, 2));
    default:
        break;
    }
    // "slabx" .. "slabz", "xmax_p", "vmax_p": a part and a direction.
    if (data_phase != 0) return 0.0;
    const std::int32_t p = function_part(q);
    if (p == 0) return 0.0;
    const double d[3] = {arg(q, 1), arg(q, 2), arg(q, 3)};
    if (q.code == 484 || q.code == 604) return part_max_projection(p, d, q.code == 604);
    // Codes 481 to 483 become 0 to 2. Direction components left out of the call are 0.
    return part_slab_position(p, d, q.code - 481);
}

// The specimen table at t; 0 while the commands are read and in a model without a specimen.
double specimen_value(double t) {
    if (data_phase == 1 || !specimen_present()) return 0.0;
    return specimen_table_value(t);
}

// History variable k of the point the context names (elements 101 to 103).
double point_history(const ModelDataQuery& q) {
    const std::int32_t e = expr_nint(q.context[101]), t = expr_nint(q.context[102]);
    const std::int32_t p = expr_nint(q.context[103]), k = int_arg(q, 0);
    // The type is tested first, so element_count and element_point_count are asked only about
    // solid or shell types. An element or point out of range gives 0.
    const bool known = (is_solid_type(t) || is_shell_family(t)) && e >= 1 &&
                       e <= element_count(t) && p >= 1 && p <= element_point_count(t);
    return known ? ip_history_get(e, t, p, k) : 0.0;
}

} // namespace

// Derives one scalar from six stress components: 455 the pressure, 457 mean over effective stress,
// 458 and 459 two scalings of the angle of the third deviatoric invariant. Other codes give 0. The
// formulas are symmetric in the principal values, so their order does not matter.
double sensor_stress_measure(std::int32_t code, const double* s) {
    const double m = (s[0] + s[1] + s[2]) / 3.0;
    if (code == 455) return -m;
    double lambda[3];
    sym3_principal_values(s, lambda);
    const double d[3] = {lambda[0] - m, lambda[1] - m, lambda[2] - m};
    if (code == 457) {
        const double effective = std::sqrt(1.5 * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        // Uniaxial tension of 300 has m = 100 and d = 200, -100, -100, so the effective stress is
        // 300 and the result 1/3. The floor prevents division by zero in a purely hydrostatic
        // state.
        return m / std::max(effective, 1.0e-10);
    }
    if (code != 458 && code != 459) return 0.0;
    const double J2 = (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / 2.0;
    // Round-off takes the ratio past +-1 for uniaxial states, where arccos has no value.
    const double ratio = std::clamp(
        2.598076211353316 * d[0] * d[1] * d[2] / std::max(std::pow(J2, 1.5), 1.0e-10), -1.0, 1.0);
    const double theta = std::acos(ratio);
    // The factors are 60/pi and 2/pi. Uniaxial tension has theta = 0 and gives 30 or 1, uniaxial
    // compression has theta = pi and gives -30 or -1, and a zero deviator has theta = pi/2 and
    // gives about 0.
    return code == 458 ? 30.0 - 19.098593171027442 * theta : 1.0 - 0.6366197723675814 * theta;
}

// Returns false only from the three groups tested first, and then y keeps its old value. Every
// other code returns true, and one that no branch knows yields 0.
bool model_data_intrinsic(const ModelDataQuery& q, double& y) {
    const std::int32_t c = q.code;
    if (c >= 203 && c <= 209) return node_value(q, y);
    if (c >= 210 && c <= 213) return contact_value(q, y);
    if ((c >= 231 && c <= 234) || (c >= 440 && c <= 442) || c == 488) return reaction_value(q, y);
    // Set only after those groups, so that their false return does not overwrite the caller's
    // value.
    y = 0.0;
    switch (c) {
    case 221:
    case 222:
    case 223:
    case 224:
    case 225:
    case 248:
    case 249:
    case 250:
    case 253:
    case 433:
    case 434:
    case 435:
    case 601:
    case 608:
    case 609:
    case 610:
    case 617:
    case 618:
        y = part_value(q);
        break;
    case 244:
    case 245:
    case 246:
    case 430:
    case 431:
    case 432:
        y = rigid_motion_value(q);
        break;
    case 486:
    case 487:
    case 605:
    case 606:
    case 613:
        y = part_maximum(q);
        break;
    case 242:
    case 481:
    case 482:
    case 483:
    case 484:
    case 604:
    case 607:
    case 616:
        y = shape_value(q);
        break;
    case 603:
        y = cfd_max_velocity();
        break;
    case 614:
        y = cfd_flux_work();
        break;
    case 615:
        y = data_phase != 0 ? 0.0 : sph_jet_value(int_arg(q, 0), arg(q, 1));
        break;
    case 602:
        // "sph_jet"(sub-domain id, option, d): the jet of that sub-domain only.
        y = data_phase != 0 ? 0.0 : sph_jet_of(int_arg(q, 0), int_arg(q, 1), arg(q, 2));
        break;
    case 490:
        y = data_phase != 0 ? 0.0 : pdomain_vmax_dp(int_arg(q, 0), int_arg(q, 1));
        break;
    case 439:
        // The time is the second argument; the first is not read.
        y = specimen_value(arg(q, 1));
        break;
    case 456:
        y = point_history(q);
        break;
    case 251:
        y = acceleration_max;
        break;
    case 454:
        y = function_node_operand(int_arg(q, 0), arg(q, 1), arg(q, 2), arg(q, 3));
        break;
    default:
        // Codes with a case of their own, such as 454, 456 and 490, never get here, which is why
        // the ranges leave them out.
        if ((c >= 401 && c <= 420) || (c >= 436 && c <= 438) || c == 256 || c == 455 ||
            (c >= 457 && c <= 463) || c == 485 || c == 489 || (c >= 491 && c <= 498))
            y = sensor_intrinsic(q);
        else if ((c >= 421 && c <= 429) || (c >= 443 && c <= 453))
            y = joint_or_section_value(q);
        break;
    }
    return true;
}

} // namespace tervane
