/*
 * Turns one element family into chunks of the result stream: per-element ids, parts and masses
 * first, then the nodes of the elements. A chunk's full byte size goes to prepareBuffer, the
 * append calls fill it in file order, and writeChunk ends it before the next one starts. Internal
 * numbers are converted to user numbers on the way out.
 */
#include "output/element_writer.hpp"

#include "model/element_accessors.hpp"
#include "model/id_maps.hpp"
#include "core/node_ids.hpp"
#include "model/user_exports.hpp"

namespace trv_output {

namespace {

// A negative count becomes 0 here; cast directly, -1 would turn into a huge size.
std::size_t count(std::int32_t n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

} // namespace

void ElementWriter::writeGeometry(std::ostream& os, const ElementView& elements,
                                  const NodeView& nodes, std::int32_t k, ElementType code) {
    const std::int32_t n = elements.elementCount;
    const std::int32_t c = solverElementType(code);
    const auto typeWord = static_cast<std::int32_t>(code);

    prepareBuffer(12 + 4 * count(n), true);
    appendHead(1005, 0);
    appendI32(typeWord);
    // The id and mass lookups take element numbers from 1, whereas partIndex is read from 0.
    for (std::int32_t i = 1; i <= n; ++i)
        appendI32(element_i2u_(i, c));
    writeChunk(os);

    prepareBuffer(12 + 4 * count(n), true);
    appendHead(1006, 0);
    appendI32(typeWord);
    for (std::int32_t i = 0; i < n; ++i)
        appendI32(tervane::part_i2u(elements.partIndex[i]));
    writeChunk(os);

    prepareBuffer(12 + 4 * count(n), true);
    appendHead(1064, 0);
    appendI32(typeWord);
    for (std::int32_t i = 1; i <= n; ++i)
        appendF32(static_cast<float>(tervane::element_mass(i, c)));
    writeChunk(os);

    if (nodes.nodeSplit == 0)
        writeConnectivity(os, 0, elements.connectivity, nodes.splitMap, k, n, nodes.nodeSplit,
                          code);
}

void ElementWriter::writeConnectivity(std::ostream& os, std::int32_t state,
                                      const std::int32_t* connectivity,
                                      const std::int32_t* splitMap, std::int32_t k, std::int32_t n,
                                      std::int32_t nodeSplit, ElementType code) {
    // Both factors are widened before the product, so it is not formed in 32 bits. 100 elements of
    // 8 nodes give 800 entries and 12 + 40 + 3200 = 3252 bytes.
    const std::size_t entries = count(n) * count(k);
    prepareBuffer(12 + kNameFieldLength + 4 * entries, true);
    appendHead(1009, state);
    appendI32(static_cast<std::int32_t>(code));
    appendName(attributes().entry(AttributeEntry::Structure));
    for (std::size_t e = 0; e < entries; ++e) {
        std::int32_t node = connectivity[e];
        // Entry 0 means no node; it has no map entry either.
        if (nodeSplit != 0 && node >= 1 && splitMap[node - 1] != 0) node = splitMap[node - 1];
        appendI32(tervane::node_i2u(node));
    }
    writeChunk(os);
}

} // namespace trv_output
