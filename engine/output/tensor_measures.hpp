#pragma once
// Scalar measures of the symmetric tensors kept per integration point (order xx, yy, zz, xy,
// yz, zx, single precision). Stress carries true shear; stored strains and strain increments
// carry engineering shear. The precisions are fixed so that the database values do not depend
// on the order of operations chosen by the compiler.

#include <array>
#include <cstdint>
#include <functional>

namespace trv_output {

using Tensor6 = std::array<float, 6>;

// A measure: six components and an integer argument (only principalValue reads it).
using Measure = std::function<float(const Tensor6&, std::int32_t)>;

inline constexpr float kThirdF = 0.33333334f; // single precision nearest to 1/3

float pressure(const Tensor6& t, std::int32_t = 0);
float effectiveStress(const Tensor6& t, std::int32_t = 0);
// effectiveStress with the sign of the mean stress (a mean that is not a number: negative).
float signedEffectiveStress(const Tensor6& t, std::int32_t = 0);
// Steps up to this stand for "no step yet": the extra state 0 of a continued run has step 0,
// and the state at the start of a fresh run the time loop's starting value 1e-20, over which
// the round-off increments of the set-up would read as rates of thousands per second.
inline constexpr double kNoStepYet = 1.0e-19;
// Effective rate of an engineering-shear strain increment over dt; 0 without a step.
float effectiveStrainRate(const Tensor6& increment, double dt);
// The measure object of effectiveStrainRate; reads dt when called.
Measure effectiveStrainRateMeasure(const float& dt);
// Principal value k: 0 largest, 1 middle, 2 smallest.
float principalValue(const Tensor6& t, std::int32_t k);
std::array<float, 3> principalValues(const Tensor6& t);
// The same values through the library's arc cosine, cosine and sine (principalValues gives
// its bits and falls back on it where it cannot be sure of them).
std::array<float, 3> principalValuesByLibrary(const Tensor6& t);

// What the principal values are made of: the mean `third`, the spread s (the deviatoric values
// are 2 s cos(a / 3 + 2 pi k / 3), a = acos(r)) and r in [-1, 1]; spread is false where the three
// are taken as equal (then each is the mean).
struct PrincipalSpread {
    double third, s, r;
    bool spread;
};
PrincipalSpread principalSpread(const Tensor6& t);
// cos(a / 3) and sin(a / 3) of a = acos(r), r in [-1, 1], within a few units in the last place
// (without the library's trigonometry).
void thirdOfArcCosine(double r, double& cosine, double& sine);

inline constexpr int kStressMeasureCount = 12;
// Pressure, effective stress, principal values 1-3, deviatoric principal values 1-3, maximum
// shear, triaxiality, normalised Lode angle, Lode angle in degrees.
std::array<float, kStressMeasureCount> stressMeasures(const Tensor6& t);

// Volumetric strain and effective strain of a tensor-shear strain.
std::array<float, 2> strainMeasures(const Tensor6& t);

} // namespace trv_output
