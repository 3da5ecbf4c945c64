#pragma once
// The argument records through which the GPU entries hand a call to the solver object and its
// device modules: the solver core's array addresses and the call's scalars, in a fixed order
// and width. Records are plain structs passed by value; the modules read them.
//
// Each record has a fill routine that takes the entry's arguments as numbered addresses
// (args[k - 1] is parameter k) and reads each one as the record's field wants it: the address
// itself, the 32-bit integer behind it, the double behind it, or that double narrowed to a
// 4-byte real. Ranges of parameters whose meaning belongs to the consuming module are kept as
// arrays of addresses, in parameter order.

#include <cstdint>
#include <span>

namespace tervane::gpu {

using GpuArgs = std::span<void* const>;

// Kinematics of one solid family (entry parameters 2 to 8).
struct DefgradRuntimeParam {
    std::int32_t* elementFail;
    double* nodeCoordinates;
    double* elementSize;
    double* shapeDerivatives;
    double* elementVolume;
    double* strainIncrement;
    double* history;
};

// Stress update of one family (parameters 2 to 14).
struct StressParam {
    std::int32_t* elementFail;
    double* stress;
    double* rotation;
    double* stiffness;
    double* materialParameters;
    double* eosParameters;
    double* eosData;
    float* damage;
    std::int32_t thermalActive;
    std::int32_t damageOutput;
    double previousTimeStep;
    double timeStep;
    double time;
};

// Internal forces of one family (parameters 2 to 9).
struct InternalForcesParam {
    double* stress;
    double* strain;
    double* deformationGradient;
    double* rotation;
    double* history;
    double time;
    double timeStep;
    double startTime;
};

struct SmoothPressureParam {
    std::int32_t nodeDataChanged;
};

// Contact pre-pass (13 parameters).
struct ContactPreParam {
    float* contactForce;
    float* contactDistance;
    float* contactNormal;
    float* contactSlide;
    std::int32_t* setupIntegers;
    double* setupReals1;
    double* setupReals2;
    double* contactRealData;
    double* setupOutput; // the step distance d
    std::int32_t setupSwitch;
    std::int32_t* setupCount;
    double preBound;
    double timeStep;
};

struct CgSetupParam {
    float* matrixValues;
    std::int32_t* rowIndex;
    std::int32_t* columnIndex;
    std::int32_t p4, p5;
};

struct ElementSetupParam {
    void* arrays[32];       // P2-P6, P31, P32, P33, P7-P30
    std::int32_t values[8]; // P34-P41
    std::int32_t zero;
    std::int32_t p42, p43;
};

struct ParticlesSetupParam {
    std::int32_t values[9]; // P1-P9
    float p10;
    std::int32_t p35;
    void* arrays1[4]; // P11-P14
    std::int32_t p15;
    void* arrays2[19]; // P16-P34
};

struct TimeIntegrationSetupParam {
    void* arrays[14];        // P1-P14
    std::int32_t values[16]; // P15-P30
    double p31;
};

struct ContactSetupParam {
    std::int32_t values[5]; // P1-P5
    std::int32_t entry;     // entry (value P4) of the array P12, counted from 0, minus 1
    std::int32_t p6;
    void* arrays[9]; // P7-P15
};

struct PolygonSetupParam {
    std::int32_t values[5]; // P1-P5
    std::int32_t entry;     // entry (value P4) of the array P14, counted from 0, minus 1
    std::int32_t p6;
    void* arrays[9]; // P7-P13, P15, P16
};

struct VaaSetupParam {
    void* arrays1[16];      // P1-P16
    std::int32_t values[7]; // P17-P23
    std::int32_t p24Plus1;
    std::int32_t p25Positive, p26Positive; // 1 when the value is above 0
    void* arrays2[15];                     // P27-P41
    std::int32_t p42;
    void* arrays3[4]; // P43-P46
    std::int32_t p47;
};

struct CfdSetupParam {
    void* arrays[18]; // P1-P15, P18, P16, P17
    std::int32_t p19, p20;
};

struct PolygonUpdateParam {
    void* arrays[3];
};

struct CgSolveParam {
    void* arrays[3];
};

struct ParticlesRunParam {
    void* arrays[50];       // P1-P50
    double reals[3];        // P51-P53
    std::int32_t values[3]; // P54-P56
    double p57;
    std::int32_t p58;
    float p59, p60;
};

struct TimeIntegrationDataParam {
    void* arrays[7];
};

struct AccelerationParam {
    void* arrays[13];
    std::int32_t p14, p15;
};

struct TimeIntegrationParam {
    void* arrays[18];
    double reals[3]; // P19-P21
    std::int32_t p22, p23;
};

struct CfdRunParam {
    void* arrays[16]; // P1-P14, P16, P17
    float p15, p18, p19;
    std::int32_t p20;
    float p21, p22;
};

struct CfdSphCouplingParam {
    void* arrays[3];
    float p4, p5;
};

struct ContactSearchParam {
    void* arrays1[8]; // P1-P8
    float p9;
    void* arrays2[2]; // P10, P11
    std::int32_t p12;
    double p13, p14;
};

struct CfdCouplingDataParam {
    void* arrays[6];
    std::int32_t value;
};

// The 43 fields of the assessment run.
struct VaaRunParam {
    void* arrays1[33]; // fields 1-33
    std::int32_t f34;
    void* arrays2[4]; // fields 35-38
    void* f39;
    std::int32_t f40;
    std::int32_t f41;      // a value plus 1
    std::int32_t f42, f43; // 1 when the value is above 0
};

DefgradRuntimeParam defgrad_runtime_param(GpuArgs p);
StressParam stress_param(GpuArgs p);
InternalForcesParam internal_forces_param(GpuArgs p);
SmoothPressureParam smooth_pressure_param(GpuArgs p);
ContactPreParam contact_pre_param(GpuArgs p);
CgSetupParam cg_setup_param(GpuArgs p);
ElementSetupParam element_setup_param(GpuArgs p);
ParticlesSetupParam particles_setup_param(GpuArgs p);
TimeIntegrationSetupParam time_integration_setup_param(GpuArgs p);
ContactSetupParam contact_setup_param(GpuArgs p);
PolygonSetupParam polygon_setup_param(GpuArgs p);
VaaSetupParam vaa_setup_param(GpuArgs p);
CfdSetupParam cfd_setup_param(GpuArgs p);
PolygonUpdateParam polygon_update_param(GpuArgs p);
CgSolveParam cg_solve_param(GpuArgs p);
ParticlesRunParam particles_run_param(GpuArgs p);
TimeIntegrationDataParam time_integration_data_param(GpuArgs p);
AccelerationParam acceleration_param(GpuArgs p);
TimeIntegrationParam time_integration_param(GpuArgs p);
CfdRunParam cfd_run_param(GpuArgs p);
CfdSphCouplingParam cfd_sph_coupling_param(GpuArgs p);
ContactSearchParam contact_search_param(GpuArgs p);
CfdCouplingDataParam cfd_get_coupling_data_param(GpuArgs p);
CfdCouplingDataParam cfd_set_coupling_data_param(GpuArgs p);
VaaRunParam vaa_run_full_param(GpuArgs p);
VaaRunParam vaa_run_param(GpuArgs p);

} // namespace tervane::gpu
