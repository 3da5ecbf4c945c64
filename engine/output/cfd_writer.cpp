/*
 * Writes the CFD grid's cell fields as chunks and records the value range of each in the state's
 * range table. For every enabled field writeData sizes the buffer and appends the common head,
 * then makes one pass over the cells that both appends the values and tracks their range, writes
 * the chunk, and merges the range. The head announces the number of values, so the appends that
 * follow must match it.
 */
#include "output/cfd_writer.hpp"

#include "output/attribute_settings.hpp"
#include "output/attribute_table.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace trv_output {

namespace {

constexpr std::int32_t kScalarTag = 1062, kVectorTag = 1068;
constexpr std::int32_t kCfdCategory = 64, kCfdLocation = 8;
constexpr std::int32_t kScalarAttribute = 53, kVelocityAttribute = 55;
constexpr std::int32_t kFirstVelocityName = 25;

// Velocity has four floats per cell, of which three are used. The squares are summed in double
// because a float overflows early: 1e20 squared is 1e40, above the float limit of about 3.4e38.
float magnitude(const float* v, std::size_t i) {
    const double x = v[4 * i], y = v[4 * i + 1], z = v[4 * i + 2];
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

struct Range {
    // The limits start inverted so that the first ordinary value replaces both.
    float lo = 3.4028235e38f, hi = -3.4028235e38f;
    void take(float v) {
        // Two separate tests, since one value may set both ends. A NaN fails both and leaves the
        // range alone, though it is still written to the chunk.
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
};

MinMax record(const std::string& name, const Range& r, std::int32_t attribute,
              std::int32_t quantity, std::int32_t domain) {
    MinMax m;
    m.name = name;
    m.minimum = r.lo;
    m.maximum = r.hi;
    m.category = kCfdCategory;
    m.attribute = attribute;
    m.quantity = quantity;
    m.location = kCfdLocation;
    m.owner = domain;
    m.layer = 1;
    return m;
}

} // namespace

void CfdWriter::writeData(std::ostream& os, std::int32_t state, RangeTable& ranges,
                          const CfdView& cfd) {
    const std::int32_t* dims = cfd.gridDimensions;
    const std::size_t n = static_cast<std::size_t>(std::int64_t{dims[0]} * dims[1] * dims[2]);
    const auto head = [&](std::int32_t tag, std::int32_t field, std::size_t values) {
        // The 24 bytes are the six grid block floats and the 12 the three dimensions. For 1000
        // cells a scalar field adds 4000 bytes of values and a vector field 12000.
        prepareBuffer(20 + 24 + 12 + kNameFieldLength + 4 * values, true);
        appendHead(tag, state);
        appendI32(field);
        appendI32(version_);
        appendI32(1);
        for (int a = 0; a < 3; ++a)
            appendF32(cfd.gridBlockA[a]);
        for (int a = 0; a < 3; ++a)
            appendF32(cfd.gridBlockB[a]);
        for (int a = 0; a < 3; ++a)
            appendI32(dims[a]);
    };
    // The view holds one grid, that of the first domain: written once, under domain 1.
    for (std::int32_t d = 1; d <= std::min(cfd.domainCount, 1); ++d) {
        std::vector<MinMax>& slot = rangeSlot(ranges, static_cast<std::size_t>(d - 1));
        // Here value is a callable from cell index to float, so stored arrays and computed
        // magnitudes share one path.
        const auto scalar = [&](const std::string& name, std::int32_t field, std::int32_t quantity,
                                auto value) {
            head(kScalarTag, field, n);
            appendName(name);
            Range r;
            for (std::size_t i = 0; i < n; ++i) {
                const float v = value(i);
                r.take(v);
                appendF32(v);
            }
            writeChunk(os);
            // All scalar fields carry the same attribute number; their records differ by name and
            // quantity.
            mergeMinMax(slot, record(name, r, kScalarAttribute, quantity, d));
        };
        const OutputAttributeSettings& s = switches();
        if (attributeWritten(s, AttributeSetting::CfdVectorVelocity)) {
            // Field number 2 serves both the vector and the magnitude form. The vector takes
            // precedence, so a state never holds both.
            head(kVectorTag, 2, 3 * n);
            appendName("Velocity");
            Range r[4];
            for (std::size_t i = 0; i < n; ++i) {
                for (int a = 0; a < 3; ++a) {
                    appendF32(cfd.velocity[4 * i + a]);
                    r[a].take(cfd.velocity[4 * i + a]);
                }
                // The magnitude is not stored with the vector, but its range is kept as a fourth
                // entry.
                r[3].take(magnitude(cfd.velocity, i));
            }
            writeChunk(os);
            for (int a = 0; a < 4; ++a)
                mergeMinMax(slot, record(attributes().attributeName(kFirstVelocityName + a), r[a],
                                         kVelocityAttribute + a, 40, d));
        } else if (attributeWritten(s, AttributeSetting::CfdScalarVelocity)) {
            scalar("Velocity magnitude", 2, 40,
                   [&](std::size_t i) { return magnitude(cfd.velocity, i); });
        }
        // The inner lambda copies the pointer, so it stays usable after plain returns; the array
        // itself must outlive the scalar call.
        const auto plain = [](const float* a) { return [a](std::size_t i) { return a[i]; }; };
        if (attributeWritten(s, AttributeSetting::CfdScalarPressure))
            scalar("Pressure", 1, 26, plain(cfd.pressure));
        if (attributeWritten(s, AttributeSetting::CfdScalarExplosive))
            scalar("Explosive", 3, 0, plain(cfd.material));
        if (attributeWritten(s, AttributeSetting::CfdScalarDensity))
            scalar("Density", 4, 9, plain(cfd.gasDensity));
        if (attributeWritten(s, AttributeSetting::CfdScalarTemperature))
            scalar("Temperature", 5, 35, plain(cfd.temperature));
    }
}

} // namespace trv_output
