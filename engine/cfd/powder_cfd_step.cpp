/*
 * Advances the powder grains by one time step and records the result. In phase 1
 * powder_burn_cfd_grains takes one view of the face arrays and runs grain_update on each grain in
 * turn: mass balance, erosion, mean gas state, then a global or a local burn that moves surface
 * nodes and leaves a gas volume on each burning face. Histories and the result row follow, since
 * they read the updated grain records. The grains share the buffers in work, so they must be
 * updated one after another. Phase 2 is passed on to powder_rigid_grains.
 */
#include "cfd/cfd_domain_internal.hpp"
#include "cfd/powder_burn.hpp"
#include "cfd/powder_records.hpp"

#include "core/fortran_format.hpp"
#include "core/gpu_element_data.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "elements/erosion.hpp"
#include "elements/solid_support.hpp"
#include "elements/trimmed_reinit.hpp"
#include "functions/function_eval.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

using namespace powder;

namespace {

// Grain real words of the coupled mode.
constexpr std::int32_t kMass = 1, kPressure = 4, kBurnArea = 5, kRate = 6, kSetupTemp = 9,
                       kTemp = 10, kCentre = 17, kRateFloor = 21, kGasRate = 26, kTempMin = 34,
                       kTempMax = 35, kPresMin = 36, kPresMax = 37, kRateMin = 38, kRateMax = 39,
                       kDistance = 40, kBurnOut = 41, kEroded = 44, kPending = 45;
// Material words.
constexpr std::int32_t kMatBurnRate = 11, kMatIgniteTemp = 12, kMatIgnitePres = 13,
                       kMatEnergyFunction = 20;
// Reals per coordinate system: system 2 starts at word 101, with its origin in words 101 to 103
// and the axis used here in 104 to 106.
constexpr std::int32_t kCsysReals = 100;
constexpr std::int32_t kGasPressureComponent = 1, kBurnDistanceComponent = 12;
// Start value for running minima, and the marker written as the reference pressure of faces in a
// local burn.
constexpr double kBig = 1.0e20;

// Raw view of the face arrays, taken once per update. Face numbers start at 1, so the accessors
// subtract 1. The pointers hold only while no pool is reallocated, and val and ps may be null.
struct Faces {
    std::int64_t nf = 0;
    const std::int32_t* ext = nullptr;
    const std::int32_t* inert = nullptr;
    const double* area = nullptr;
    const double* norm = nullptr;
    const double* centre = nullptr;
    // Six words per face, of which the first four are corner nodes; a triangle has 0 in the
    // fourth.
    const std::int32_t* rec = nullptr;
    float* rface = nullptr;
    float* val = nullptr;
    // Five words per face. Words 2 and 3 are read as gas pressure and gas speed, and word 4
    // receives the reference pressure of the burn.
    double* fdata = nullptr;
    const double* tface = nullptr;
    const float* ps = nullptr;

    bool burning(std::int32_t f) const { return ext[f - 1] != 0 && inert[f - 1] != 1; }
    // Pressure above the reference, from the first of two words per face. Without the array it is
    // 0, so every face counts as dry.
    float net(std::int32_t f) const { return ps ? ps[2 * std::int64_t{f - 1}] : 0.0f; }
    // Components are stored one after another, each for all faces. With 100 faces, component 12 of
    // face 3 is at offset 11 * 100 + 2 = 1102. Callers must test for null.
    float* value(std::int32_t c, std::int32_t f) const {
        return val ? val + std::int64_t{c - 1} * nf + (f - 1) : nullptr;
    }
    double data(std::int32_t f, std::int32_t w) const {
        return fdata[5 * std::int64_t{f - 1} + w - 1];
    }
    std::int32_t corners(std::int32_t f, std::int32_t* c) const {
        const std::int32_t* r = rec + 6 * std::int64_t{f - 1};
        for (int q = 0; q < 4; ++q)
            c[q] = r[q];
        return r[3] != 0 ? 4 : 3;
    }
};

Faces faces_view() {
    Faces v;
    v.nf = face_total;
    v.ext = ptr(ip_face_ext);
    v.inert = ptr(ip_pburn_inert);
    v.area = ptr(ip_face_area);
    v.norm = ptr(ip_face_norm);
    v.centre = ptr(ip_face_center);
    v.rec = ptr(ip_face_1);
    v.rface = ptr(ip_pburn_rface);
    // An array with room for fewer than 15 components is treated as absent, and the face output is
    // then skipped rather than written past its end.
    v.val = room(ip_face_val) >= 15 * v.nf ? ptr(ip_face_val) : nullptr;
    v.fdata = ptr(ip_pburn_fdata);
    v.tface = ptr(ip_pburn_tface);
    v.ps = room(ip_cfd_psmooth) >= 2 * v.nf ? ptr(ip_cfd_psmooth) : nullptr;
    return v;
}

void node_rate_set(std::int32_t n, double r) {
    at(ip_pburn_ndata, 5 * std::int64_t{n - 1} + 1) = r;
}

// Mean node burn speed over the corners of face f (inlined into the per-face loops).
[[gnu::always_inline]] inline double face_corner_rate(const Faces& F, std::int32_t f) {
    std::int32_t c[4];
    const std::int32_t k = F.corners(f, c);
    const double* ndata = ptr(ip_pburn_ndata);
    double s = 0.0;
    for (std::int32_t q = 0; q < k; ++q)
        s += ndata[5 * std::int64_t{c[q] - 1}]; // the node rate, word 1
    // All corners weigh the same: rates 2, 4, 6 and 8 give 5. A corner that did not recede in this
    // update counts with rate 0.
    return k == 4 ? s * 0.25 : s * (1.0 / 3.0);
}

// The arrays of one solid family, fetched when a walk over a grain's elements reaches an
// element of another family than the last one. Erosion grows no pool, so they stay valid
// through a pass.
struct FamilyArrays {
    std::int32_t t = 0;
    const SolidFamily* fam = nullptr;
    const std::int32_t *fail = nullptr, *face = nullptr, *node = nullptr;
    const double *volume = nullptr, *inivol = nullptr, *mass = nullptr;

    const FamilyArrays& of(std::int32_t type) {
        // The fam test lets the very first call through. After that the pointers are fetched again
        // only when the family changes, so a grain of a single family looks them up once.
        if (fam != nullptr && type == t) return *this;
        t = type;
        fam = &solid_descriptor(type);
        fail = ptr(fam->arrays.fail);
        face = ptr(fam->arrays.face);
        node = ptr(fam->arrays.node);
        volume = ptr(fam->arrays.volume);
        inivol = ptr(fam->arrays.inivol);
        mass = ptr(fam->arrays.mass);
        return *this;
    }
};

// Volumes, faces and corners of a grain element (a solid), straight from its family's arrays.
struct GrainElement {
    const SolidFamily* fam = nullptr;
    const FamilyArrays* a = nullptr;
    std::int32_t e = 0, t = 0;

    GrainElement(const std::int32_t* pe, std::int32_t j, FamilyArrays& arrays) {
        // The list holds pairs of element number and type, and j counts from 1: j = 3 reads
        // entries 4 and 5.
        e = pe[2 * std::int64_t{j} - 2];
        t = pe[2 * std::int64_t{j} - 1];
        a = &arrays.of(t);
        fam = a->fam;
    }
    bool failed() const { return a->fail[e - 1] == 1; }
    double mass() const { return a->mass[e - 1]; }
    // The point volumes' sum and smallest value and the set-up volume, in one pass (each in
    // point order, as the separate sums). Inlined: as a call it left the passes' running sums
    // in memory.
    [[gnu::always_inline]] void volumes(double& V, double& Vmin, double& V0) const {
        const std::int32_t points = fam->points;
        const double* v = a->volume + std::int64_t{e - 1} * points;
        const double* v0 = a->inivol + std::int64_t{e - 1} * points;
        double s = 0.0, m = 1.0e20, s0 = 0.0;
        const auto add = [&](std::int32_t q) {
            m = std::min(m, v[q]);
            s += v[q];
            s0 += v0[q];
        };
        if (points == 8) { // the hexahedra, written out: the loop's count and jumps cost more
            add(0);
            add(1);
            add(2);
            add(3);
            add(4);
            add(5);
            add(6);
            add(7);
        } else {
            for (std::int32_t q = 0; q < points; ++q)
                add(q);
        }
        V = s;
        Vmin = m;
        V0 = s0;
    }
    // One block per element with as many entries as the family has faces. An entry below 1 stands
    // for no face, and the caller has to test for it.
    const std::int32_t* faces() const { return a->face + std::int64_t{e - 1} * fam->faces; }
    const std::int32_t* nodes() const { return a->node + std::int64_t{e - 1} * fam->nodes; }
};

void erode(std::int32_t e, std::int32_t t, std::int32_t code) {
    element_erode(e, t, code);
}

// The per-grain work of one update; the face list is sized once by the largest grain.
struct GrainUpdate {
    // list holds the burning faces of the current grain, and taking runs parallel to it with 1 for
    // each face that receives gas in the global burn.
    std::vector<std::int32_t> list;
    std::vector<std::uint8_t> taking;
    // Each element's volume ratio V / V0, smallest point volume and set-up volume V0, when the
    // mass balance has worked them out for the element pass (which then divides no more).
    std::vector<double> ratio, smallest, initial;
    // Energy summed over the grains; powder_burn_cfd_grains clears it before the first grain and
    // stores it after the last.
    double W = 0.0;
};
GrainUpdate work;

struct Materials {
    double rho = 0, E = 0, energy = 0, eta_e0 = 0, ti = 0, pi = 0;
    std::int32_t rate_fn = 0;
    bool local = false;
};

// Reads the material words once per grain. Function numbers and flags are stored as reals and are
// therefore rounded to integers.
Materials material_of(std::int32_t m, double d) {
    Materials q;
    q.rho = mat_word(m, kMatDensity);
    q.E = mat_word(m, kMatYoungsModulus);
    q.energy = mat_word(m, kMatEnergy);
    const auto fn = static_cast<std::int32_t>(std::lround(mat_word(m, kMatEnergyFunction)));
    // An energy function replaces the constant energy by its value at d, the distance burnt before
    // this update.
    if (fn != 0) q.energy = curve_value(fn, d);
    q.eta_e0 = mat_word(m, kMatChemicalEnergy);
    q.ti = mat_word(m, kMatIgniteTemp);
    q.pi = mat_word(m, kMatIgnitePres);
    q.rate_fn = static_cast<std::int32_t>(std::lround(mat_word(m, kMatBurnRate)));
    q.local = std::lround(mat_word(m, kMatLocalBurn)) != 0;
    return q;
}

// The grain's mass centre from its live elements (each at the mean of its corners); the origin
// when none is left.
void grain_centre(std::int32_t j0, std::int32_t j1, double* c) {
    c[0] = c[1] = c[2] = 0.0;
    double mass = 0.0;
    const double* xyz = ptr(ip_node_coord);
    const std::int32_t* pe = ptr(ip_pburn_element);
    FamilyArrays arrays;
    for (std::int32_t j = j0; j < j1; ++j) {
        const GrainElement el(pe, j, arrays);
        if (el.failed()) continue;
        const double m = el.mass();
        const std::int32_t* nodes = el.nodes();
        double x[3] = {0, 0, 0};
        for (std::int32_t q = 0; q < el.fam->corners; ++q)
            for (int a = 0; a < 3; ++a)
                x[a] += xyz[3 * std::int64_t{nodes[q] - 1} + a];
        // The corner sum divided by the corner count is the element's centre, weighted by its
        // mass. Masses 1 and 3 at x = 0 and x = 4 give a grain centre of 12 / 4 = 3.
        for (int a = 0; a < 3; ++a)
            c[a] += m * x[a] / el.fam->corners;
        mass += m;
    }
    if (mass > 0.0)
        for (int a = 0; a < 3; ++a)
            c[a] /= mass;
}

// Domain words 12 to 14 are the lower bounds and 15 to 17 the upper ones. A centre exactly on a
// bound counts as inside.
bool inside_domain(const double* c) {
    for (std::int32_t a = 0; a < 3; ++a)
        if (c[a] < cfd::rw(12 + a) || c[a] > cfd::rw(15 + a)) return false;
    return true;
}

// The box of a grain's nodes. A mass centre of live elements of non-negative mass lies inside
// it, up to a rounding far below the margin: a box well inside the domain answers the domain
// test without the pass over the elements.
struct NodeBox {
    double lo[3] = {kBig, kBig, kBig}, hi[3] = {-kBig, -kBig, -kBig};

    void add(const double* x) {
        lo[0] = std::min(lo[0], x[0]);
        lo[1] = std::min(lo[1], x[1]);
        lo[2] = std::min(lo[2], x[2]);
        hi[0] = std::max(hi[0], x[0]);
        hi[1] = std::max(hi[1], x[1]);
        hi[2] = std::max(hi[2], x[2]);
    }
    // The margin grows with the coordinates: a domain from 0 to 10 and a box from 1 to 9 give 1e-9
    // * 20 = 2e-8. False does not mean outside; it only sends the caller to the exact test on the
    // mass centre.
    bool well_inside_domain() const {
        for (std::int32_t a = 0; a < 3; ++a) {
            const double d0 = cfd::rw(12 + a), d1 = cfd::rw(15 + a);
            const double margin =
                1.0e-9 * (std::fabs(d0) + std::fabs(d1) + std::fabs(lo[a]) + std::fabs(hi[a]));
            if (!(lo[a] - margin >= d0 && hi[a] + margin <= d1)) return false;
        }
        return true;
    }
};

// A material without a burn-rate function burns only at the ignition floor.
double burn_rate(const Materials& mat, double t) {
    return mat.rate_fn != 0 ? curve_value(mat.rate_fn, t) : 0.0;
}

// Burn-rate functions can read pressure, temperature and gas speed from this shared context, so it
// has to be filled right before burn_rate is called for a grain or a node.
void rate_context(double p, double T, double u) {
    eval_context[kContextPressure] = p;
    eval_context[kContextTemperature] = T;
    eval_context[kContextSlidingSpeed] = u;
}

// Updates one grain from the state its record kept from the last update. M is the old mass, Mn the
// new one and a the change, negative when mass burns. p0 is the reference pressure added to the
// net face pressures, and ef the volume fraction at which an element counts as burnt out.
void grain_update(std::int32_t g, const Faces& F, double t, double dt, double p0, double ef) {
    GrainUpdate& w = work;
    // A state of -1 turns into 1 here, so such a grain passes the global ignition test whatever
    // its gas state.
    if (igrain(g, kGrainIgnition) == -1) igrain(g, kGrainIgnition) = 1;
    const std::int32_t m = igrain(g, kGrainMaterial);
    double d = rgrain(g, kDistance);
    const Materials mat = material_of(m, d);
    // Half-open ranges: the entries of grain g run from its own pointer up to, but not including,
    // that of grain g + 1.
    const std::int32_t n0 = at(ip_pburn_ptr_node, g), n1 = at(ip_pburn_ptr_node, g + 1);
    const std::int32_t j0 = at(ip_pburn_ptr_element, g), j1 = at(ip_pburn_ptr_element, g + 1);
    NodeBox box;
    {
        const std::int32_t* nodes = ptr(ip_pburn_node);
        const double* xyz = ptr(ip_node_coord);
        double* ndata = ptr(ip_pburn_ndata);
        for (std::int32_t j = n0; j < n1; ++j) {
            const std::int32_t n = nodes[j - 1];
            // Cleared first because only nodes that recede get a new rate; face means and
            // histories would otherwise pick up the rate of an earlier update.
            ndata[5 * std::int64_t{n - 1}] = 0.0; // the node rate, word 1
            box.add(xyz + 3 * std::int64_t{n - 1});
        }
    }
    const auto element_at = [&](std::int32_t j, std::int32_t& e, std::int32_t& type) {
        e = at(ip_pburn_element, 2 * std::int64_t{j} - 1);
        type = at(ip_pburn_element, 2 * std::int64_t{j});
    };
    const std::int32_t curve = igrain(g, kGrainCurve);
    const std::int32_t* pe = ptr(ip_pburn_element);
    FamilyArrays arrays;

    // Mass balance.
    const double M = rgrain(g, kMass);
    double Mn = 0.0, a = 0.0;
    bool known = false; // the volumes are in w.ratio, w.smallest and w.initial
    // A deformable grain with known mass loses what its faces gave off at the last recorded gas
    // rate. With M 10, rate 2, density 1.5 and dt 0.5 the loss is 1.5, so Mn is 8.5 and a is -1.5.
    if (mat.E != 0.0 && M != 0.0) {
        Mn = std::max(M - rgrain(g, kGasRate) * mat.rho * dt, 0.0);
        a = Mn < M ? Mn - M : 0.0;
    } else {
        if (curve != 0) {
            // With a curve the mass is the density times the area still ahead, integrated from d
            // to the burn-out distance. Once d reaches that distance the integral is 0, and the
            // live elements are eroded.
            Mn = mat.rho * curve_integral(curve, d, rgrain(g, kBurnOut));
            if (Mn == 0.0)
                for (std::int32_t j = j0; j < j1; ++j) {
                    std::int32_t e = 0, type = 0;
                    element_at(j, e, type);
                    if (element_fail(e, type) != 1) erode(e, type, kErodeVolumetricStrain);
                }
        } else {
            // Sized by the largest grain yet; grows only.
            const std::size_t n = std::size_t(std::max(j1 - j0, 0));
            // The three vectors share the index j - j0, so they are resized together.
            if (w.ratio.size() < n)
                for (auto* v : {&w.ratio, &w.smallest, &w.initial})
                    v->resize(n);
            known = true;
            for (std::int32_t j = j0; j < j1; ++j) {
                const GrainElement el(pe, j, arrays);
                if (el.failed()) continue;
                const std::size_t i = std::size_t(j - j0);
                double V = 0.0;
                double& Vmin = w.smallest[i];
                double& V0 = w.initial[i];
                el.volumes(V, Vmin, V0);
                const double r = V0 != 0.0 ? V / V0 : 0.0;
                w.ratio[i] = r;
                // Mass falls linearly from the full set-up value at ratio 1 to nothing at ratio
                // ef. With ef 0.2 and ratio 0.6 half of it is left, 0.4 / 0.8. At or below ef the
                // element goes.
                if (r <= ef)
                    erode(el.e, el.t, kErodeGeometricStrain);
                else
                    Mn += mat.rho * V0 * (r - ef) / (1.0 - ef);
            }
        }
        // Elements eroded in the last update are gone from Mn although they did not burn, so their
        // mass is added back. M 10, Mn 8 and 0.5 eroded give a = -1.5.
        a = (Mn < M ? Mn - M : 0.0) + rgrain(g, kEroded);
    }
    // Nothing is left to burn, so the rest is skipped. The zero burn area also takes the grain out
    // of the area-weighted means in row_write.
    if (Mn == 0.0) {
        rgrain(g, kMass) = 0.0;
        rgrain(g, kBurnArea) = 0.0;
        return;
    }

    // Element pass: erosion, healthy corners, the burning faces and their gas state.
    w.list.clear();
    // Me gathers the mass of elements eroded in this pass, Ag the area of the listed faces and R0
    // the gas volume still on them. Aw and Ad split the area into wet and dry, and Ts, Ps and Us
    // are sums weighted by wet area.
    double Me = 0.0, Ag = 0.0, R0 = 0.0, Aw = 0.0, Ad = 0.0, Ts = 0.0, Ps = 0.0, Us = 0.0;
    // Whether the elements left after the pass weigh something, none negative.
    bool weighed = false, negative = false;
    // Only the grain's elements with an external face can have burning faces.
    const SurfaceLists& outer = surface_lists();
    std::int32_t next = outer.element_ptr[std::size_t(g - 1)];
    const std::int32_t last = outer.element_ptr[std::size_t(g)];
    const float* set_up = ptr(ip_pburn_ip_vol);
    std::int32_t* nsmall = ptr(ip_pburn_nsmall);
    for (std::int32_t j = j0; j < j1; ++j) {
        // Both lists run in the same order, so one cursor is enough. It moves on before the failed
        // test below; a failed surface element would otherwise block the cursor for all later
        // ones.
        const std::int32_t s = next < last && outer.element_at[std::size_t(next)] == j ? next++ : -1;
        const GrainElement el(pe, j, arrays);
        const std::int32_t e = el.e, type = el.t;
        if (el.failed()) continue;
        double V = 0.0, Vmin = 0.0, V0 = 0.0, r = 0.0;
        if (known) {
            const std::size_t i = std::size_t(j - j0);
            r = w.ratio[i];
            Vmin = w.smallest[i];
            V0 = w.initial[i];
        } else {
            el.volumes(V, Vmin, V0);
            r = V0 != 0.0 ? V / V0 : 0.0;
        }
        const double Vs = set_up[j - 1];
        if (r < ef) {
            erode(e, type, kErodeVolumetricStrain);
            continue;
        }
        // A point shrunk below one percent of its set-up volume removes the element. What it still
        // weighed goes into Me and is released as gas over later updates instead of being lost.
        if (Vmin < 0.01 * Vs) {
            erode(e, type, kErodeVolumetricStrain);
            Me += mat.rho * V0 * (r - ef) / (1.0 - ef);
            continue;
        }
        const std::int32_t* faces = el.faces();
        const std::int32_t count = el.fam->faces;
        // Between one and ten percent the element goes only if it is turned inside out: some face
        // normal then points back towards the element centre, which makes the dot product
        // negative.
        if (Vmin < 0.1 * Vs) {
            double c[3];
            element_center(e, type, c);
            bool inverted = false;
            for (std::int32_t k = 1; k <= count && !inverted; ++k) {
                const std::int32_t f = faces[k - 1];
                if (f < 1) continue;
                double n[3];
                element_face_normal(e, type, k, n);
                const double* fc = F.centre + 3 * std::int64_t{f - 1};
                inverted =
                    n[0] * (fc[0] - c[0]) + n[1] * (fc[1] - c[1]) + n[2] * (fc[2] - c[2]) < 0.0;
            }
            if (inverted) {
                // The volume sum again, as the mass balance summed it, when only its ratio
                // was kept.
                if (known) {
                    double Vmin2 = 0.0, V02 = 0.0;
                    el.volumes(V, Vmin2, V02);
                }
                erode(e, type, kErodeVolumetricStrain);
                // An inverted element hands over its whole current volume as mass, without the ef
                // scaling used just above.
                Me += mat.rho * V;
                continue;
            }
        }
        const double m_e = el.mass();
        // These two flags tell later whether the mass centre is sure to lie within the node box,
        // which holds only for non-negative masses with a positive sum.
        weighed = weighed || m_e > 0.0;
        negative = negative || m_e < 0.0;
        // The marks start at 1 for all nodes, and each element whose smallest point keeps over a
        // fifth of its set-up volume clears its corners. A node stays marked only if no such
        // element touches it.
        if (Vmin > 0.2 * Vs) {
            const std::int32_t* corners = el.nodes();
            const std::int32_t k = el.fam->corners;
            if (k == 8) { // the hexahedra, written out
                nsmall[corners[0] - 1] = 0;
                nsmall[corners[1] - 1] = 0;
                nsmall[corners[2] - 1] = 0;
                nsmall[corners[3] - 1] = 0;
                nsmall[corners[4] - 1] = 0;
                nsmall[corners[5] - 1] = 0;
                nsmall[corners[6] - 1] = 0;
                nsmall[corners[7] - 1] = 0;
            } else
                for (std::int32_t q = 0; q < k; ++q)
                    nsmall[corners[q] - 1] = 0;
        }
        if (s < 0) continue;
        for (std::int32_t q = outer.element_face_ptr[std::size_t(s)];
             q < outer.element_face_ptr[std::size_t(s) + 1]; ++q) {
            const std::int32_t f = outer.element_face[std::size_t(q)];
            if (F.inert[f - 1] == 1) continue;
            w.list.push_back(f);
            const double A = F.area[f - 1];
            Ag += A;
            // Gas volume still standing on the face is collected in R0 before the face is cleared,
            // and the global burn adds it to the new volume.
            R0 += F.rface[f - 1];
            F.rface[f - 1] = 0.0f;
            if (float* v = F.value(kBurnDistanceComponent, f)) *v = static_cast<float>(d);
            // A face with positive net pressure is wet and contributes its gas state, weighted by
            // area; one with zero or negative net pressure counts only as dry area.
            if (F.net(f) > 0.0f) {
                Aw += A;
                Ts += A * F.tface[f - 1];
                Ps += A * F.data(f, 2);
                Us += A * F.data(f, 3);
            } else {
                Ad += A;
            }
        }
    }
    // Without a wet face the means are 0, which avoids a division by zero area.
    const double Tm = Aw > 0.0 ? Ts / Aw : 0.0;
    const double P = Aw > 0.0 ? Ps / Aw : 0.0;
    const double U = Aw > 0.0 ? Us / Aw : 0.0;

    // IB loading: the dry faces outside the deactivate zone take the wetted mean pressure.
    if (at(ip_pburn_idata, 2) == 1 && t >= at(ip_pburn_rdata, 6) && Ad > 0.0 && Aw > 0.0) {
        double o[3] = {0, 0, 0}, ax[3] = {0, 0, 0};
        const std::int32_t cs = at(ip_pburn_idata, 3);
        if (cs > 0)
            for (std::int64_t k = 0; k < 3; ++k) {
                o[k] = at(ip_csys_rdat, kCsysReals * std::int64_t{cs - 1} + 1 + k);
                ax[k] = at(ip_csys_rdat, kCsysReals * std::int64_t{cs - 1} + 4 + k);
            }
        const double width = at(ip_pburn_rdata, 3);
        double* force = ptr(ip_node_cfd_force);
        for (std::int32_t j = j0; j < j1; ++j) {
            std::int32_t e = 0, type = 0;
            element_at(j, e, type);
            if (element_fail(e, type) == 1) continue;
            std::int32_t faces[6];
            std::int32_t count = 0;
            element_faces(e, type, faces, count);
            for (std::int32_t k = 0; k < count; ++k) {
                const std::int32_t f = faces[k];
                if (f < 1 || !F.burning(f)) continue;
                const double* fc = F.centre + 3 * std::int64_t{f - 1};
                // The distance is measured along the axis from the origin. With origin x = 2, axis
                // (1, 0, 0) and width 0.5, a face centred at x = 2.3 is left out and one at 2.6 is
                // loaded. Without a coordinate system no face is left out.
                if (cs > 0 && std::fabs((fc[0] - o[0]) * ax[0] + (fc[1] - o[1]) * ax[1] +
                                        (fc[2] - o[2]) * ax[2]) < width)
                    continue;
                if (F.net(f) != 0.0f) continue;
                const double* n = F.norm + 3 * std::int64_t{f - 1};
                std::int32_t c[4];
                const std::int32_t corners = F.corners(f, c);
                // The force acts against the face normal and is split evenly over the corners:
                // area 2 under pressure 10 puts 5 on each of four corners.
                const double share = corners == 4 ? 0.25 : 0.3333;
                for (std::int32_t q = 0; q < corners; ++q)
                    for (std::int64_t x = 0; x < 3; ++x)
                        force[3 * std::int64_t{c[q] - 1} + x] += -F.area[f - 1] * P * n[x] * share;
                if (float* v = F.value(kGasPressureComponent, f)) *v = static_cast<float>(P);
            }
        }
    }

    // A burn-area curve takes the place of the summed face area, read at the distance reached
    // before this step.
    const double Ab = curve != 0 ? curve_value(curve, d) : Ag;
    // Mass of eroded elements not yet turned into gas; Qn is what remains of it after this update.
    const double Q = rgrain(g, kPending);
    double Qn = Q;
    if (!mat.local) {
        // Global burn.
        double pmax = 0.0, psum = 0.0;
        std::int32_t wet = 0, above = 0;
        for (const std::int32_t f : w.list) {
            const float ps = F.net(f);
            pmax = std::max(pmax, double(ps));
            if (ps > 0.0f) {
                psum += ps;
                ++wet;
            }
        }
        pmax += p0;
        const double pmean = psum / std::max(wet, 1) + p0;
        for (const std::int32_t f : w.list)
            if (F.net(f) >= pmean) ++above;
        const bool below_mean = above < wet;
        const double pr = below_mean ? pmean : pmax;
        double S = 0.0, Sa = 0.0;
        w.taking.assign(w.list.size(), 0);
        for (std::size_t i = 0; i < w.list.size(); ++i) {
            const std::int32_t f = w.list[i];
            const float ps = F.net(f);
            if (below_mean && !(ps > 0.0f && ps <= pmean)) continue;
            w.taking[i] = 1;
            S += (pr - ps) * F.area[f - 1];
            Sa += F.area[f - 1];
        }
        {
            // In a global burn all external nodes of the grain carry the same mean net pressure.
            const std::int32_t* grain_nodes = ptr(ip_pburn_node);
            const std::int32_t* node_ext = ptr(ip_node_ext);
            float* pnode = ptr(ip_pburn_pnode);
            for (std::int32_t j = n0; j < n1; ++j) {
                const std::int32_t n = grain_nodes[j - 1];
                if (node_ext[n - 1] != 0) pnode[n - 1] = static_cast<float>(P);
            }
        }
        // Without wet faces Tm is 0, so the set-up temperature serves as the lower limit.
        const double Tg = std::max(Tm, rgrain(g, kSetupTemp));
        // Ignition is kept once reached. Until then both the pressure and the temperature
        // threshold have to be met in the same update.
        if (igrain(g, kGrainIgnition) == 1 || (mat.pi <= P && mat.ti <= Tg))
            igrain(g, kGrainIgnition) = 1;
        double rate = 0.0;
        if (igrain(g, kGrainIgnition) == 1) {
            rate_context(P + p0, Tg, U);
            rate = std::max(burn_rate(mat, t), rgrain(g, kRateFloor));
            // The exact centre costs a pass over the elements, so it is worked out only when the
            // box cannot settle the question. A grain centred outside the domain gets rate 0, so
            // its distance and nodes stay where they are.
            if (!(weighed && !negative && box.well_inside_domain())) {
                double c[3];
                grain_centre(j0, j1, c);
                if (!inside_domain(c)) rate = 0.0;
            }
            // Without a burn-area curve there is no burn-out distance to stop at.
            d = d + dt * rate;
            // With d 0.9, rate 0.5, dt 0.4 and a burn-out distance of 1.0, the sum 1.1 is cut to
            // 1.0. In a rigid grain the next mass balance then finds no area left and erodes the
            // elements.
            if (curve != 0) d = std::min(d, rgrain(g, kBurnOut));
            rgrain(g, kDistance) = d;
            if (rate != 0.0) {
                // The last ef of an element's volume counts as no mass, so the surface moves by 1
                // - ef of the burnt depth only: 0.008 for a depth of 0.01 with ef 0.2.
                const double s = rate * (1.0 - ef) * dt;
                const NodeArrays nodes = external_node_arrays(outer);
                const std::int32_t* grain_nodes = ptr(ip_pburn_node);
                const std::int32_t* node_ext = ptr(ip_node_ext);
                double* ndata = ptr(ip_pburn_ndata);
                for (std::int32_t j = n0; j < n1; ++j) {
                    const std::int32_t n = grain_nodes[j - 1];
                    if (node_ext[n - 1] == 0) continue;
                    node_recede(nodes, n, s, 0.0);
                    ndata[5 * std::int64_t{n - 1}] = rate; // the node rate, word 1
                }
            }
        }
        // Released eroded mass: at most a fifth of the mass burnt in this update.
        const double e6 = Q > 0.0 ? std::max(std::min(Q, -0.2 * a), 0.0) : 0.0;
        // With Q 1 and a -3 the limit is 0.6, so 0.4 stays pending for later updates.
        Qn = Q - e6;
        // For a rigid grain the burnt and released mass becomes volume: a -3, release 0.6 and
        // density 1.8 give 3.6 / 1.8 = 2 on top of R0. A deformable grain uses rate times area
        // times dt.
        const double Vn = mat.E == 0.0 ? R0 - (a - e6) / mat.rho : R0 + rate * Ag * dt;
        if (!w.list.empty()) {
            // Faces all standing at the reference pressure share the volume by area.
            const bool by_area = S == 0.0;
            // Scaled so that the shares add up to Vn, with more going where the pressure is lower.
            // Two faces of area 1 that lie 4 and 2 below pr give S = 6, so a Vn of 3 splits into 2
            // and 1.
            const double ar = by_area ? (Sa > 0.0 ? Vn / Sa : 0.0) : Vn / S;
            for (std::size_t i = 0; i < w.list.size(); ++i) {
                if (w.taking[i] == 0) continue;
                const std::int32_t f = w.list[i];
                const double weight = by_area ? 1.0 : pr - F.net(f);
                F.rface[f - 1] = static_cast<float>(weight * ar * F.area[f - 1]);
                F.fdata[5 * std::int64_t{f - 1} + 3] = pr;
            }
        }
        // A global burn has a single state per grain, so the smallest and largest values equal the
        // mean.
        rgrain(g, kPressure) = rgrain(g, kPresMin) = rgrain(g, kPresMax) = P + p0;
        rgrain(g, kTemp) = rgrain(g, kTempMin) = rgrain(g, kTempMax) = Tg;
        rgrain(g, kRate) = rgrain(g, kRateMin) = rgrain(g, kRateMax) = rate;
    } else {
        // Local burn: every surface node burns under the gas of its own faces.
        for (const std::int32_t f : w.list)
            F.fdata[5 * std::int64_t{f - 1} + 3] = kBig;
        double sa = 0.0, sp = 0.0, sT = 0.0, srate = 0.0;
        double pmin = kBig, pmx = -kBig, tmin = kBig, tmx = -kBig, rmin = kBig, rmx = 0.0;
        const NodeArrays nodes = external_node_arrays(outer);
        for (std::int32_t j = n0; j < n1; ++j) {
            const std::int32_t n = at(ip_pburn_node, j);
            if (at(ip_node_ext, n) == 0) continue;
            // Plain means over the burning faces around the node, not weighted by area. A node
            // with no such face is skipped and keeps rate 0.
            double p = 0.0, u = 0.0, T = 0.0;
            std::int32_t k = 0;
            for (std::int32_t q = at(ip_node_face_ptr, n); q < at(ip_node_face_ptr, n + 1); ++q) {
                const std::int32_t f = at(ip_node_face_list, q);
                if (!F.burning(f)) continue;
                p += F.data(f, 2);
                u += F.data(f, 3);
                T += F.tface[f - 1];
                ++k;
            }
            if (k == 0) continue;
            p /= k;
            u /= k;
            T /= k;
            at(ip_pburn_tnode, n) = static_cast<float>(T);
            at(ip_pburn_pnode, n) = static_cast<float>(p);
            const double an = at(ip_node_area, n), Pn = p + p0;
            pmin = std::min(pmin, Pn);
            pmx = std::max(pmx, Pn);
            tmin = std::min(tmin, T);
            tmx = std::max(tmx, T);
            sa += an;
            sp += an * Pn;
            sT += an * T;
            // Ignition is tested for each node in every update, so part of a surface can burn
            // while the rest does not. A single ignited node marks the whole grain as ignited.
            if (!(T >= mat.ti && p >= mat.pi)) continue;
            igrain(g, kGrainIgnition) = 1;
            rate_context(Pn, T, u);
            const double rate = std::max(burn_rate(mat, t), rgrain(g, kRateFloor));
            // Only ignited nodes add to srate, but it is later divided by the area of all nodes.
            // Areas 1 and 3 with just the first burning at rate 2 give a grain mean of 0.5.
            srate += an * rate;
            rmin = std::min(rmin, rate);
            rmx = std::max(rmx, rate);
            node_recede(nodes, n, rate * (1.0 - ef) * dt, 0.1);
            node_rate_set(n, rate);
        }
        // The floor keeps the means finite when no node has a burning face; the sums are then 0
        // and so are the means.
        const double A = std::max(sa, 1.0e-20);
        rgrain(g, kPressure) = sp / A;
        rgrain(g, kTemp) = sT / A;
        rgrain(g, kRate) = srate / A;
        double total = 0.0;
        for (const std::int32_t f : w.list) {
            // Uses the node rates set in the loop above, so the nodes have to be finished first.
            double Uf = face_corner_rate(F, f);
            const double area = F.area[f - 1];
            if (Qn > 0.0) {
                // Pending mass leaves at no more than a tenth of what the face burns. Area 2, dt
                // 0.1, density 10 and rate 1 allow 0.2, as long as Qn still holds that much.
                const double q = std::min(area * dt * 0.1 * mat.rho * Uf, Qn);
                Qn -= q;
                Uf *= 1.1;
            }
            F.rface[f - 1] = static_cast<float>(area * Uf * dt);
            total += area * Uf;
        }
        // The volumes so far add up to dt * total. For a rigid grain they are rescaled to sum to
        // -a / density, so the gas given off matches the mass the balance took away.
        if (total > 0.0 && mat.E == 0.0)
            for (const std::int32_t f : w.list)
                F.rface[f - 1] = static_cast<float>(F.rface[f - 1] * (-a) / (dt * mat.rho * total));
        rgrain(g, kTempMin) = tmin;
        rgrain(g, kTempMax) = tmx;
        rgrain(g, kPresMin) = pmin;
        rgrain(g, kPresMax) = pmx;
        // With no ignited node rmin is still 1e20, which the minimum in row_write passes over.
        rgrain(g, kRateMin) = rmin;
        rgrain(g, kRateMax) = rmx;
    }

    double held = 0.0;
    for (const std::int32_t f : w.list)
        held += F.rface[f - 1];
    // Gas volume per unit time on the grain's faces. The mass balance of a deformable grain takes
    // its loss from this value in the next update, so it is stored last; a zero time step gives 0.
    rgrain(g, kGasRate) = dt > 0.0 ? held / dt : 0.0;
    w.W += (mat.eta_e0 + mat.energy) * (Mn + Q);
    if (mat.E != 0.0)
        for (std::int32_t j = j0; j < j1; ++j) {
            std::int32_t e = 0, type = 0;
            element_at(j, e, type);
            double ratio = 0.0;
            trimmed_elements_reinit(e, type, ratio);
        }
    // State for the next update. Me is stored twice: kEroded corrects the next mass change, and
    // kPending adds it to the mass awaiting release, so Qn 0.4 and Me 0.1 leave 0.5 pending.
    rgrain(g, kMass) = Mn;
    rgrain(g, kBurnArea) = Ab;
    rgrain(g, kEroded) = Me;
    rgrain(g, kPending) = Qn + Me;
}

// History 1 to 4 of every grain element: surface temperature, grain pressure, burn speed and
// gas speed of its burning faces.
void histories_set(const Faces& F) {
    const std::int32_t grains = grain_count();
    const SurfaceLists& outer = surface_lists();
    const std::int32_t* pe = ptr(ip_pburn_element);
    // A solid's history block is found as the history accessor finds it; its variables per
    // point follow from the element's part alone, so they are looked up once per run of
    // elements of one family and part. The history writes grow no pool.
    std::int32_t type = 0, part = 0, count = 0, points = 0;
    bool part_known = false;
    const std::int32_t* pid = nullptr;
    const std::int64_t* lochis = nullptr;
    double* history = nullptr;
    for (std::int32_t g = 1; g <= grains; ++g) {
        std::int32_t next = outer.element_ptr[std::size_t(g - 1)];
        const std::int32_t last = outer.element_ptr[std::size_t(g)];
        const double h2 = rgrain(g, kPressure);
        for (std::int32_t j = at(ip_pburn_ptr_element, g); j < at(ip_pburn_ptr_element, g + 1);
             ++j) {
            const std::int32_t e = pe[2 * std::int64_t{j} - 2];
            const std::int32_t t = pe[2 * std::int64_t{j} - 1];
            double h1 = 0.0, h3 = 0.0, h4 = 0.0;
            // Elements without an external face have no burning face.
            if (next < last && outer.element_at[std::size_t(next)] == j) {
                for (std::int32_t q = outer.element_face_ptr[std::size_t(next)];
                     q < outer.element_face_ptr[std::size_t(next) + 1]; ++q) {
                    const std::int32_t f = outer.element_face[std::size_t(q)];
                    if (F.inert[f - 1] == 1) continue;
                    // Temperature and gas speed are the largest values over the element's burning
                    // faces and stay 0 when it has none.
                    h1 = std::max(h1, F.tface[f - 1]);
                    h3 = face_corner_rate(F, f);
                    h4 = std::max(h4, F.data(f, 3));
                }
                ++next;
            }
            double* h = nullptr;
            std::int32_t stride = 0, n = 0;
            if (is_solid_type(t)) {
                if (t != type) {
                    const SolidFamilyArrays& a = solid_family(t);
                    type = t;
                    // A part number alone does not settle the variable count after a change of
                    // family, so the count is looked up again.
                    part_known = false;
                    pid = ptr(a.pid);
                    lochis = ptr(a.lochis);
                    history = ptr(a.history);
                    points = element_point_count(t);
                }
                const std::int32_t p = pid[e - 1];
                if (!part_known || p != part) {
                    part = p;
                    part_known = true;
                    count = material_type_entry(material_type_table.history_count,
                                                element_mat_type(e, t));
                }
                // Start of the element's block, counted from 1. A value below 1 means the element
                // has no history, and h stays null.
                const std::int64_t first = lochis[e - 1];
                if (first >= 1) {
                    h = history + (first - 1);
                    stride = count;
                }
                n = points;
            } else {
                h = ip_history_block_mutable(e, t, stride);
                n = element_point_count(t);
            }
            // Four values are written per point, so with fewer variables they would run into the
            // next point or past the block.
            if (h == nullptr || stride < 4) continue;
            const auto put = [&](std::int32_t q) {
                // Points follow each other at the stride: with 6 variables, point 2 starts at
                // offset 12.
                double* v = h + std::int64_t{q} * stride;
                v[0] = h1;
                v[1] = h2;
                v[2] = h3;
                v[3] = h4;
            };
            if (n == 8) { // the hexahedra, written out
                put(0);
                put(1);
                put(2);
                put(3);
                put(4);
                put(5);
                put(6);
                put(7);
            } else
                for (std::int32_t q = 0; q < n; ++q)
                    put(q);
        }
    }
}

void row_write() {
    const int unit = output_file_unit(OutputFile::PowderBurnOut);
    if (!io::unit_is_open(unit)) return;
    const std::int32_t grains = grain_count();
    std::int32_t ignited = 0;
    double mass = 0.0, S5 = 0.0, sp = 0.0, sT = 0.0, sr = 0.0;
    double pmin = kBig, pmax = 0.0, tmin = kBig, tmax = 0.0, rmin = kBig, rmax = 0.0;
    for (std::int32_t g = 1; g <= grains; ++g) {
        // The state can be summed as a count because grain_update has already turned any -1 into 1
        // before a row is written.
        ignited += igrain(g, kGrainIgnition);
        mass += rgrain(g, kMass);
        const double A = rgrain(g, kBurnArea);
        // Burn areas weight the grain means. Areas 1 and 3 with pressures 10 and 20 give 70 / 4 =
        // 17.5. If the total area is 0 the division below is skipped.
        S5 += A;
        sp += A * rgrain(g, kPressure);
        sT += A * rgrain(g, kTemp);
        sr += A * rgrain(g, kRate);
        pmin = std::min(pmin, rgrain(g, kPresMin));
        pmax = std::max(pmax, rgrain(g, kPresMax));
        tmin = std::min(tmin, rgrain(g, kTempMin));
        tmax = std::max(tmax, rgrain(g, kTempMax));
        rmin = std::min(rmin, rgrain(g, kRateMin));
        rmax = std::max(rmax, rgrain(g, kRateMax));
    }
    if (S5 != 0.0) {
        sp /= S5;
        sT /= S5;
        sr /= S5;
    }
    std::string line = ffmt::E(time_data[kCurrentTime], 13, 6) + ffmt::I(ignited, 10);
    for (const double v : {mass, S5, sp, pmin, pmax, sT, tmin, tmax, sr, rmin, rmax})
        line += ffmt::E(v, 13, 5);
    io::unit_write(unit, line);
}

} // namespace

void powder_burn_cfd_grains() {
    const std::int32_t nf = face_total, nn = node_total;
    std::fill(ptr(ip_pburn_fsmall), ptr(ip_pburn_fsmall) + nf, 0);
    // All nodes start as marked; the element pass of grain_update clears those touched by a
    // healthy element, so this has to come before the grains.
    std::fill(ptr(ip_pburn_nsmall), ptr(ip_pburn_nsmall) + nn, 1);
    work.W = 0.0;
    const std::int32_t grains = grain_count();
    const Faces F = faces_view();
    if (grains > 0) {
        // Done once, on the first update with grains. The largest grain sets the size: 200
        // elements reserve 1200 entries, so the lists need not grow while the faces are collected.
        if (work.list.capacity() == 0) {
            // The face list holds a grain's burning faces: at most six per element.
            std::size_t most = 0;
            for (std::int32_t g = 1; g <= grains; ++g)
                most = std::max<std::size_t>(most, 6 * std::size_t(at(ip_pburn_ptr_element, g + 1) -
                                                                   at(ip_pburn_ptr_element, g)));
            work.list.reserve(most);
            work.taking.reserve(most);
        }
        const double t = time_data[kCurrentTime], dt = time_data[kTimeStep];
        const double p0 = cfd::rw(9), ef = at(ip_pburn_rdata, 5);
        for (std::int32_t g = 1; g <= grains; ++g)
            grain_update(g, F, t, dt, p0, ef);
    }
    // Also written without grains, when it is 0. This is the real word that set-up filled with the
    // initial energy.
    at(ip_pburn_rdata, 2) = work.W;
    // Runs after all grains, since it reads their new pressures and the node rates of this update.
    histories_set(F);
    if (time_data[kSinceText] >= time_data[kTextInterval]) row_write();
}

void powder_burn_cfd_step(std::int32_t phase) {
    if (powder_burn_material_present[0] != 1) return;
    if (phase == 1) {
        // The update reads the element kinematics the devices hold while they process the
        // elements.
        if (gpu_elements_switch() > 0) {
            // Two families are enough, because set-up accepts powder elements of types 2 and 7
            // only.
            struct Family {
                std::int32_t type;
                NamedArray<Pool::r> fmat, ini_fmat, volume, inivol;
            };
            const Family families[] = {
                {2, ip_hexl_fmat, ip_hexl_ini_fmat, ip_hexl_volume, ip_hexl_inivol},
                {7, ip_pril_fmat, ip_pril_ini_fmat, ip_pril_volume, ip_pril_inivol},
            };
            for (const Family& f : families) {
                if (element_count(f.type) == 0) continue;
                const std::pair<std::int32_t, NamedArray<Pool::r>> codes[] = {
                    {2, f.fmat}, {3, f.ini_fmat}, {16, f.volume}, {17, f.inivol}};
                for (const auto& [code, array] : codes)
                    gpu::gpu_get_element_data_(f.type, code, ptr(array));
            }
        }
        // Follows the fetch, because the mass balance and the erosion tests read the element
        // volumes on the host.
        powder_burn_cfd_grains();
    } else if (phase == 2)
        powder_rigid_grains();
}

} // namespace tervane
