// Heat across penalty contacts and across *MERGE node-to-face ties, once per cycle with the
// mechanical step, after the contact task has joined.
//
// Both passes gather face temperature increments in ip_scratch_2 and the share of each face's
// area that exchanged heat in ip_face_shield (read by the surface loads of the next thermal
// step), then spread each face's increment over the points next to it.
#include "thermal/thermal.hpp"
#include "thermal/thermal_shared.hpp"

#include "connectors/merge_failure.hpp"
#include "contact/contact.hpp"
#include "core/attn_log.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/timers.hpp"
#include "fracture/order_constraints.hpp"
#include "functions/function_eval.hpp"
#include "materials/material_blocks.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tervane {

using namespace thermal_shared;

namespace {

constexpr std::int32_t kSlotConductivity = 73;
constexpr std::int32_t kSlotHeatCapacityCurve = 78;
constexpr std::int32_t kSlotConductivityCurve = 79;
constexpr std::int32_t kHeatWord = 35; // heat moved through a contact, real word
constexpr double kNoCapacity = 1.0e50;
constexpr std::int32_t kSlots = 100; // faces per side of one tie

// The element behind a face and the points next to it; count 0 when the element carries no
// temperature.
struct FacePoints {
    std::int32_t e = 0, t = 0, h = 0, count = 0;
    std::int32_t points[kFaceNodesMax] = {};
};

std::int32_t local_face(std::int32_t e, std::int32_t t, std::int32_t f) {
    std::int32_t faces[6], count = 0;
    element_faces(e, t, faces, count);
    for (std::int32_t j = 0; j < count; ++j)
        if (faces[j] == f) return j + 1;
    return 0;
}

void element_points(std::int32_t e, std::int32_t t, std::int32_t f, FacePoints& fp) {
    fp.e = e;
    fp.t = t;
    fp.count = 0;
    fp.h = is_solid_type(t) && e > 0 ? temperature_index(e, t) : 0;
    if (fp.h == 0) return;
    face_integration_points(t, local_face(e, t, f), fp.points, fp.count);
}

// Behind face f: the first owner, the second when the face is flipped.
void face_thermal_points(std::int32_t f, FacePoints& fp) {
    const std::int32_t first = at(ip_face_2, f);
    const std::int32_t end = at(ip_face_2, static_cast<std::int64_t>(f) + 1);
    const std::int64_t j = at(ip_face_ext, f) == -1 && end - first >= 2 ? first + 1 : first;
    element_points(at(ip_face_3, 2 * j - 1), at(ip_face_3, 2 * j), f, fp);
}

struct Material {
    double rho = 0.0, c = 0.0, k = 0.0;
    std::int32_t c_curve = 0, k_curve = 0;
};

Material material_of(std::int32_t e, std::int32_t t) {
    const double* P = element_block(e, t);
    Material m;
    m.rho = P[mat_slot::kDensity - 1];
    m.c = P[mat_slot::kHeatCapacity - 1];
    m.k = P[kSlotConductivity - 1];
    m.c_curve = static_cast<std::int32_t>(std::lround(P[kSlotHeatCapacityCurve - 1]));
    m.k_curve = static_cast<std::int32_t>(std::lround(P[kSlotConductivityCurve - 1]));
    return m;
}

double capacity(const Material& m, double V, double T) {
    return V * m.rho * (m.c_curve != 0 ? curve_value(m.c_curve, T) : m.c);
}

// Heat moved in one step between two lumped capacities through conductance G: at most half of
// what would bring them to their common temperature.
double exchanged_r(double Ta, double Tb, double G, double rCa, double Cb) {
    const double x = G * (rCa + 1.0 / Cb);
    if (x == 0.0 || !(x < 1.0e300)) return 0.0;
    // From x = 0.7 on, 1 - exp(-x) exceeds 0.5 by far: the cap holds without the exponential.
    return std::abs(Ta - Tb) * G * (x > 0.7 ? 0.5 : std::min(1.0 - std::exp(-x), 0.5)) / x;
}

double exchanged(double Ta, double Tb, double G, double Ca, double Cb) {
    return exchanged_r(Ta, Tb, G, 1.0 / Ca, Cb);
}

// The face behind a contact segment as the gather and the spreading see it. What holds for the
// run (the points next to the face, the material, the part, and where the points' temperatures
// and volumes lie in the family arrays) is looked up once and kept from call to call for the
// owner it was made for; capacities and the mean temperature are formed anew in each call that
// meets the face (volumes and temperatures change between cycles, not within the gather).
// Records lie side by side in the order the faces were first met and carry the face's
// increment and share while the call gathers.
struct FaceHeat {
    std::int32_t face = 0, e = 0, t = 0;
    std::int32_t stamp = 0; // call that last met the face
    std::int32_t count = 0, part = 0;
    bool ok = false;    // the owner carries a temperature next to the face
    bool block = false; // and has a history block
    Material m;
    std::uint32_t first = 0, room = 0; // its points in heat_points
    double C = 0.0, T = 0.0, dT = 0.0, share = 0.0, area = 0.0;
};
// A point next to a face: pool positions (from 0) of its temperature and volume, and the
// call's volume and capacity (a zero capacity as 1e50).
struct PointHeat {
    std::int64_t temperature = 0, volume = 0;
    double V = 0.0, C = 0.0;
};

std::vector<std::int32_t> face_record; // per face its record (from 1), 0 before it is met
std::vector<FaceHeat> face_heat;
std::vector<PointHeat> heat_points;
std::vector<std::int32_t> touched, touched_before, touched_sorted; // records met, each once
std::vector<std::int32_t> device_targets; // per point its target triangle (device contact)
std::int32_t heat_call = 0;
std::int32_t heat_faces = -1; // face count the records were made for
// Faces whose share the last contact pass wrote; the rest of ip_face_shield is 0 but for the
// faces the last tie pass wrote, unless shares_all is set (start of a run, a changed face
// count).
bool shares_all = true;
// Faces the last tie pass wrote (increment and share), each once in the order first met, the
// same sorted, and per face the pass that last met it. tie_nf: the face count they are for, -1
// when nothing is known of the scratch and the shares (start of a run).
std::vector<std::int32_t> tie_faces, tie_faces_before, tie_faces_sorted, tie_stamp;
std::int32_t tie_call = 0;
std::int32_t tie_nf = -1;
double* history_base[kSolidFamilyCount + 1] = {};
const double* volume_base[kSolidFamilyCount + 1] = {};

void face_heat_forget() {
    face_record.clear();
    face_heat.clear();
    heat_points.clear();
    touched.clear();
    touched_before.clear();
    touched_sorted.clear();
    heat_call = 0;
    heat_faces = -1;
}

// The lookups of face f behind owner (e, t).
void face_heat_form(FaceHeat& h, std::int32_t f, std::int32_t e, std::int32_t t) {
    FacePoints fp;
    element_points(e, t, f, fp);
    h.face = f;
    h.e = e;
    h.t = t;
    h.ok = fp.h != 0 && fp.count != 0;
    h.block = false;
    h.count = h.ok ? fp.count : 0;
    if (!h.ok) return;
    h.m = material_of(e, t);
    h.part = element_part(e, t);
    std::int32_t stride = 0;
    const double* block = ip_history_block_mutable(e, t, stride);
    h.block = block != nullptr;
    if (h.room < static_cast<std::uint32_t>(fp.count)) {
        h.first = static_cast<std::uint32_t>(heat_points.size());
        h.room = static_cast<std::uint32_t>(fp.count);
        heat_points.resize(heat_points.size() + h.room);
    }
    const std::int64_t at_block = h.block ? block - ptr(solid_family(t).history) : 0;
    const std::int64_t points = element_point_count(t);
    for (std::int32_t k = 0; k < fp.count; ++k) {
        PointHeat& p = heat_points[h.first + static_cast<std::uint32_t>(k)];
        p.temperature = at_block + std::int64_t{fp.points[k] - 1} * stride + fp.h - 1;
        p.volume = (std::int64_t{e} - 1) * points + fp.points[k] - 1;
    }
}

// Capacity sum and capacity-weighted temperature of the face's points (a zero capacity counts
// as 1e50), from the call's temperatures and volumes.
void face_heat_sums(FaceHeat& h) {
    h.C = 0.0;
    h.T = 0.0;
    if (!h.ok || !h.block) return;
    const double* T = history_base[h.t];
    const double* V = volume_base[h.t];
    PointHeat* p = heat_points.data() + h.first;
    double CT = 0.0;
    for (std::int32_t k = 0; k < h.count; ++k) {
        const double Tk = T[p[k].temperature];
        const double Vk = V[p[k].volume];
        double Ck = capacity(h.m, Vk, Tk);
        if (Ck == 0.0) Ck = kNoCapacity;
        p[k].V = Vk;
        p[k].C = Ck;
        h.C += Ck;
        CT += Ck * Tk;
    }
    h.T = h.C != 0.0 ? CT / h.C : 0.0;
}

// The record of face f for owner (e, t), formed when the call first meets it or meets it
// behind another owner; the increment and share start from 0 at the first meeting.
std::int32_t face_heat_of(std::int32_t f, std::int32_t e, std::int32_t t, const double* area) {
    std::int32_t& r = face_record[static_cast<std::size_t>(f - 1)];
    if (r == 0) {
        face_heat.emplace_back();
        r = static_cast<std::int32_t>(face_heat.size());
        face_heat_form(face_heat.back(), f, e, t);
        face_heat.back().stamp = heat_call - 1;
    }
    FaceHeat& h = face_heat[static_cast<std::size_t>(r - 1)];
    const bool same = h.e == e && h.t == t;
    if (h.stamp != heat_call) {
        h.stamp = heat_call;
        h.dT = 0.0;
        h.share = 0.0;
        h.area = area[f - 1];
        touched.push_back(r);
        if (!same) face_heat_form(h, f, e, t);
        face_heat_sums(h);
    } else if (!same) {
        face_heat_form(h, f, e, t);
        face_heat_sums(h);
    }
    return r;
}

// Starts a call's gather over nf faces: the family arrays as they lie now, a fresh stamp.
void face_heat_begin(std::int32_t nf) {
    if (heat_faces != nf) {
        face_heat_forget();
        face_record.assign(static_cast<std::size_t>(nf), 0);
        heat_faces = nf;
    }
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        history_base[t] = ptr(solid_family(t).history);
        volume_base[t] = ptr(solid_family(t).volume);
    }
    if (++heat_call == std::numeric_limits<std::int32_t>::max()) {
        for (FaceHeat& h : face_heat)
            h.stamp = 0;
        heat_call = 1;
    }
    touched.clear();
}

// Spreads each face's increment over the points next to it. Heating raises colder points
// more, cooling takes more from hotter ones, and the points take Ctot * D in all; an increment
// beyond the spread of the points' temperatures is given to all points alike. Only faces the
// gather met carry an increment; they are taken in face order, as a walk over all faces would.
void contact_increments_apply() {
    double* part_rdata = ptr(ip_part_rdata);
    // The faces met mostly repeat from cycle to cycle in the same order: sort only when not.
    if (touched != touched_before) {
        touched_before = touched;
        touched_sorted = touched;
        std::sort(touched_sorted.begin(), touched_sorted.end(), [](std::int32_t a, std::int32_t b) {
            return face_heat[static_cast<std::size_t>(a - 1)].face <
                   face_heat[static_cast<std::size_t>(b - 1)].face;
        });
    }
    const std::int32_t* face_first = ptr(ip_face_2);
    const std::int32_t* face_ext = ptr(ip_face_ext);
    const std::int32_t* owners = ptr(ip_face_3);
    FacePoints own;
    for (const std::int32_t r : touched_sorted) {
        const FaceHeat& h = face_heat[static_cast<std::size_t>(r - 1)];
        const double D = h.dT;
        if (D == 0.0) continue;
        const std::int32_t f = h.face;
        // Behind face f: the first owner, the second when the face is flipped.
        const std::int32_t first = face_first[f - 1];
        const std::int32_t end = face_first[f];
        const std::int64_t j = face_ext[f - 1] == -1 && end - first >= 2 ? first + 1 : first;
        const std::int32_t e = owners[2 * j - 2], t = owners[2 * j - 1];
        // The volumes the gather read hold; the temperatures are read again, as a face
        // spread before this one may share points with it.
        const bool own_heat = h.e == e && h.t == t && h.ok;
        double Ck[kFaceNodesMax], Tk[kFaceNodesMax], Vk[kFaceNodesMax];
        double* T_at[kFaceNodesMax];
        Material m = h.m;
        std::int32_t count = 0, part = 0;
        if (own_heat) {
            if (!h.block) continue;
            double* T = history_base[t];
            const PointHeat* p = heat_points.data() + h.first;
            count = h.count;
            part = h.part;
            for (std::int32_t k = 0; k < count; ++k) {
                T_at[k] = T + p[k].temperature;
                Tk[k] = *T_at[k];
                Vk[k] = p[k].V;
                Ck[k] = m.c_curve != 0 ? capacity(m, Vk[k], Tk[k]) : p[k].C;
            }
        } else {
            // The owner the gather met is not the face's own: look it up.
            element_points(e, t, f, own);
            if (own.h == 0 || own.count == 0) continue;
            m = material_of(own.e, own.t);
            std::int32_t stride = 0;
            double* block = ip_history_block_mutable(own.e, own.t, stride);
            if (block == nullptr) continue;
            count = own.count;
            part = element_part(own.e, own.t);
            for (std::int32_t k = 0; k < count; ++k) {
                T_at[k] = block + std::int64_t{own.points[k] - 1} * stride + own.h - 1;
                Tk[k] = *T_at[k];
                Vk[k] = ip_volume(own.e, own.t, own.points[k]);
                Ck[k] = capacity(m, Vk[k], Tk[k]);
            }
        }
        double Tmin = 1.0e20, Tmax = -1.0e20, Ctot = 0.0, S = 0.0;
        for (std::int32_t k = 0; k < count; ++k) {
            if (Ck[k] == 0.0) Ck[k] = kNoCapacity;
            Tmin = std::min(Tmin, Tk[k]);
            Tmax = std::max(Tmax, Tk[k]);
            Ctot += Ck[k];
            S += Ck[k] * Tk[k];
        }
        const double range = Tmax - Tmin;
        const double spread = std::abs(D) <= range ? D : std::copysign(range, D);
        const double uniform = D - spread;
        const double H = spread * Ctot;
        double& energy = part_reals(part_rdata, part)[PartReal::thermal_energy];
        const double Tstar = D > 0.0 ? Tmax + 1.0e-5 : Tmin - 1.0e-5;
        const double denominator = D > 0.0 ? Ctot * Tstar - S : S - Ctot * Tstar;
        for (std::int32_t k = 0; k < count; ++k) {
            const double share = D > 0.0 ? Tstar - Tk[k] : Tk[k] - Tstar;
            const double T = Tk[k] + uniform + share * H / denominator;
            *T_at[k] = T;
            // The heat the point took, at its capacity after the change.
            const double C = m.c_curve != 0 ? capacity(m, Vk[k], T) : Ck[k];
            energy += (C == kNoCapacity ? 0.0 : C) * D;
        }
    }
}

} // namespace

bool contact_heat_exchange() {
    const std::int32_t contacts = contact_count;
    if (contacts <= 0 || room(ip_csup_idat) < std::int64_t{kContactRecordWords} * contacts)
        return false;
    const std::int32_t* idat = ptr(ip_csup_idat);
    bool thermal = false;
    for (std::int32_t c = 1; c <= contacts && !thermal; ++c)
        thermal = idat[std::int64_t{kContactRecordWords} * (c - 1) +
                       contact_word::thermal_function - 1] != 0;
    if (!thermal) return false;
    const std::int32_t segments = contact_triangle_count;
    const std::int32_t nf = face_total;
    double* dT = ptr(ip_scratch_2);
    double* share = ptr(ip_face_shield);
    // Every share starts from 0: outside the faces the last pass wrote, the shares are 0
    // already unless something else wrote them. The increments are zeroed face by face as the
    // gather meets them: it reads and spreads no other.
    if (shares_all || heat_faces != nf) {
        std::fill_n(share, nf, 0.0);
        shares_all = false;
    } else {
        for (const std::int32_t r : touched)
            share[face_heat[static_cast<std::size_t>(r - 1)].face - 1] = 0.0;
        if (tie_nf == nf)
            for (const std::int32_t f : tie_faces)
                share[f - 1] = 0.0;
    }
    if (segments <= 0 || room(ip_csup_ptr_pene) <= segments) {
        touched.clear();
        return true;
    }
    face_heat_begin(nf);
    double* rdat = ptr(ip_csup_rdat);
    const std::int32_t* first_point = ptr(ip_csup_ptr_pene);
    const std::int32_t* masters = ptr(ip_csup_master);
    // On the device contact path a point's master entry is the slot of its target in the
    // candidate table; the triangle the forces were taken against is kept beside it. The pass
    // reads those triangles, in a copy that grows only.
    if (gpu_phase_switches[kGpuContact] > 0) {
        const std::int64_t n = std::min(room(ip_csup_master), room(ip_csup_mtri));
        const std::int32_t* target = ptr(ip_csup_mtri);
        device_targets.resize(static_cast<std::size_t>(room(ip_csup_master)));
        std::fill(device_targets.begin() + n, device_targets.end(), 0);
        for (std::int64_t q = 0; q < n; ++q)
            device_targets[static_cast<std::size_t>(q)] = masters[q] != 0 ? target[q] : 0;
        masters = device_targets.data();
    }
    const float* pene = ptr(ip_csup_pene);
    const float* seg_area = ptr(ip_csup_area);
    const std::int32_t* seg_face = ptr(ip_csup_face);
    const std::int32_t* seg_owner = ptr(ip_csup_element);
    const std::int32_t* seg_part = ptr(ip_csup_part);
    const std::int32_t* p2p = ptr(ip_csup_p2p_cid);
    const float* pstiff = ptr(ip_csup_pstiff);
    const double* face_area = ptr(ip_face_area);
    const double t_now = time_data[kCurrentTime], dt = time_data[kTimeStep];
    auto& ctx = eval_context;
    // Neighbouring sample points mostly touch through the same contact at the same pressure:
    // the stiffness and the coefficient are kept while their inputs repeat (none changes
    // within the gather, so the results are the same).
    std::int32_t cached_c = 0, cached_ps = 0, cached_pg = 0;
    double K = 0.0, cached_pressure = 0.0, h = 0.0;
    bool have_h = false;
    // Most segments have no point in contact: the points are scanned for the next one with a
    // master four at a time, across segments, and the segments before it are passed over.
    const std::int32_t points_end = first_point[segments];
    std::int32_t scanned = 0, next_touching = 0; // no master from scanned to next_touching
    for (std::int32_t s = 1; s <= segments; ++s) {
        const std::int32_t p0 = first_point[s - 1], p1 = first_point[s];
        const std::int32_t n = p1 - p0;
        if (n <= 0) continue;
        if (p0 < scanned || p0 > next_touching) {
            std::int32_t p = p0;
            for (; p + 4 <= points_end; p += 4) {
                std::uint64_t lo = 0, hi = 0;
                std::memcpy(&lo, masters + (p - 1), sizeof lo);
                std::memcpy(&hi, masters + (p + 1), sizeof hi);
                if ((lo | hi) != 0) break;
            }
            while (p < points_end && masters[p - 1] == 0)
                ++p;
            scanned = p0;
            next_touching = p;
        }
        if (next_touching >= p1) continue;
        double sum_pene = 0.0;
        for (std::int32_t p = p0; p < p1; ++p)
            sum_pene += pene[p - 1];
        const std::int32_t fs = seg_face[s - 1], ps = seg_part[s - 1];
        const std::int32_t rs =
            face_heat_of(fs, seg_owner[2 * (s - 1)], seg_owner[2 * (s - 1) + 1], face_area);
        FaceHeat* heat = face_heat.data();
        if (!heat[rs - 1].ok) continue;
        const double Cs = heat[rs - 1].C, Ts = heat[rs - 1].T;
        const double a = seg_area[s - 1] / n;
        const double slave_part = a / heat[rs - 1].area;
        const double slave_share = std::min(slave_part, 1.0);
        const double rCs = 1.0 / (Cs * slave_share);
        const std::int32_t* p2p_row = p2p + std::int64_t{part_total} * (ps - 1);
        // The master face met last and what its points took: neighbouring points mostly
        // touch the same face at the same conductance, and then move the same heat (same
        // inputs, same operations).
        std::int32_t last_fg = 0, last_me = 0, last_mt = 0, rm = 0;
        bool master_ok = false;
        double Cm = 0.0, Tm = 0.0, master_part = 0.0, master_share = 0.0;
        double last_G = 0.0, Q = 0.0, dTs = 0.0, dTm = 0.0;
        bool have_Q = false;
        // The pressure, kept while the stiffness holds.
        double pressure = 0.0, pressure_K = 0.0;
        bool have_pressure = false;
        // A point touching the master segment of the point before it has all its inputs,
        // and so its heat, from that one; it is skipped when that one was.
        std::int32_t last_g = 0;
        double* last_cr = nullptr;
        for (std::int32_t p = p0; p < p1; ++p) {
            const std::int32_t g = masters[p - 1];
            if (g <= 0 || g > segments) continue;
            if (g == last_g) {
                if (last_cr != nullptr) {
                    last_cr[kHeatWord - 1] += Q;
                    heat[rs - 1].dT += dTs;
                    heat[rs - 1].share += slave_part;
                    heat[rm - 1].dT -= dTm;
                    heat[rm - 1].share += master_part;
                }
                continue;
            }
            last_g = g;
            last_cr = nullptr;
            const std::int32_t fg = seg_face[g - 1], pg = seg_part[g - 1];
            const std::int32_t me = seg_owner[2 * (g - 1)], mt = seg_owner[2 * (g - 1) + 1];
            if (fg != last_fg || me != last_me || mt != last_mt) {
                rm = face_heat_of(fg, me, mt, face_area);
                heat = face_heat.data();
                const FaceHeat& master = heat[rm - 1];
                last_fg = fg;
                last_me = me;
                last_mt = mt;
                master_ok = master.ok;
                Cm = master.C;
                Tm = master.T;
                // The cap on one sample point's heat is taken against the capacity behind
                // its own share of each face: the points of a face together then move it at
                // most half-way to the common temperature, however many of them touch.
                master_part = a / master.area;
                master_share = std::min(master_part, 1.0);
                have_Q = false;
            }
            if (!master_ok) continue;
            const std::int32_t c = std::abs(p2p_row[pg - 1]);
            if (c == 0 || c > contacts) continue;
            const std::int32_t* ci = idat + std::int64_t{kContactRecordWords} * (c - 1);
            double* cr = rdat + std::int64_t{kContactRecordWords} * (c - 1);
            const std::int32_t thermal_function = ci[contact_word::thermal_function - 1];
            if (thermal_function == 0) continue;
            if (c != cached_c || ps != cached_ps || pg != cached_pg) {
                cached_c = c;
                cached_ps = ps;
                cached_pg = pg;
                have_h = false;
                const std::int32_t stiffness_function = ci[contact_word::stiffness_function - 1];
                K = stiffness_function != 0 ? curve_value(stiffness_function, t_now)
                                            : cr[contact_word::stiffness - 1];
                if (K == 0.0) K = std::min(pstiff[ps - 1], pstiff[pg - 1]);
            }
            if (!have_pressure || !(K == pressure_K)) {
                pressure = K * sum_pene / n;
                pressure_K = K;
                have_pressure = true;
            }
            if (!have_h || pressure != cached_pressure) {
                ctx[kContextPressure] = pressure;
                h = curve_value_fresh(thermal_function, pressure);
                cached_pressure = pressure;
                have_h = true;
            }
            if (h == 0.0) continue;
            const double G = 0.5 * h * a * dt;
            if (!have_Q || !(G == last_G)) {
                Q = exchanged_r(Ts, Tm, G, rCs, Cm * master_share);
                const double q = Tm > Ts ? Q : -Q;
                dTs = q / Cs;
                dTm = q / Cm;
                last_G = G;
                have_Q = true;
            }
            last_cr = cr;
            cr[kHeatWord - 1] += Q;
            heat[rs - 1].dT += dTs;
            heat[rs - 1].share += slave_part;
            heat[rm - 1].dT -= dTm;
            heat[rm - 1].share += master_part;
        }
    }
    // The scratch and the shares as a walk over the faces would leave them.
    for (const std::int32_t r : touched) {
        const FaceHeat& fh = face_heat[static_cast<std::size_t>(r - 1)];
        dT[fh.face - 1] = fh.dT;
        share[fh.face - 1] = fh.share;
    }
    contact_increments_apply();
    return true;
}

namespace {

// One face of a tie side: its weight, capacity sums and mean temperature.
struct Slot {
    std::int32_t face = 0;
    double w = 0.0, C = 0.0, CT = 0.0, T = 0.0;
};

struct TieTables {
    Slot master[kSlots], node[kSlots];
    std::int32_t masters = 0, nodes = 0;
    bool overflow = false;
};

bool slot_add(Slot* slots, std::int32_t& count, std::int32_t f, double w, bool& overflow) {
    if (count >= kSlots) {
        overflow = true;
        return false;
    }
    slots[count++] = Slot{f, w};
    return true;
}

double face_dot(const double* nrm, std::int32_t a, std::int32_t b) {
    const double* x = nrm + 3 * std::int64_t{a - 1};
    const double* y = nrm + 3 * std::int64_t{b - 1};
    return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
}

bool face_failed(std::int32_t f) {
    const std::int32_t j = at(ip_face_2, f);
    return element_fail(at(ip_face_3, 2 * std::int64_t{j} - 1),
                        at(ip_face_3, 2 * std::int64_t{j})) == 1;
}

// Capacity, capacity times temperature and volume of a face's points, and the smallest
// conductivity there (the curve's at each point, or the constant one).
void slot_sums(std::int32_t f, Slot& s, double& V, double& k_min) {
    FacePoints fp;
    face_thermal_points(f, fp);
    s.C = s.CT = 0.0;
    V = 0.0;
    if (fp.h == 0) return;
    const Material m = material_of(fp.e, fp.t);
    if (m.k_curve == 0) k_min = std::min(k_min, m.k);
    for (std::int32_t k = 0; k < fp.count; ++k) {
        const double Tk = ip_history_get(fp.e, fp.t, fp.points[k], fp.h);
        const double Vk = ip_volume(fp.e, fp.t, fp.points[k]);
        const double Ck = capacity(m, Vk, Tk);
        s.C += Ck;
        s.CT += Ck * Tk;
        V += Vk;
        if (m.k_curve != 0) k_min = std::min(k_min, curve_value(m.k_curve, Tk));
    }
    if (s.C != 0.0) s.T = s.CT / s.C;
}

std::int32_t overflow_notes = 0;

// Clears what the passes before left in the increments (and, without this cycle's contact
// shares, in the shares) and starts a fresh list of the faces this pass writes. The shared
// scratch holds other passes' values elsewhere: the pass zeroes a face's increment when it
// first writes it, and reads no other.
void tie_pass_begin(std::int32_t nf, double* dT, double* share, bool keep_shares) {
    if (tie_nf != nf) {
        std::fill_n(dT, nf, 0.0);
        if (!keep_shares) {
            std::fill_n(share, nf, 0.0);
            shares_all = false;
        }
        tie_stamp.assign(static_cast<std::size_t>(nf), 0);
        tie_faces.clear();
        tie_faces_before.clear();
        tie_call = 0;
        tie_nf = nf;
    }
    for (const std::int32_t f : tie_faces) {
        dT[f - 1] = 0.0;
        if (!keep_shares) share[f - 1] = 0.0;
    }
    if (heat_faces == nf)
        for (const std::int32_t r : touched) {
            const std::int32_t f = face_heat[static_cast<std::size_t>(r - 1)].face;
            dT[f - 1] = 0.0;
            if (!keep_shares) share[f - 1] = 0.0;
        }
    // Shares of unknown faces (a changed face count before the contact pass ran again).
    if (!keep_shares && shares_all) {
        std::fill_n(share, nf, 0.0);
        shares_all = false;
    }
    if (++tie_call == std::numeric_limits<std::int32_t>::max()) {
        std::fill(tie_stamp.begin(), tie_stamp.end(), 0);
        tie_call = 1;
    }
    tie_faces.clear();
}

// Face f's increment as this pass writes it: from 0 at the first write.
double& tie_increment(double* dT, std::int32_t f) {
    std::int32_t& stamp = tie_stamp[static_cast<std::size_t>(f - 1)];
    if (stamp != tie_call) {
        stamp = tie_call;
        dT[f - 1] = 0.0;
        tie_faces.push_back(f);
    }
    return dT[f - 1];
}

} // namespace

void merge_heat_exchange(bool keep_shares) {
    if (thermal_control.heat_flux_elements <= 0) return;
    const std::int32_t nf = face_total;
    double* dT = ptr(ip_scratch_2);
    double* share = ptr(ip_face_shield);
    tie_pass_begin(nf, dT, share, keep_shares);
    const std::int32_t levels = order_constraint_levels();
    if (merge_tie_count <= 0 || levels <= 0 || room(ip_merge_n2f) < node_total ||
        room(ip_jcon_ptr_node) <= levels || room(ip_node_face_ptr) <= node_total ||
        room(ip_face_neigh) < 4 * std::int64_t{nf})
        return;
    const std::int32_t* ptr_node = ptr(ip_jcon_ptr_node);
    const std::int32_t* nodes = ptr(ip_jcon_node);
    const std::int32_t* n2f = ptr(ip_merge_n2f);
    const std::int32_t* free_flag = room(ip_node_free) >= node_total ? ptr(ip_node_free) : nullptr;
    const double* nrm = ptr(ip_face_norm);
    const double* area = ptr(ip_face_area);
    const std::int32_t* neigh = ptr(ip_face_neigh);
    const std::int32_t* nf_ptr = ptr(ip_node_face_ptr);
    const std::int32_t* nf_list = ptr(ip_node_face_list);
    const double dt = time_data[kTimeStep];
    TieTables tables;
    bool noted = false;
    for (std::int32_t g = 1; g <= levels; ++g)
        for (std::int32_t i = ptr_node[g - 1]; i < ptr_node[g]; ++i) {
            const std::int32_t N = nodes[i - 1];
            if (N < 1 || N > node_total || (free_flag != nullptr && free_flag[N - 1] == 1))
                continue;
            // A released tie (negative record) no longer joins the node to the face.
            const std::int32_t tie = n2f[N - 1];
            if (tie <= 0 || tie > merge_tie_count) continue;
            const std::int32_t F =
                at(ip_merge_ifail, std::int64_t{kMergeFailInts} * (tie - 1) + merge_tie::face);
            if (F < 1 || F > nf) continue;
            const double* tr = ptr(ip_merge_rfail) + std::int64_t{kMergeFailReals} * (tie - 1);
            double xi = tr[merge_tie_real::s - 1], eta = tr[merge_tie_real::t - 1];
            const double A = tr[merge_tie_real::area - 1];
            TieTables& tt = tables;
            tt.masters = tt.nodes = 0;
            tt.overflow = false;
            const std::int32_t kind = face_kind(F);
            std::int32_t corners[4];
            for (int c = 0; c < 4; ++c)
                corners[c] = at(ip_face_1, 6 * std::int64_t{F - 1} + c + 1);
            // Edge neighbours across corners 1-2, 2-3, 3-4, 4-1.
            std::int32_t across[4];
            for (int c = 0; c < 4; ++c)
                across[c] = neigh[4 * std::int64_t{F - 1} + c];
            if (at(ip_face_ext, F) == -1) {
                std::reverse(corners, corners + 4);
                // Reversed corners 4-3, 3-2, 2-1, 1-4: edges 3, 2, 1, 4 of the record.
                const std::int32_t e[4] = {across[2], across[1], across[0], across[3]};
                std::copy_n(e, 4, across);
            }
            if (kind == 2 || kind == 4 || kind == 6) {
                xi = std::clamp(xi, -1.0, 1.0);
                eta = std::clamp(eta, -1.0, 1.0);
                const double R = (std::abs(xi) + std::abs(eta)) * 0.499;
                slot_add(tt.master, tt.masters, F, 1.0 - R, tt.overflow);
                const std::int32_t nearest = xi < 0.0 && eta < 0.0    ? corners[0]
                                             : xi >= 0.0 && eta < 0.0 ? corners[1]
                                             : xi >= 0.0              ? corners[2]
                                                                      : corners[3];
                const std::int32_t n_xi = xi > 0.0 ? across[1] : across[3];
                const std::int32_t n_eta = eta > 0.0 ? across[2] : across[0];
                const double w_xi = (std::abs(xi) - std::abs(eta)) * 0.499;
                const double w_eta = (std::abs(eta) - std::abs(xi)) * 0.499;
                for (const auto& [nb, w] : {std::pair{n_xi, w_xi}, std::pair{n_eta, w_eta}})
                    if (nb > 0 && face_dot(nrm, F, nb) > 0.5 && w > 1.0e-5 && !face_failed(nb))
                        slot_add(tt.master, tt.masters, nb, w, tt.overflow);
                const double wc = R - (w_xi + w_eta);
                if (wc > 1.0e-5 && nearest > 0) {
                    std::int32_t count = 0;
                    const std::int32_t a0 = nf_ptr[nearest - 1], a1 = nf_ptr[nearest];
                    for (std::int32_t k = a0; k < a1; ++k) {
                        const std::int32_t f = nf_list[k - 1];
                        if (at(ip_face_ext, f) != 0 && face_dot(nrm, F, f) >= 0.5 &&
                            !face_failed(f))
                            ++count;
                    }
                    for (std::int32_t k = a0; k < a1; ++k) {
                        const std::int32_t f = nf_list[k - 1];
                        if (at(ip_face_ext, f) != 0 && face_dot(nrm, F, f) >= 0.5 &&
                            !face_failed(f))
                            slot_add(tt.master, tt.masters, f, wc / std::max(count, 1),
                                     tt.overflow);
                    }
                }
            } else {
                slot_add(tt.master, tt.masters, F, 1.0, tt.overflow);
            }
            double Cm = 0.0, CmTm = 0.0, Vm = 0.0, km = 1.0e20, Am = 0.0;
            for (std::int32_t k = 0; k < tt.masters; ++k) {
                Slot& s = tt.master[k];
                double V = 0.0;
                slot_sums(s.face, s, V, km);
                Vm += V;
                Cm += s.w * s.C;
                CmTm += s.w * s.CT;
                Am += s.w * area[s.face - 1];
            }
            if (Cm == 0.0) continue;
            double Tm = CmTm / Cm;
            // Node side: the faces around the node that look back at the master face.
            double Cn = 0.0, CnTn = 0.0, Vn = 0.0, kn = 1.0e20, An = 0.0;
            const double* nF = nrm + 3 * std::int64_t{F - 1};
            for (std::int32_t k = nf_ptr[N - 1]; k < nf_ptr[N]; ++k) {
                const std::int32_t f = nf_list[k - 1];
                if (at(ip_face_ext, f) == 0) continue;
                const double* n = nrm + 3 * std::int64_t{f - 1};
                const double dot = nF[0] * n[0] + nF[1] * n[1] + nF[2] * n[2];
                if (!(dot <= static_cast<double>(-0.3f))) continue;
                FacePoints fp;
                face_thermal_points(f, fp);
                if (fp.h == 0) {
                    if (is_solid_type(fp.t) && fp.e > 0) {
                        const Material m = material_of(fp.e, fp.t);
                        if (m.k_curve == 0) kn = std::min(kn, m.k);
                    }
                    continue;
                }
                if (!slot_add(tt.node, tt.nodes, f, 1.0, tt.overflow)) {
                    // Beyond the table the face takes no heat, but its conductivity still
                    // bounds the node's.
                    const Material m = material_of(fp.e, fp.t);
                    if (m.k_curve == 0) kn = std::min(kn, m.k);
                    continue;
                }
                Slot& s = tt.node[tt.nodes - 1];
                double V = 0.0;
                slot_sums(f, s, V, kn);
                An += area[f - 1];
                Vn += V;
                Cn += s.C;
                CnTn += s.CT;
            }
            if (tt.overflow && !noted) noted = true;
            if (Cn == 0.0 || tt.nodes == 0) continue;
            for (std::int32_t k = 0; k < tt.nodes; ++k)
                tt.node[k].w = 1.0 / tt.nodes;
            double Tn = CnTn / Cn;
            // Only the giving side's faces warmer than (nearly) the taking side give.
            if (Tm > Tn) {
                Cm = CmTm = 0.0;
                for (std::int32_t k = 0; k < tt.masters; ++k) {
                    Slot& s = tt.master[k];
                    if (s.T < 0.999 * Tn) s.w = 0.0;
                    Cm += s.w * s.C;
                    CmTm += s.w * s.C * s.T;
                }
                if (Cm == 0.0) continue;
                Tm = CmTm / Cm;
                Cn /= tt.nodes;
            } else {
                Cn = CnTn = 0.0;
                for (std::int32_t k = 0; k < tt.nodes; ++k) {
                    Slot& s = tt.node[k];
                    if (s.T < 0.999 * Tm) s.w = 0.0;
                    Cn += s.w * s.C;
                    CnTn += s.w * s.C * s.T;
                }
                if (Cn == 0.0) continue;
                Tn = CnTn / Cn;
            }
            const double Vmin = std::min(Vn, Vm);
            if (Vmin <= 0.0) continue;
            const double G = std::min(kn, km) * A / (2.0 * Vmin);
            if (G == 0.0) continue;
            const double Q = exchanged(Tn, Tm, G * A * dt, Cn, Cm);
            const double q = Tm > Tn ? Q : -Q;
            for (std::int32_t k = 0; k < tt.masters; ++k) {
                const Slot& s = tt.master[k];
                tie_increment(dT, s.face) -= s.w * q / Cm;
                if (Am > 0.0) share[s.face - 1] += s.w * A / Am;
            }
            for (std::int32_t k = 0; k < tt.nodes; ++k) {
                const Slot& s = tt.node[k];
                tie_increment(dT, s.face) += s.w * q / Cn;
                if (An > 0.0) share[s.face - 1] += s.w * A / An;
            }
        }
    if (noted && overflow_notes++ == 0) {
        attn_begin(21);
        attn_add_string("note", "Merge tie with more than 100 faces on one side: extra faces "
                                "take no heat in *MERGE heat exchange");
        attn_end();
    }
    // Every point next to a face takes the face's increment, in face order (faces of one
    // element share points). The faces met mostly repeat from cycle to cycle: sort only when
    // they do not.
    if (tie_faces != tie_faces_before) {
        tie_faces_before = tie_faces;
        tie_faces_sorted = tie_faces;
        std::sort(tie_faces_sorted.begin(), tie_faces_sorted.end());
    }
    FacePoints fp;
    for (const std::int32_t f : tie_faces_sorted) {
        const double D = dT[f - 1];
        if (D == 0.0) continue;
        face_thermal_points(f, fp);
        if (fp.h == 0) continue;
        const Material m = material_of(fp.e, fp.t);
        for (std::int32_t k = 0; k < fp.count; ++k) {
            const std::int32_t q = fp.points[k];
            const double T = ip_history_get(fp.e, fp.t, q, fp.h) + D;
            ip_history_set(fp.e, fp.t, q, fp.h, T);
            ip_eint_add(fp.e, fp.t, q, capacity(m, ip_volume(fp.e, fp.t, q), T) * D);
        }
    }
}

void thermal_contact() {
    if (thermal_analysis == 0 || time_data[kCurrentTime] == 0.0) return;
    const bool devices = thermal_on_devices();
    if (devices) {
        timer_start_(kTimerHeatConduction);
        thermal_device_energies_fetch();
        timer_stop_(kTimerHeatConduction);
    }
    timer_start_(kTimerThermalContact);
    // The contact pass's shares stay for the surface loads; the tie pass adds its own.
    const bool contact_shares = contact_count > 0 && contact_heat_exchange();
    merge_heat_exchange(contact_shares);
    timer_stop_(kTimerThermalContact);
    // The devices' history would give the next fetch (output, erosion) the temperatures from
    // before these passes.
    if (devices) {
        thermal_device_energies_upload();
        thermal_device_temperatures_upload();
    }
}

void thermal_contact_reset() {
    overflow_notes = 0;
    face_heat_forget();
    shares_all = true;
    tie_faces.clear();
    tie_faces_before.clear();
    tie_faces_sorted.clear();
    tie_nf = -1;
}

} // namespace tervane
