/*
 * Encodes the node ids and per-state node data as chunks of the result database. Each chunk is
 * built in the base class buffer in a fixed order: size the buffer, append tag and state, append
 * the payload, write it out. Large fields are copied in parallel, while id lists are gathered
 * serially and written only when they hold something. A reader therefore has to take a missing
 * list chunk as an empty list.
 */
#include "output/node_writer.hpp"

#include "core/node_ids.hpp"
#include "core/smp.hpp"

#include <algorithm>
#include <cstring>

namespace trv_output {

namespace {

constexpr std::int32_t kScalarFieldCode = 3998;
// Ties are stored as flat records of ten words, so tie t starts at word 10 t.
constexpr int kTieWords = 10;
// Words of a failing tie, counted from 0.
constexpr int kTieNode = 0;
constexpr int kTieStatus = 2;
constexpr int kTieValue = 3;
constexpr std::int32_t kTieFails = 2;

// A negative count becomes 0 before it is widened; converted directly it would turn into a huge
// buffer size.
std::size_t count(std::int32_t n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// A state's node fields are copied on the threads, in blocks of whole cache lines.
constexpr std::size_t kLine = 64;
// 256 lines of 64 bytes make 16384 bytes, the range size handed to smp_for.
constexpr std::int64_t kLinesPerRange = 256;

// The line count is rounded up and the last block cut back to bytes: 100 bytes make two lines,
// copied as 0..63 and 64..99. Ranges do not overlap, so the threads need no lock. The lambda
// refers to local variables, so smp_for has to finish its ranges before it returns.
void copyOnThreads(unsigned char* to, const void* from, std::size_t bytes) {
    const auto* source = static_cast<const unsigned char*>(from);
    const auto lines = static_cast<std::int64_t>((bytes + kLine - 1) / kLine);
    tervane::smp_for(lines, kLinesPerRange, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        const std::size_t a = static_cast<std::size_t>(first) * kLine;
        const std::size_t b = std::min(bytes, static_cast<std::size_t>(end) * kLine);
        std::memcpy(to + a, source + a, b - a);
    });
}

} // namespace

void NodeWriter::writeGeometry(std::ostream& os, std::int32_t state, std::int32_t nodeCount) {
    // The 8 bytes are tag and state, and each id takes 4 more.
    prepareBuffer(8 + 4 * count(nodeCount), true);
    appendHead(1004, state);
    for (std::int32_t i = 1; i <= nodeCount; ++i)
        appendI32(tervane::node_i2u(i));
    writeChunk(os);
}

void NodeWriter::writeVectorField(std::ostream& os, std::int32_t state, std::int32_t code,
                                  std::string_view name, const double* values, std::int32_t n) {
    // Twelve bytes for tag, state and code, then the name field and 24 bytes per node: 1000 nodes
    // need 24000 bytes of values.
    prepareBuffer(12 + kNameFieldLength + 24 * count(n), true);
    appendHead(1007, state);
    appendI32(code);
    appendName(name);
    appendField(values, 24 * count(n));
    writeChunk(os);
}

void NodeWriter::writeScalarField(std::ostream& os, std::int32_t state, std::string_view name,
                                  const float* values, std::int32_t n) {
    prepareBuffer(12 + kNameFieldLength + 4 * count(n), true);
    appendHead(1020, state);
    appendI32(kScalarFieldCode);
    appendName(name);
    appendField(values, 4 * count(n));
    writeChunk(os);
}

void NodeWriter::appendField(const void* values, std::size_t bytes) {
    if (bytes == 0) return;
    const std::size_t at = buffer_.size();
    // The buffer reaches its final size before the threads start, because growing it during the
    // copy could move the memory they write to. The pointer is taken after the resize for the same
    // reason.
    buffer_.resize(at + bytes);
    copyOnThreads(buffer_.data() + at, values, bytes);
}

void NodeWriter::writeList(std::ostream& os, std::int32_t tag, std::int32_t state,
                           const std::vector<std::int32_t>& words) {
    if (words.empty()) return;
    prepareBuffer(8 + 4 * words.size(), true);
    appendHead(tag, state);
    appendBytes(words.data(), 4 * words.size());
    writeChunk(os);
}

void NodeWriter::writeState(std::ostream& os, std::int32_t state, const NodeView& nodes,
                            const MergeFailureView& ties, const PdomainView& particles) {
    const std::int32_t n = nodes.nodeCount;
    const OutputAttributeTable& names = attributes();
    using E = AttributeEntry;
    using S = AttributeSetting;

    // Coordinates go out in each state, whatever the switches say; the three vector fields after
    // them depend on their own setting.
    writeVectorField(os, state, 2000, names.entry(E::Coordinate), nodes.coordinates, n);
    if (attributeWritten(switches(), S::FeVectorVelocity))
        writeVectorField(os, state, 2001, names.entry(E::Velocity), nodes.velocities, n);
    if (attributeWritten(switches(), S::FeVectorAcceleration))
        writeVectorField(os, state, 2002, names.entry(E::Acceleration), nodes.accelerations, n);
    if (attributeWritten(switches(), S::FeVectorContactForce))
        writeVectorField(os, state, 2005, names.entry(E::ContactForce), nodes.contactForces, n);

    std::vector<std::int32_t> tiedNodes, tieValues;
    for (std::int32_t t = 0; t < ties.count; ++t) {
        const std::int32_t* tie = ties.ties + static_cast<std::ptrdiff_t>(t) * kTieWords;
        if (tie[kTieStatus] != kTieFails) continue;
        const std::int32_t node = tie[kTieNode];
        // A node outside the model cannot be tested for freedom; it names no user node.
        if (node >= 1 && node <= n && nodes.freeNodes[node - 1] == 0)
            tiedNodes.push_back(tervane::node_i2u(node));
        // The value is kept for each failing tie, even when its node is left out. Three failing
        // ties with one on a free node give two ids in 1023 and three values in 1024, so the lists
        // cannot be paired by position.
        tieValues.push_back(tie[kTieValue]);
    }
    writeList(os, 1023, state, tiedNodes);
    writeList(os, 1024, state, tieValues);

    std::vector<std::int32_t> freeNodes;
    // Only the value 1 marks a node as free here, while the tie test above asks for 0; a node with
    // another value enters neither list.
    for (std::int32_t j = 1; j <= n; ++j)
        if (nodes.freeNodes[j - 1] == 1) freeNodes.push_back(tervane::node_i2u(j));
    writeList(os, 1032, state, freeNodes);

    writeScalarField(os, state, names.entry(E::ContactPenetration), nodes.contactPenetration, n);
    writeScalarField(os, state, names.entry(E::AddedMassPercent), nodes.addedMass, n);
    if (nodes.frictionSwitch != 0)
        writeScalarField(os, state, names.entry(E::FrictionEnergy), nodes.frictionEnergy, n);
    if (nodes.thicknessSwitch != 0) {
        writeScalarField(os, state, names.entry(E::ThicknessReduction), nodes.thicknessReduction,
                         n);
        writeScalarField(os, state, names.entry(E::Thickness), nodes.thickness, n);
    }
    // The same array is written in both cases; the particle count decides only the name under
    // which it appears.
    if (particles.impulseSwitch != 0) {
        const E impulse =
            particles.particleCount > 0 ? E::BlastImpulseIntensity : E::BlastAndSPHImpulseIntensity;
        writeScalarField(os, state, names.entry(impulse), nodes.impulseIntensity, n);
    }
}

} // namespace trv_output
