/*
 * Offers two ways into one array of strings: by attribute index, which passes through a
 * range-checked translation, and directly by entry position, which does not. The enum names the
 * positions for direct access, so its values must agree with the order of the texts that the
 * constructor loads. After construction the public methods are const and leave the strings
 * unchanged.
 */
#pragma once
// Display texts under which the result writers label what they write: the 40-byte name fields
// of chunks and the names of range records. Fixed texts, built once per output manager and
// read-only afterwards.

#include <array>
#include <cstdint>
#include <string>

namespace trv_output {

// Positions run from 0 to 107, so this is one more than the last enumerator. It sizes both the
// member array and the table of texts it is filled from.
inline constexpr int kAttributeEntryCount = 108;
// Bounds the index test in attributeName and sizes the translation table; it is independent of the
// number of entries.
inline constexpr int kAttributeIndexCount = 67; // attribute indices 0 .. 66

// Entry positions of the table (positions 2, 3, 10 and 40 hold empty texts).
enum class AttributeEntry : std::int32_t {
    Unknown = 0,
    ContactPenetration = 1,
    // The values skip 2 and 3 because they are array positions, not a running count; closing the
    // gaps would shift the names that follow onto other texts.
    FrictionEnergy = 4,
    ThicknessReduction = 5,
    Thickness = 6,
    BlastImpulseIntensity = 7,
    SPHImpulseIntensity = 8,
    BlastAndSPHImpulseIntensity = 9,
    AddedMassPercent = 11,
    Structure = 12,
    EffectiveStrainRate = 13,
    Stress = 14,
    StressXX = 15,
    StressYY = 16,
    StressZZ = 17,
    StressXY = 18,
    StressYZ = 19,
    StressZX = 20,
    BackStress = 21,
    BackstressXX = 22,
    BackstressYY = 23,
    BackstressZZ = 24,
    BackstressXY = 25,
    BackstressYZ = 26,
    BackstressZX = 27,
    Strain = 28,
    StrainXX = 29,
    StrainYY = 30,
    StrainZZ = 31,
    StrainXY = 32,
    StrainYZ = 33,
    StrainZX = 34,
    Coordinate = 35,
    CoordinateX = 36,
    CoordinateY = 37,
    CoordinateZ = 38,
    CoordinateMagnitude = 39,
    DisplacementX = 41,
    DisplacementY = 42,
    DisplacementZ = 43,
    DisplacementMagnitude = 44,
    Velocity = 45,
    VelocityX = 46,
    VelocityY = 47,
    VelocityZ = 48,
    VelocityMagnitude = 49,
    Acceleration = 50,
    AccelerationX = 51,
    AccelerationY = 52,
    AccelerationZ = 53,
    AccelerationMagnitude = 54,
    ContactForce = 55,
    ContactForceX = 56,
    ContactForceY = 57,
    ContactForceZ = 58,
    ContactForceMagnitude = 59,
    Damage = 60,
    Density = 61,
    EffectivePlasticStrain = 62,
    SPHMass = 63,
    SPHPressure = 64,
    SPHDensity = 65,
    SPHFreeSurface = 66,
    SPHSmoothingLength = 67,
    SPHEffectivePlasticStrain = 68,
    SPHEffectiveStress = 69,
    SPHStressXX = 70,
    SPHStressYY = 71,
    SPHStressZZ = 72,
    SPHStressXY = 73,
    SPHStressYZ = 74,
    SPHStressZX = 75,
    SPHState = 76,
    VolumetricStrain = 77,
    Temperature = 78,
    BulkingPressure = 79,
    CreepStrain = 80,
    Pressure = 81,
    EffectiveStressSigned = 82,
    EffectiveStress = 83,
    FirstPrincipalStress = 84,
    SecondPrincipalStress = 85,
    ThirdPrincipalStress = 86,
    FirstDeviatoricPrincipalStress = 87,
    SecondDeviatoricPrincipalStress = 88,
    ThirdDeviatoricPrincipalStress = 89,
    MaxShearStress = 90,
    StressTriaxialityRatio = 91,
    NormalizedLodeAngle = 92,
    LodeAngle = 93,
    GenericScalar = 94,
    GenericNodeScalar = 95,
    GenericVectorX = 96,
    GenericVectorY = 97,
    GenericVectorZ = 98,
    GenericVectorMagnitude = 99,
    BurnFraction = 100,
    ComponentThickness = 101,
    GeometricInelasticStrain = 102,
    EffectiveGeometricStrain = 103,
    ErosionFlowVelocity = 104,
    FirstPrincipalStrain = 105,
    SecondPrincipalStrain = 106,
    ThirdPrincipalStrain = 107,
};

class OutputAttributeTable {
  public:
    OutputAttributeTable();

    // The text an attribute index selects; "Unknown" for an index that selects none.
    std::string attributeName(std::int32_t index) const;

    // The enumerator's value is used directly as the subscript. The reference points into this
    // table, so it is valid only as long as the table object exists.
    const std::string& entry(AttributeEntry e) const {
        return entries_[static_cast<std::size_t>(e)];
    }
    // The position is not checked and must lie in 0 to 107. An attribute index must not be passed
    // here: 21 is "Back Stress" as a position but "Displacement X" as an index.
    const std::string& entry(int position) const {
        return entries_[static_cast<std::size_t>(position)];
    }

  private:
    // Owned copies of the texts, in entry-position order.
    std::array<std::string, kAttributeEntryCount> entries_;
};

} // namespace trv_output
