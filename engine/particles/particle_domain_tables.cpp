// The built-in tables of the particle domain: gas, explosive and soil materials (SI) and the
// thermal speed table, all as single-precision values of their decimals.
#include "particles/particle_domain.hpp"

namespace tervane {

// gamma, temperature [K], density [kg/m^3], co-volume fraction.
const std::array<AirMaterialRow, 3> kAirMaterials = {{
    {"USER      ", 0.0f, 0.0f, 0.0f, 0.0f},
    {"AIR       ", 1.4f, 293.0f, 1.2f, 0.03f},
    {"VOID      ", 0.0f, 0.0f, 0.0f, 0.0f},
}};

// gamma, energy per volume [J/m^3], density, co-volume fraction, packing fraction, detonation
// velocity [m/s].
const std::array<ExplosiveMaterialRow, 17> kExplosiveMaterials = {{
    {"USER      ", 0.0f, 0.0f, 0.0f, 0.0f, 0.45f, 0.0f},
    {"TNT       ", 1.299f, 7.0e9f, 1630.0f, 0.315f, 0.45f, 6930.0f},
    {"C4        ", 1.27f, 9.0e9f, 1601.0f, 0.347f, 0.45f, 8193.0f},
    {"PETN      ", 1.621f, 1.01e10f, 1770.0f, 0.188f, 0.45f, 8300.0f},
    {"ANFO      ", 1.28f, 2.9e9f, 782.0f, 0.235f, 0.45f, 5000.0f},
    {"M46       ", 1.315f, 7.05e9f, 1500.0f, 0.308f, 0.45f, 7680.0f},
    {"HMX       ", 1.345f, 1.05e10f, 1891.0f, 0.334f, 0.45f, 9110.0f},
    {"COMPA     ", 1.442f, 8.9e9f, 1650.0f, 0.259f, 0.45f, 8300.0f},
    {"COMPB     ", 1.428f, 8.5e9f, 1717.0f, 0.27f, 0.45f, 7980.0f},
    {"OCTOL     ", 1.598f, 9.6e9f, 1821.0f, 0.21f, 0.45f, 8480.0f},
    {"LX-10-1   ", 1.606f, 1.04e10f, 1865.0f, 0.211f, 0.45f, 8820.0f},
    {"PBXN-9010 ", 1.451f, 9.0e9f, 1787.0f, 0.276f, 0.45f, 8390.0f},
    {"TETRYL    ", 1.442f, 8.2e9f, 1730.0f, 0.265f, 0.45f, 7910.0f},
    {"PBXN-110  ", 1.375f, 8.7e9f, 1672.0f, 0.283f, 0.45f, 8330.0f},
    {"MCX-6100  ", 1.404f, 7.637e9f, 1710.0f, 0.262f, 0.45f, 7486.0f},
    {"NSP-711   ", 1.315f, 7.05e9f, 1500.0f, 0.308f, 0.45f, 7680.0f},
    {"LX-14-0   ", 1.576f, 1.02e10f, 1835.0f, 0.222f, 0.45f, 8800.0f},
}};

// density, grain contact stiffness [N/m], friction, damping, fill fraction, shear cap (0 stands
// for 1).
const std::array<SoilMaterialRow, 3> kSoilMaterials = {{
    {"USER      ", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"DRY       ", 1620.0f, 5.0e8f, 0.5f, 0.0f, 0.6f, 0.0f},
    {"WET       ", 2020.0f, 4.0e9f, 0.0f, 0.005f, 0.625f, 0.0f},
}};

// The entries rise strictly with the index, by 0.009 between the first few and by 0.177 between
// the last two (1.645 to 1.822), so an edit has to keep them in ascending order. The size is part
// of the type: dropping a value still compiles and leaves a 0.0f at index 98, behind the largest
// speed.
const std::array<float, 99> kThermalSpeeds = {
    0.009f, 0.018f, 0.027f, 0.036f, 0.053f, 0.062f, 0.071f, 0.080f, 0.089f, 0.098f, 0.107f,
    0.116f, 0.125f, 0.134f, 0.143f, 0.152f, 0.161f, 0.170f, 0.180f, 0.188f, 0.198f, 0.207f,
    0.208f, 0.217f, 0.226f, 0.235f, 0.245f, 0.254f, 0.263f, 0.273f, 0.283f, 0.292f, 0.302f,
    0.312f, 0.321f, 0.331f, 0.341f, 0.351f, 0.361f, 0.371f, 0.382f, 0.392f, 0.402f, 0.413f,
    0.423f, 0.434f, 0.445f, 0.455f, 0.466f, 0.477f, 0.489f, 0.500f, 0.511f, 0.523f, 0.535f,
    0.547f, 0.559f, 0.571f, 0.583f, 0.596f, 0.608f, 0.621f, 0.634f, 0.648f, 0.661f, 0.675f,
    0.689f, 0.704f, 0.718f, 0.733f, 0.749f, 0.764f, 0.780f, 0.797f, 0.814f, 0.831f, 0.849f,
    0.868f, 0.887f, 0.907f, 0.927f, 0.949f, 0.971f, 0.994f, 1.018f, 1.044f, 1.071f, 1.100f,
    1.131f, 1.164f, 1.199f, 1.238f, 1.282f, 1.330f, 1.386f, 1.453f, 1.535f, 1.645f, 1.822f,
};

// kind picks the table and m counts its rows from 1: explosive with m = 2 reads row 1, TNT, and
// gives 1630. A result of 0 does not tell a failed lookup from a USER or VOID row, which hold 0
// themselves. The float is widened as it is, so AIR gives the double nearest to 1.2f, not 1.2.
double builtin_density(std::int32_t kind, std::int32_t m) {
    // Tested before the subtraction, which would overflow for the lowest int32 value.
    if (m < 1) return 0.0;
    // Unsigned from here on, so the one comparison with size() in each case bounds the index,
    // which operator[] does not check: for air m = 3 reads row 2, the last, and m = 4 gives 0.
    const auto row = static_cast<std::size_t>(m - 1);
    switch (kind) {
    case subdomain_kind::air:
        return row < kAirMaterials.size() ? kAirMaterials[row].density : 0.0;
    case subdomain_kind::explosive:
        return row < kExplosiveMaterials.size() ? kExplosiveMaterials[row].density : 0.0;
    case subdomain_kind::soil:
        // The density as listed, not multiplied by the row's fill fraction: m = 3 gives 2020.
        return row < kSoilMaterials.size() ? kSoilMaterials[row].density : 0.0;
    default:
        return 0.0;
    }
}

} // namespace tervane
