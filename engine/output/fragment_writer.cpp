/*
 * Turns the fragments of one state into 1053 chunks on the result stream. writeData first locates
 * the SPH particles among the particle subdomains, then describes them and the nine element
 * families in the finder's input structures, and runs FragmentFinder and computeFragmentProperties
 * over the same inputs. The resulting list goes out fragment by fragment through writeFragment, or
 * through writeMixedFragment in mode 3. Both size the writer's buffer, append the words in a fixed
 * order and finish with writeChunk.
 */
#include "output/fragment_writer.hpp"

#include "core/run_state.hpp"

#include <iostream>
#include <vector>

namespace trv_output {

namespace {

constexpr std::int32_t kFragmentTag = 1053;
constexpr std::int32_t kSphTypeCode = 4001;

// Called before a count is cast to size_t, where -1 would become a huge length. It does not
// return, so code after the check can rely on counts of zero or more.
[[noreturn]] void negativeCount() {
    std::cerr << " Error: Output buffer array size exceeds addressable size.\n";
    tervane::program_exit_(1);
}

} // namespace

void FragmentWriter::writeFragment(std::ostream& os, std::int32_t state, std::int32_t kind,
                                   const tervane::FragmentRecord& f, const std::int32_t* members,
                                   std::int32_t number, std::int64_t count) {
    if (count < 0) negativeCount();
    const auto m = static_cast<std::size_t>(count);
    // The 6 words are tag, state, 100, number, mass and kind; the 18 are centre, velocity, spin
    // and shape. Ten members give 96 + 40 = 136 bytes. A word added below must be added here too.
    prepareBuffer(4 * (6 + 18) + 4 * m, true);
    appendHead(kFragmentTag, state);
    appendI32(100);
    appendI32(number);
    appendF32(f.mass);
    appendI32(kind);
    appendBytes(f.centre, sizeof f.centre);
    appendBytes(f.velocity, sizeof f.velocity);
    appendBytes(f.angular_velocity, sizeof f.angular_velocity);
    appendBytes(f.shape, sizeof f.shape);
    appendBytes(members, 4 * m);
    writeChunk(os);
}

// Two lists follow each other without a separator, so b and c are written ahead of them to show
// where the elements end and the particles begin. These two counts make the 8 leading words,
// against 6 in writeFragment.
void FragmentWriter::writeMixedFragment(std::ostream& os, std::int32_t state, std::int32_t kind,
                                        const tervane::FragmentRecord& f,
                                        const std::int32_t* elements, const std::int32_t* particles,
                                        std::int32_t number, std::int64_t b, std::int64_t c) {
    // Tested one by one, because a negative count could hide in a sum that is still positive.
    if (b < 0 || c < 0) negativeCount();
    prepareBuffer(4 * (8 + 18) + 4 * static_cast<std::size_t>(b + c), true);
    appendHead(kFragmentTag, state);
    appendI32(108);
    appendI32(number);
    appendI32(static_cast<std::int32_t>(b));
    appendI32(static_cast<std::int32_t>(c));
    appendF32(f.mass);
    appendI32(kind);
    appendBytes(f.centre, sizeof f.centre);
    appendBytes(f.velocity, sizeof f.velocity);
    appendBytes(f.angular_velocity, sizeof f.angular_velocity);
    appendBytes(f.shape, sizeof f.shape);
    appendBytes(elements, 4 * static_cast<std::size_t>(b));
    appendBytes(particles, 4 * static_cast<std::size_t>(c));
    writeChunk(os);
}

void FragmentWriter::writeData(std::ostream& os, std::int32_t state, std::int32_t mode,
                               const NodeView& nodes, const ElementView* elements,
                               const PdomainView& p, const MaterialView& materials) {
    // Particle lists per element of each family, and the SPH range F, S.
    std::vector<std::vector<std::vector<std::int32_t>>> attached(9);
    std::vector<std::vector<double>> volumes(9);
    // Sized per element even when no particle is attached, so that the finder's blocks can point
    // at a list for every element. Negative counts are taken as zero.
    for (int t = 0; t < 9; ++t)
        attached[static_cast<std::size_t>(t)].resize(
            static_cast<std::size_t>(std::max(elements[t].elementCount, 0)));
    std::int64_t first = 0, F = -1;
    std::vector<tervane::SphDensityEntry> densities;
    std::int32_t sphRecord = 0;
    for (std::int32_t b = 0; b < p.subdomainCount; ++b) {
        const std::int32_t* rec = p.subdomains + 10 * std::int64_t{b};
        if (rec[1] >= kSphTypeCode) {
            // The first SPH subdomain fixes F, the 0-based index of the first SPH particle. With
            // 300 other particles ahead of it, F is 300.
            if (F < 0) F = first;
            if (p.sphCommands != nullptr) {
                // SPH commands are matched to SPH subdomains by order of appearance, which is why
                // sphRecord advances only in this branch. Word 0 is the 1-based material number,
                // and word 2 a 1-based particle number within the SPH range.
                const std::int32_t* cmd = p.sphCommands + 100 * std::int64_t{sphRecord};
                const std::int32_t m = cmd[0];
                const float rho = m >= 1 && materials.materialParameters != nullptr
                                      ? static_cast<float>(
                                            materials.materialParameters[200 * std::int64_t{m - 1}])
                                      : 0.0f;
                // The finder compares against particle numbers over all particles.
                densities.push_back({static_cast<std::int32_t>(F + cmd[2] - 1), rho});
            }
            ++sphRecord;
        }
        // Subdomains of every type advance the running start, since particles are numbered through
        // all of them.
        first += std::max(rec[2], 0);
    }
    // Everything from F to the last particle counts as SPH, so the SPH subdomains must come after
    // all others. With 500 particles and F = 300, S is 200.
    const std::int64_t S = F >= 0 ? p.particleCount - F : 0;
    if (F < 0) F = -1;

    std::vector<float> positions, velocities, radii;
    tervane::SphParticleInput sph;
    if (S > 0) {
        for (std::int64_t s = 0; s < S; ++s) {
            const std::int64_t k = p.particleElements != nullptr ? 2 * (F + s) : -1;
            if (k < 0) break;
            const std::int32_t e = p.particleElements[k], t = p.particleElements[k + 1];
            // Pairs hold a 1-based element and its family; zero or out-of-range values mean no
            // attachment here. The list stores s, counted from the first SPH particle, to match
            // the arrays filled below.
            if (e > 0 && t > 0 && t <= 9 && e <= elements[t - 1].elementCount)
                attached[static_cast<std::size_t>(t - 1)][static_cast<std::size_t>(e - 1)]
                    .push_back(static_cast<std::int32_t>(s));
        }
        positions.resize(static_cast<std::size_t>(4 * S));
        velocities.resize(static_cast<std::size_t>(4 * S));
        radii.resize(static_cast<std::size_t>(S));
        for (std::int64_t s = 0; s < S; ++s) {
            const float* x = p.coordinates + p.coordinateStride * (F + s);
            const float* u = p.velocities + 4 * (F + s);
            // The fourth coordinate word is the particle's radius, copied out separately below.
            // Source coordinates may have a wider stride, while the copies are packed four to a
            // particle.
            for (int c = 0; c < 4; ++c) {
                positions[static_cast<std::size_t>(4 * s + c)] = x[c];
                velocities[static_cast<std::size_t>(4 * s + c)] = u[c];
            }
            radii[static_cast<std::size_t>(s)] = x[3];
        }
        sph.count = static_cast<std::int32_t>(S);
        sph.number_offset = static_cast<std::int32_t>(F);
        sph.removed = p.removed + F;
        sph.positions = positions.data();
        sph.velocities = velocities.data();
        sph.radii = radii.data();
        // The history is laid out in blocks of S values, and the damage is the third block.
        sph.damage = p.sphHistory + 2 * S;
        sph.densities = densities;
    }

    std::vector<tervane::ElementBlock> blocks(9);
    for (int t = 0; t < 9; ++t) {
        const ElementView& v = elements[t];
        tervane::ElementBlock& b = blocks[static_cast<std::size_t>(t)];
        b.count = std::max(v.elementCount, 0);
        if (b.count == 0) continue;
        b.node_stride = v.nodesPerElement;
        b.connectivity_nodes = v.cornerNodes > 0 ? v.cornerNodes : v.nodesPerElement;
        b.values_per_element = v.integrationPoints;
        b.nodes = v.connectivity;
        b.failed = v.erosionFlags;
        if (v.volume != nullptr)
            volumes[static_cast<std::size_t>(t)].assign(
                v.volume, v.volume + std::int64_t{b.count} * v.integrationPoints);
        // The block keeps addresses of these local vectors, so they must neither be resized nor go
        // out of scope until the properties have been computed. A family without volumes points at
        // an empty vector.
        b.volumes = &volumes[static_cast<std::size_t>(t)];
        b.attached_sph = &attached[static_cast<std::size_t>(t)];
    }
    tervane::FragmentNodeInput n;
    // Split node copies connect through the node they were split from.
    n.remap_flag = nodes.nodeSplit;
    n.node_table = nodes.splitMap;
    n.masses = nodes.masses;
    n.coordinates = nodes.coordinates;
    n.velocities = nodes.velocities;

    tervane::FragmentFinder finder;
    std::vector<tervane::FragmentRecord> list = finder.findFragments(mode, blocks, n, sph);
    tervane::computeFragmentProperties(list, blocks, n, sph, finder);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const tervane::FragmentRecord& f = list[i];
        // The number is the position in the finder's list, also when nothing is written for a
        // fragment, so the numbers in the file can have gaps.
        const auto number = static_cast<std::int32_t>(i + 1);
        const auto b = static_cast<std::int64_t>(f.element_ids.size());
        const auto c = static_cast<std::int64_t>(f.particles.size());
        if (mode == 3) {
            writeMixedFragment(os, state, 4, f, f.element_ids.data(), f.particles.data(), number, b,
                               c);
            continue;
        }
        // Mode bit 1 selects element lists (kind 0) and bit 2 particle lists (kind 1). An empty
        // list produces no chunk.
        if ((mode & 1) != 0 && b > 0)
            writeFragment(os, state, 0, f, f.element_ids.data(), number, b);
        if ((mode & 2) != 0 && c > 0) writeFragment(os, state, 1, f, f.particles.data(), number, c);
    }
}

} // namespace trv_output
