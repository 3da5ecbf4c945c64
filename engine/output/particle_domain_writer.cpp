/*
 * Writes the particles of each sub-domain as tagged chunks and merges the smallest and largest
 * values of the quantities into the sub-domain's range slot. writeData walks the sub-domain
 * records in order with a running particle offset, because the arrays of the view run across the
 * sub-domains. The write methods it calls assemble a chunk in the inherited buffer_, pass it to
 * writeChunk and then, where the quantity has a range, go over the active particles again. buffer_
 * and scratch_ are reused from chunk to chunk, so one writer object can serve only one call at a
 * time.
 */
#include "output/particle_domain_writer.hpp"

#include "core/smp.hpp"

#include <array>
#include <cmath>

namespace trv_output {

namespace {

constexpr std::int32_t kActivityTag = 1050, kScalarTag = 1051, kVectorTag = 1052;
constexpr std::int32_t kSurfaceTag = 1063;
constexpr std::int32_t kCoordinateKind = 2000, kVelocityKind = 2001, kScalarKind = 3996;
constexpr std::int32_t kSphTypeCode = 4001;
constexpr std::int32_t kParticleCategory = 32, kParticleLocation = 7, kScalarAttribute = 53;
// Codes count up by component: coordinates use 18 to 20, displacements 21 to 24 and velocities 25
// to 28, the fourth of the last two being the magnitude.
constexpr std::int32_t kFirstCoordinateName = 18, kFirstDisplacementName = 21,
                       kFirstVelocityName = 25;
constexpr float kLargest = 3.4028235e38f;
constexpr std::int64_t kGrain = 4096;

// Starts inverted, so the first value taken sets both ends: 2.5 gives lo = hi = 2.5. A NaN fails
// both comparisons and leaves the range as it was.
struct Range {
    float lo = kLargest, hi = -kLargest;
    void take(float v) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    // Both ends count as values, so taking in a range that has seen none would stretch this one to
    // -3.4e38 .. 3.4e38. activeRanges therefore skips the slices without an active particle.
    void take(const Range& r) {
        take(r.lo);
        take(r.hi);
    }
};

// Ranges of up to four quantities over the active particles of [0, n), slice by slice on the
// pool and combined in slice order; value(i, out) fills out[0 .. count - 1]. No active
// particle gives 0 and 0.
template <int count, class Value>
std::array<Range, count> activeRanges(const std::int32_t* removed, std::int64_t n, Value value) {
    // Each slice k writes only its own element of part and any, so the threads need no lock. any
    // must stay an array of whole bools; packed bits would make neighbouring slices share a byte.
    std::array<std::array<Range, count>, tervane::kSmpMaxRanges> part{};
    std::array<bool, tervane::kSmpMaxRanges> any{};
    tervane::smp_for(n, kGrain, [&](std::int64_t first, std::int64_t end, std::int32_t k) {
        auto& r = part[static_cast<std::size_t>(k)];
        float v[count];
        for (std::int64_t i = first; i < end; ++i) {
            if (removed != nullptr && removed[i] != 0) continue;
            any[static_cast<std::size_t>(k)] = true;
            value(i, v);
            for (int c = 0; c < count; ++c)
                r[static_cast<std::size_t>(c)].take(v[c]);
        }
    });
    std::array<Range, count> all{};
    bool seen = false;
    for (std::size_t k = 0; k < part.size(); ++k) {
        if (!any[k]) continue;
        seen = true;
        for (int c = 0; c < count; ++c)
            all[static_cast<std::size_t>(c)].take(part[k][static_cast<std::size_t>(c)]);
    }
    // Without this the inverted start limits would reach the range records of a sub-domain whose
    // particles are all removed.
    if (!seen)
        for (Range& r : all)
            r.lo = r.hi = 0.0f;
    return all;
}

// Fills in what the particle quantities have in common (category, location, layer 1); callers
// supply what differs. The sub-domain id becomes the owner.
MinMax record(const std::string& name, const Range& r, std::int32_t attribute,
              std::int32_t quantity, std::int32_t id) {
    MinMax m;
    m.name = name;
    m.minimum = r.lo;
    m.maximum = r.hi;
    m.category = kParticleCategory;
    m.attribute = attribute;
    m.quantity = quantity;
    m.location = kParticleLocation;
    m.owner = id;
    m.layer = 1;
    return m;
}

// Squares in double: a component above about 1.8e19 would already overflow a float when squared,
// although the magnitude itself may still fit.
float magnitude3(const float* v) {
    const double x = v[0], y = v[1], z = v[2];
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

// component is the number of a block in the SPH history, each block holding one value for every
// SPH particle; setting is the switch that turns the quantity on.
struct SphScalar {
    const char* name;
    std::int32_t component;
    std::int32_t quantity;
    int setting; // -1: always
};
// The table order is the order of the chunks in the output.
constexpr SphScalar kSphScalars[] = {
    {"Effective plastic strain", 0, 11, -1},
    {"Effective stress", 1, 31, -1},
    {"Damage", 2, 8, static_cast<int>(AttributeSetting::SphScalarDamage)},
    {"Temperature", 3, 35, static_cast<int>(AttributeSetting::SphScalarTemperature)},
    {"Volumetric strain", 7, 32, static_cast<int>(AttributeSetting::SphScalarVolumentricStrain)},
    {"Strain rate", 9, 33, static_cast<int>(AttributeSetting::SphScalarStrainRate)},
    {"Inelastic work", 11, 31, static_cast<int>(AttributeSetting::SphScalarEnergy)},
    {"Pressure", 14, 26, static_cast<int>(AttributeSetting::SphScalarPressure)},
    {"Merge", 21, 32, static_cast<int>(AttributeSetting::SphScalarMerge)},
    {"Crack tip", 22, 32, static_cast<int>(AttributeSetting::SphScalarCrack)},
    {"Yield stress", 4, 31, static_cast<int>(AttributeSetting::SphScalarYieldStress)},
};
// Same block as the Pressure entry above. Lode angle and triaxiality read it even when the
// pressure itself is not written.
constexpr std::int32_t kPressureComponent = 14;

} // namespace

// Adding p to the normal stresses gives the deviator, as pressure is positive in compression. The
// angle is asin(1.5 sqrt(3) J3 / J2^1.5) / 3, with 19.098593 = 180 / (3 pi), so it lies between
// -30 and 30 degrees. Uniaxial tension of 300 has p = -100 and deviator 200, -100, -100, hence J2
// = 30000, J3 = 2e6 and an angle of 30.
float sphLodeAngle(const float* s, float p) {
    const float dx = s[0] + p, dy = s[1] + p, dz = s[2] + p;
    const float txy = s[3], tyz = s[4], tzx = s[5];
    const float q = dx * dx + dy * dy + dz * dz + 2.0f * (txy * txy + tyz * tyz + tzx * tzx);
    const float j2 = 0.5f * q;
    // A purely hydrostatic state has no Lode angle and reports 0; the negated test also sends a
    // NaN here.
    if (!(j2 > 0.0f)) return 0.0f;
    const float j3 =
        dx * dy * dz + 2.0f * txy * tyz * tzx - (dz * txy * txy + dx * tyz * tyz + dy * tzx * tzx);
    // Rounding can carry the ratio just past 1 in uniaxial states, where asin would return NaN.
    const float x = std::clamp(2.598076f * j3 / std::pow(j2, 1.5f), -1.0f, 1.0f);
    return std::asin(x) * 19.098593f;
}

// Mean stress over von Mises stress, positive in tension: uniaxial tension of 300 has p = -100 and
// von Mises stress 300, giving 0.333. A state without shear gives 0 instead of a division by zero.
float sphTriaxiality(const float* s, float p) {
    const float dx = s[0] + p, dy = s[1] + p, dz = s[2] + p;
    const float txy = s[3], tyz = s[4], tzx = s[5];
    const float q = dx * dx + dy * dy + dz * dz + 2.0f * (txy * txy + tyz * tyz + tzx * tzx);
    const float vm = std::sqrt(1.5f * q);
    return vm > 0.0f ? -p / vm : 0.0f;
}

// Turns the removed marks round: a flag byte of 1 means active. removed must be present when n is
// above 0, whereas activeRanges takes a null as no particle removed.
void ParticleDomainWriter::writeActivity(std::ostream& os, std::int32_t state,
                                         const std::int32_t* removed, std::int32_t id,
                                         std::int32_t type, std::int32_t n) {
    const std::size_t count = static_cast<std::size_t>(std::max(n, 0));
    prepareBuffer(20 + count, true);
    appendHead(kActivityTag, state);
    appendI32(id);
    appendI32(type);
    // The count stands ahead of the flags in the chunk, so it needs a pass of its own.
    std::int32_t active = 0;
    for (std::size_t i = 0; i < count; ++i)
        active += removed[i] == 0 ? 1 : 0;
    appendI32(active);
    const std::size_t at = buffer_.size();
    buffer_.resize(at + count);
    unsigned char* flags = buffer_.data() + at;
    for (std::size_t i = 0; i < count; ++i)
        flags[i] = removed[i] == 0 ? 1 : 0;
    writeChunk(os);
}

// Copies three floats per particle and skips the rest of the stride. Removed particles are written
// too, which keeps positions in step with the activity flags; only the ranges leave them out. kind
// also selects the ranges: coordinates get three, any other kind gets the velocity names with a
// magnitude as fourth.
void ParticleDomainWriter::writeVector(std::ostream& os, std::int32_t state,
                                       std::vector<MinMax>& slot, const std::int32_t* removed,
                                       const float* vectors, std::int32_t id, std::int32_t type,
                                       std::int32_t stride, std::int32_t kind, std::int32_t n,
                                       std::int32_t quantity) {
    const std::int64_t count = std::max(n, 0);
    prepareBuffer(20 + 12 * static_cast<std::size_t>(count), true);
    appendHead(kVectorTag, state);
    appendI32(id);
    appendI32(type);
    appendI32(kind);
    const std::size_t at = buffer_.size();
    // The full size is set before the threads start, so each slice fills its own 12-byte places.
    // The pointer is taken afterwards because resize may move the storage.
    buffer_.resize(at + 12 * static_cast<std::size_t>(count));
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer_.data() + at);
    tervane::smp_for(count, kGrain, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t i = first; i < end; ++i)
            std::memcpy(out + 12 * i, vectors + stride * i, 3 * sizeof(float));
    });
    writeChunk(os);
    if (kind == kCoordinateKind) {
        const auto r = activeRanges<3>(removed, count, [&](std::int64_t i, float* v) {
            for (int c = 0; c < 3; ++c)
                v[c] = vectors[stride * i + c];
        });
        for (int c = 0; c < 3; ++c)
            mergeMinMax(slot, record(attributes().attributeName(kFirstCoordinateName + c),
                                     r[static_cast<std::size_t>(c)], kFirstCoordinateName + c,
                                     quantity, id));
        return;
    }
    const auto r = activeRanges<4>(removed, count, [&](std::int64_t i, float* v) {
        for (int c = 0; c < 3; ++c)
            v[c] = vectors[stride * i + c];
        v[3] = magnitude3(vectors + stride * i);
    });
    for (int c = 0; c < 4; ++c)
        mergeMinMax(slot,
                    record(attributes().attributeName(kFirstVelocityName + c),
                           r[static_cast<std::size_t>(c)], kFirstVelocityName + c, quantity, id));
}

// Writes no chunk, only ranges: the displacement is the current minus the initial coordinate, and
// the two arrays may have different strides.
void ParticleDomainWriter::displacementRanges(std::vector<MinMax>& slot,
                                              const std::int32_t* removed, const float* coordinates,
                                              std::int32_t coordinateStride, const float* initial,
                                              std::int32_t initialStride, std::int32_t id,
                                              std::int32_t n) {
    const auto r = activeRanges<4>(removed, std::max(n, 0), [&](std::int64_t i, float* v) {
        for (int c = 0; c < 3; ++c)
            v[c] = coordinates[coordinateStride * i + c] - initial[initialStride * i + c];
        // Reads the three differences just stored in v, so it has to follow the loop.
        v[3] = magnitude3(v);
    });
    for (int c = 0; c < 4; ++c)
        mergeMinMax(slot,
                    record(attributes().attributeName(kFirstDisplacementName + c),
                           r[static_cast<std::size_t>(c)], kFirstDisplacementName + c, 10, id));
}

// values is indexed from the sub-domain's first particle. A transform, if given, is called from
// several threads at once, and a second time for the range of active particles, so it must have no
// side effects and return the same result each time.
void ParticleDomainWriter::writeScalar(std::ostream& os, std::int32_t state,
                                       std::vector<MinMax>& slot, const std::int32_t* removed,
                                       std::int32_t id, std::int32_t type, const float* values,
                                       const ValueTransform& transform, const std::string& name,
                                       std::int32_t m, std::int32_t quantity) {
    const std::int64_t count = std::max(m, 0);
    prepareBuffer(20 + kNameFieldLength + 4 * static_cast<std::size_t>(count), true);
    appendHead(kScalarTag, state);
    appendI32(id);
    appendI32(type);
    appendI32(kScalarKind);
    appendName(name);
    const std::size_t at = buffer_.size();
    buffer_.resize(at + 4 * static_cast<std::size_t>(count));
    // The name before the values has any length, so the values need not be 4-byte aligned.
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer_.data() + at);
    const auto value = [&](std::int64_t i) {
        return transform ? transform(values, static_cast<std::size_t>(i)) : values[i];
    };
    tervane::smp_for(count, kGrain, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t i = first; i < end; ++i) {
            const float v = value(i);
            std::memcpy(out + 4 * i, &v, sizeof(float));
        }
    });
    writeChunk(os);
    const auto r =
        activeRanges<1>(removed, count, [&](std::int64_t i, float* v) { v[0] = value(i); });
    mergeMinMax(slot, record(name, r[0], kScalarAttribute, quantity, id));
}

void ParticleDomainWriter::writeSurface(std::ostream& os, std::int32_t state, const float* surface,
                                        std::int32_t id, std::int32_t type, std::int32_t n) {
    std::size_t listed = 0;
    // This test must agree with the one in the writing loop, or the buffer would be sized for a
    // different number of 20-byte entries.
    if (surface != nullptr)
        for (std::int32_t i = 0; i < n; ++i)
            listed += surface[4 * std::int64_t{i} + 3] - 0.6f >= 0.0f ? 1 : 0;
    prepareBuffer(16 + 20 * listed, true);
    appendHead(kSurfaceTag, state);
    appendI32(id);
    appendI32(type);
    if (surface != nullptr)
        for (std::int32_t i = 0; i < n; ++i) {
            const float* s = surface + 4 * std::int64_t{i};
            const float level = s[3] - 0.6f;
            if (!(level >= 0.0f)) continue;
            appendI32(i);
            for (int c = 0; c < 3; ++c)
                appendF32(s[c]);
            appendF32(level);
        }
    writeChunk(os);
}

void ParticleDomainWriter::writeData(std::ostream& os, std::int32_t state, RangeTable& ranges,
                                     const PdomainView& v) {
    const OutputAttributeSettings& s = switches();
    const std::int64_t N = v.particleCount;
    // first is the offset of the current sub-domain. F is the offset of the first SPH sub-domain,
    // -1 until one is met, and S the number of particles from there to the end, which is the block
    // length of the SPH arrays. This relies on the SPH sub-domains coming last.
    std::int64_t first = 0, F = -1, S = 0;
    for (std::int32_t b = 0; b < v.subdomainCount; ++b) {
        const std::int32_t* rec = v.subdomains + 10 * std::int64_t{b};
        const std::int32_t id = rec[0], type = rec[1];
        // Limits the record's count to the particles left: with N = 1000 and first = 900, a count
        // of 250 becomes 100, and a negative count becomes 0.
        const std::int32_t n = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(rec[2], 0, std::max<std::int64_t>(N - first, 0)));
        std::vector<MinMax>& slot = rangeSlot(ranges, static_cast<std::size_t>(b));
        const bool sph = type >= kSphTypeCode;
        if (sph && F < 0) {
            F = first;
            S = N - F;
        }
        const std::int32_t* removed = v.removed + first;
        writeActivity(os, state, removed, id, type, n);
        const float* x = v.coordinates + v.coordinateStride * first;
        writeVector(os, state, slot, removed, x, id, type, v.coordinateStride, kCoordinateKind, n,
                    7);
        displacementRanges(slot, removed, x, v.coordinateStride,
                           v.initialCoordinates + v.initialStride * first, v.initialStride, id, n);
        if (attributeWritten(s, AttributeSetting::ParticleVectorVelocity))
            writeVector(os, state, slot, removed, v.velocities + 4 * first, id, type, 4,
                        kVelocityKind, n, 40);
        if (attributeWritten(s, AttributeSetting::ParticleScalarPressure))
            writeScalar(os, state, slot, removed, id, type, v.surfacePressure + first, {},
                        "Surface pressure", n, 26);
        if (attributeWritten(s, AttributeSetting::ParticleScalarBurnFraction))
            writeScalar(os, state, slot, removed, id, type, v.burnFraction + first, {},
                        "Burn fraction", n, 0);
        // Other particles take their temperature from the particle array, SPH particles from
        // history block 3. This branch leaves early and so must advance first itself.
        if (!sph) {
            if (attributeWritten(s, AttributeSetting::ParticleScalarTemperature))
                writeScalar(os, state, slot, removed, id, type, v.temperature + first, {},
                            "Temperature", n, 35);
            first += n;
            continue;
        }
        // Offset within an SPH block. With N = 1000 and F = 400, S is 600, and the pressure of
        // particle 450 is at 14 * 600 + 50 = 8450.
        const std::int64_t s0 = first - F;
        for (const SphScalar& q : kSphScalars) {
            if (q.setting >= 0 && !attributeWritten(s, static_cast<AttributeSetting>(q.setting)))
                continue;
            writeScalar(os, state, slot, removed, id, type, v.sphHistory + q.component * S + s0, {},
                        q.name, n, q.quantity);
        }
        const float* pressure = v.sphHistory + kPressureComponent * S + s0;
        // Gathers the six stress components, which lie S apart, and evaluates measure into
        // scratch_. The next call overwrites scratch_, which is fine because writeScalar has
        // finished with it on return.
        const auto computed = [&](const char* name, std::int32_t quantity, auto measure) {
            scratch_.resize(static_cast<std::size_t>(n));
            tervane::smp_for(n, kGrain, [&](std::int64_t a, std::int64_t e, std::int32_t) {
                for (std::int64_t i = a; i < e; ++i) {
                    float sigma[6];
                    for (int k = 0; k < 6; ++k)
                        sigma[k] = v.sphStress[k * S + s0 + i];
                    scratch_[static_cast<std::size_t>(i)] = measure(sigma, pressure[i]);
                }
            });
            writeScalar(os, state, slot, removed, id, type, scratch_.data(), {}, name, n, quantity);
        };
        if (attributeWritten(s, AttributeSetting::SphScalarLodeAngle))
            computed("Lode angle", 2, sphLodeAngle);
        if (attributeWritten(s, AttributeSetting::SphScalarTriaxiality))
            computed("Triaxiality", 22, sphTriaxiality);
        // Unlike the SPH history, this array is indexed over all particles, so it takes first and
        // not s0.
        writeSurface(os, state, v.surfaceDetection ? v.surfaceDetection + 4 * first : nullptr, id,
                     type, n);
        first += n;
    }
}

} // namespace trv_output
