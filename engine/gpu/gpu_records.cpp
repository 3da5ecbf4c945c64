/*
 * Turns the numbered addresses of a GPU entry's argument list into the typed record that a device
 * module reads. Small helpers fetch one parameter as an address, integer, double or float, or copy
 * a run of them into consecutive slots, and the fill routines are built from these. Scalars are
 * copied at the time of the call, while arrays are passed on as addresses into the caller's
 * memory. No length or address is checked here, so every parameter a routine reads must be
 * present, with a non-null address behind each scalar.
 */
#include "gpu/gpu_records.hpp"

namespace tervane::gpu {

namespace {

// k counts from 1, so k = 1 reads p[0]; k = 0 would wrap to a huge index.
void* a(GpuArgs p, int k) {
    return p[static_cast<std::size_t>(k - 1)];
}
template <class T> T* at(GpuArgs p, int k) {
    return static_cast<T*>(a(p, k));
}
std::int32_t v(GpuArgs p, int k) {
    return *at<std::int32_t>(p, k);
}
double d(GpuArgs p, int k) {
    return *at<double>(p, k);
}
// A 4-byte real handed over as a double.
float r4d(GpuArgs p, int k) {
    return static_cast<float>(d(p, k));
}
// Reads the four bytes as they stand, so it fits only parameters passed as 4-byte reals; one
// passed as a double needs r4d.
float r4(GpuArgs p, int k) {
    return *at<float>(p, k);
}
// Reduces a value to a flag: 5 gives 1, 0 and -3 give 0.
std::int32_t positive(GpuArgs p, int k) {
    return v(p, k) > 0 ? 1 : 0;
}
// Parameters first..last into consecutive slots from out; the slot after the last is returned.
void** addresses(void** out, GpuArgs p, int first, int last) {
    // Both ends are included: 2 to 6 fills five slots and returns out + 5, where a caller can
    // append a range that is out of order.
    for (int k = first; k <= last; ++k)
        *out++ = a(p, k);
    return out;
}
std::int32_t* values(std::int32_t* out, GpuArgs p, int first, int last) {
    for (int k = first; k <= last; ++k)
        *out++ = v(p, k);
    return out;
}

} // namespace

DefgradRuntimeParam defgrad_runtime_param(GpuArgs p) {
    return {at<std::int32_t>(p, 2), at<double>(p, 3), at<double>(p, 4), at<double>(p, 5),
            at<double>(p, 6),       at<double>(p, 7), at<double>(p, 8)};
}

StressParam stress_param(GpuArgs p) {
    // The list must follow the field order of StressParam: swapping two neighbours of the same
    // pointer type would still compile and hand over the wrong array.
    return {at<std::int32_t>(p, 2),
            at<double>(p, 3),
            at<double>(p, 4),
            at<double>(p, 5),
            at<double>(p, 6),
            at<double>(p, 7),
            at<double>(p, 8),
            at<float>(p, 9),
            v(p, 10),
            v(p, 11),
            d(p, 12),
            d(p, 13),
            d(p, 14)};
}

InternalForcesParam internal_forces_param(GpuArgs p) {
    return {at<double>(p, 2), at<double>(p, 3), at<double>(p, 4), at<double>(p, 5),
            at<double>(p, 6), d(p, 7),          d(p, 8),          d(p, 9)};
}

SmoothPressureParam smooth_pressure_param(GpuArgs p) {
    return {v(p, 1)};
}

ContactPreParam contact_pre_param(GpuArgs p) {
    return {at<float>(p, 1),  at<float>(p, 2),         at<float>(p, 3),
            at<float>(p, 4),  at<std::int32_t>(p, 5),  at<double>(p, 6),
            at<double>(p, 7), at<double>(p, 8),        at<double>(p, 9),
            v(p, 10),         at<std::int32_t>(p, 11), d(p, 12),
            d(p, 13)};
}

CgSetupParam cg_setup_param(GpuArgs p) {
    return {at<float>(p, 1), at<std::int32_t>(p, 2), at<std::int32_t>(p, 3), v(p, 4), v(p, 5)};
}

ElementSetupParam element_setup_param(GpuArgs p) {
    ElementSetupParam r{};
    // Slots 0 to 4 take parameters 2 to 6, slots 5 to 7 take 31 to 33, and slots 8 to 31 take 7 to
    // 30.
    void** o = addresses(r.arrays, p, 2, 6);
    o = addresses(o, p, 31, 33);
    addresses(o, p, 7, 30);
    values(r.values, p, 34, 41);
    r.zero = 0;
    r.p42 = v(p, 42);
    r.p43 = v(p, 43);
    return r;
}

ParticlesSetupParam particles_setup_param(GpuArgs p) {
    ParticlesSetupParam r{};
    values(r.values, p, 1, 9);
    r.p10 = r4d(p, 10);
    r.p35 = v(p, 35);
    addresses(r.arrays1, p, 11, 14);
    r.p15 = v(p, 15);
    addresses(r.arrays2, p, 16, 34);
    return r;
}

TimeIntegrationSetupParam time_integration_setup_param(GpuArgs p) {
    TimeIntegrationSetupParam r{};
    addresses(r.arrays, p, 1, 14);
    values(r.values, p, 15, 30);
    r.p31 = d(p, 31);
    return r;
}

ContactSetupParam contact_setup_param(GpuArgs p) {
    ContactSetupParam r{};
    values(r.values, p, 1, 5);
    // Parameter 4 is an index from 0 into array 12, which must be filled before this call: if it
    // is 3 and element 3 holds 8, entry becomes 7.
    r.entry = at<std::int32_t>(p, 12)[v(p, 4)] - 1;
    r.p6 = v(p, 6);
    addresses(r.arrays, p, 7, 15);
    return r;
}

PolygonSetupParam polygon_setup_param(GpuArgs p) {
    PolygonSetupParam r{};
    values(r.values, p, 1, 5);
    r.entry = at<std::int32_t>(p, 14)[v(p, 4)] - 1;
    r.p6 = v(p, 6);
    // Array 14 serves only the lookup above and gets no slot, so 15 and 16 land in slots 7 and 8.
    void** o = addresses(r.arrays, p, 7, 13);
    addresses(o, p, 15, 16);
    return r;
}

VaaSetupParam vaa_setup_param(GpuArgs p) {
    VaaSetupParam r{};
    addresses(r.arrays1, p, 1, 16);
    values(r.values, p, 17, 23);
    r.p24Plus1 = v(p, 24) + 1;
    r.p25Positive = positive(p, 25);
    r.p26Positive = positive(p, 26);
    addresses(r.arrays2, p, 27, 41);
    r.p42 = v(p, 42);
    addresses(r.arrays3, p, 43, 46);
    r.p47 = v(p, 47);
    return r;
}

CfdSetupParam cfd_setup_param(GpuArgs p) {
    CfdSetupParam r{};
    void** o = addresses(r.arrays, p, 1, 15);
    o = addresses(o, p, 18, 18);
    addresses(o, p, 16, 17);
    r.p19 = v(p, 19);
    r.p20 = v(p, 20);
    return r;
}

PolygonUpdateParam polygon_update_param(GpuArgs p) {
    PolygonUpdateParam r{};
    addresses(r.arrays, p, 1, 3);
    return r;
}

CgSolveParam cg_solve_param(GpuArgs p) {
    CgSolveParam r{};
    addresses(r.arrays, p, 1, 3);
    return r;
}

ParticlesRunParam particles_run_param(GpuArgs p) {
    ParticlesRunParam r{};
    addresses(r.arrays, p, 1, 50);
    for (int k = 0; k < 3; ++k)
        r.reals[k] = d(p, 51 + k);
    values(r.values, p, 54, 56);
    r.p57 = d(p, 57);
    r.p58 = v(p, 58);
    r.p59 = r4d(p, 59);
    r.p60 = r4d(p, 60);
    return r;
}

TimeIntegrationDataParam time_integration_data_param(GpuArgs p) {
    TimeIntegrationDataParam r{};
    addresses(r.arrays, p, 1, 7);
    return r;
}

AccelerationParam acceleration_param(GpuArgs p) {
    AccelerationParam r{};
    addresses(r.arrays, p, 1, 13);
    r.p14 = v(p, 14);
    r.p15 = v(p, 15);
    return r;
}

TimeIntegrationParam time_integration_param(GpuArgs p) {
    TimeIntegrationParam r{};
    addresses(r.arrays, p, 1, 18);
    for (int k = 0; k < 3; ++k)
        r.reals[k] = d(p, 19 + k);
    r.p22 = v(p, 22);
    r.p23 = v(p, 23);
    return r;
}

CfdRunParam cfd_run_param(GpuArgs p) {
    CfdRunParam r{};
    void** o = addresses(r.arrays, p, 1, 14);
    addresses(o, p, 16, 17);
    r.p15 = r4(p, 15);
    r.p18 = r4d(p, 18);
    r.p19 = r4(p, 19);
    r.p20 = v(p, 20);
    r.p21 = r4(p, 21);
    r.p22 = r4(p, 22);
    return r;
}

CfdSphCouplingParam cfd_sph_coupling_param(GpuArgs p) {
    CfdSphCouplingParam r{};
    addresses(r.arrays, p, 1, 3);
    r.p4 = r4d(p, 4);
    r.p5 = r4(p, 5);
    return r;
}

ContactSearchParam contact_search_param(GpuArgs p) {
    ContactSearchParam r{};
    addresses(r.arrays1, p, 1, 8);
    r.p9 = r4d(p, 9);
    addresses(r.arrays2, p, 10, 11);
    r.p12 = v(p, 12);
    r.p13 = d(p, 13);
    r.p14 = d(p, 14);
    return r;
}

CfdCouplingDataParam cfd_get_coupling_data_param(GpuArgs p) {
    CfdCouplingDataParam r{};
    addresses(r.arrays, p, 1, 6);
    r.value = v(p, 7);
    return r;
}

CfdCouplingDataParam cfd_set_coupling_data_param(GpuArgs p) {
    CfdCouplingDataParam r{};
    addresses(r.arrays, p, 1, 5);
    // The record is shared with the get routine, but this entry supplies only five arrays and no
    // value.
    r.arrays[5] = nullptr;
    r.value = 0;
    return r;
}

VaaRunParam vaa_run_full_param(GpuArgs p) {
    VaaRunParam r{};
    addresses(r.arrays1, p, 1, 33);
    r.f34 = v(p, 34);
    addresses(r.arrays2, p, 35, 38);
    // Parameters 39 to 41 are out of field order here: the address in 41 precedes the integers in
    // 39 and 40.
    r.f39 = a(p, 41);
    r.f40 = v(p, 39);
    r.f41 = v(p, 40) + 1;
    r.f42 = positive(p, 42);
    r.f43 = positive(p, 43);
    return r;
}

VaaRunParam vaa_run_param(GpuArgs p) {
    VaaRunParam r{};
    addresses(r.arrays1, p, 1, 3);
    // Fields 4 and 18 to 20 stay empty: the short entry has no such arrays.
    addresses(r.arrays1 + 4, p, 4, 16);
    // Parameters 17 to 29 fill slots 20 to 32, the end of the array. The skipped slots, and all of
    // arrays2, are null only because r is value-initialised.
    addresses(r.arrays1 + 20, p, 17, 29);
    r.f34 = v(p, 30);
    r.f39 = a(p, 31);
    r.f40 = 0;
    r.f41 = v(p, 33) + 1;
    // Parameters 32 and 33 cross over: 33 feeds f41, so a 4 there becomes 5, and 32 feeds the flag
    // f42.
    r.f42 = positive(p, 32);
    r.f43 = 0;
    return r;
}

} // namespace tervane::gpu
