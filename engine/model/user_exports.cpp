#include "model/user_exports.hpp"

#include "core/named_arrays.hpp"
#include "model/element_types.hpp"

namespace tervane {
namespace {

// Index in the shell list of a shell of family 91 or 92.
std::int32_t shell_list_index(std::int32_t index, std::int32_t type) {
    return at(shell_family(type).to_shell, index);
}

} // namespace
} // namespace tervane

using namespace tervane;

extern "C" std::int32_t element_i2u_(const std::int32_t& index, const std::int32_t& type) {
    const std::int32_t e = index;
    const std::int32_t t = type;
    if (is_solid_type(t)) return at(solid_family(t).i2u, e);
    if (is_shell_family(t)) return at(ip_shell_i2u, shell_list_index(e, t));
    if (t == kShellList) return at(ip_shell_i2u, e);
    if (t == kRebarTruss) return e;
    return 0;
}

extern "C" void element_nodes_(const std::int32_t& index, const std::int32_t& type,
                               std::int32_t* nodes) {
    const std::int32_t e = index;
    const std::int32_t t = type;
    if (is_solid_type(t)) {
        const std::int32_t n = element_node_count(t);
        const std::int32_t* block =
            ptr(solid_family(t).node) + static_cast<std::int64_t>(e - 1) * n;
        for (std::int32_t k = 0; k < n; ++k)
            nodes[k] = block[k];
        return;
    }
    if (is_shell_family(t) || t == kShellList) {
        const std::int32_t s = t == kShellList ? e : shell_list_index(e, t);
        const std::int32_t n = element_node_count(t);
        const std::int32_t* block = ptr(ip_shell_node) + static_cast<std::int64_t>(s - 1) * 4;
        for (std::int32_t k = 0; k < n; ++k)
            nodes[k] = block[k];
        return;
    }
    if (t == kLine2 || t == kRebarTruss) {
        const std::int64_t base = static_cast<std::int64_t>(e - 1) * kRebarTrussRecordSize;
        nodes[0] = at(ip_rebar_itruss, base + kRebarWordNode1);
        nodes[1] = at(ip_rebar_itruss, base + kRebarWordNode2);
    }
}
