#include "input_parser/model_checks.hpp"

#include "input_parser/command_store.hpp"
#include "input_parser/generic_command.hpp"
#include "input_parser/input_parser.hpp"
#include "input_parser/mesh_commands.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace tervane::input_parser {

namespace {

constexpr std::int32_t kPart = 154;
constexpr std::int32_t kMaterial = 117;
// The rounded Gauss abscissa the checks have always used.
constexpr double kGauss = 0.57735;

double det3(const Vec3& a, const Vec3& b, const Vec3& c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

void take(ElementGeometryResult& r, std::int32_t point, double value) {
    // Ties keep the earlier point.
    if (r.minPoint == 0 || value < r.minValue) {
        r.minValue = value;
        r.minPoint = point;
    }
}

void linear_hexahedron(const std::vector<Vec3>& x, ElementGeometryResult& r) {
    static constexpr std::array<std::array<double, 3>, 8> kNode{{{-1, -1, -1},
                                                                 {1, -1, -1},
                                                                 {1, 1, -1},
                                                                 {-1, 1, -1},
                                                                 {-1, -1, 1},
                                                                 {1, -1, 1},
                                                                 {1, 1, 1},
                                                                 {-1, 1, 1}}};
    for (std::size_t k = 0; k < 8; ++k) {
        const double xi = kGauss * kNode[k][0], eta = kGauss * kNode[k][1],
                     zeta = kGauss * kNode[k][2];
        std::array<Vec3, 3> col{};
        for (std::size_t n = 0; n < 8; ++n) {
            const double a = 1.0 + xi * kNode[n][0], b = 1.0 + eta * kNode[n][1],
                         c = 1.0 + zeta * kNode[n][2];
            const double d[3] = {0.125 * kNode[n][0] * b * c, 0.125 * a * kNode[n][1] * c,
                                 0.125 * a * b * kNode[n][2]};
            for (std::size_t j = 0; j < 3; ++j)
                for (std::size_t i = 0; i < 3; ++i)
                    col[j][i] += d[j] * x[n][i];
        }
        take(r, static_cast<std::int32_t>(k + 1), det3(col[0], col[1], col[2]));
    }
}

void linear_pentahedron(const std::vector<Vec3>& x, ElementGeometryResult& r) {
    // Corner n: its triangle vertex (0 A, 1 B, 2 C) and its t.
    static constexpr std::array<std::int32_t, 6> kVertex{0, 1, 1, 0, 2, 2};
    static constexpr std::array<double, 6> kT{-1, -1, 1, 1, -1, 1};
    static constexpr std::array<std::array<double, 4>, 6> kPoint{{{0.6, 0.2, 0.2, -kGauss},
                                                                  {0.2, 0.2, 0.6, -kGauss},
                                                                  {0.2, 0.6, 0.2, -kGauss},
                                                                  {0.6, 0.2, 0.2, kGauss},
                                                                  {0.2, 0.2, 0.6, kGauss},
                                                                  {0.2, 0.6, 0.2, kGauss}}};
    for (std::size_t k = 0; k < 6; ++k) {
        const auto& p = kPoint[k];
        std::array<Vec3, 3> col{};
        for (std::size_t n = 0; n < 6; ++n) {
            const auto v = static_cast<std::size_t>(kVertex[n]);
            const double along = 0.5 * (1.0 + p[3] * kT[n]);
            // d/dλ of λ_v·along for the vertex v, and d/dt of it.
            const double dA = v == 0 ? along : 0.0, dB = v == 1 ? along : 0.0,
                         dC = v == 2 ? along : 0.0;
            const double d[3] = {dC - dA, dB - dA, p[v] * 0.5 * kT[n]};
            for (std::size_t j = 0; j < 3; ++j)
                for (std::size_t i = 0; i < 3; ++i)
                    col[j][i] += d[j] * x[n][i];
        }
        take(r, static_cast<std::int32_t>(k + 1), det3(col[0], col[1], col[2]) / 6.0);
    }
}

std::string file_name_part(const std::string& path) {
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

} // namespace

ElementGeometryResult elementGeometry(std::int32_t type, const std::vector<Vec3>& x) {
    ElementGeometryResult r;
    r.checked = type == 1 || type == 2 || type == 7;
    if (type == 1 && x.size() >= 4) {
        const auto sub = [](const Vec3& a, const Vec3& b) {
            return Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        };
        r.minValue = det3(sub(x[1], x[0]), sub(x[2], x[0]), sub(x[3], x[0])) / 6.0;
        r.minPoint = 1;
    } else if (type == 2 && x.size() == 8) {
        linear_hexahedron(x, r);
    } else if (type == 7 && x.size() == 6) {
        linear_pentahedron(x, r);
    }
    return r;
}

std::string elementTypeName(std::int32_t type) {
    switch (type) {
    case 1:
        return "linear tetrahedron";
    case 2:
        return "linear hexahedron";
    case 3:
        return "quadratic tetrahedron";
    case 4:
        return "quadratic hexahedron";
    case 5:
        return "cubic tetrahedron";
    case 6:
        return "cubic hexahedron";
    case 7:
        return "linear pentahedron";
    case 8:
        return "quadratic pentahedron";
    case 9:
        return "cubic pentahedron";
    case 100:
        return "shell";
    default:
        return "unknown";
    }
}

void check_model(InputParser& parser) {
    std::vector<const Node*> nodeCommands;
    std::vector<const Element*> elementCommands;
    std::unordered_set<std::int32_t> parts;
    for (const auto& c : parser.commands()) {
        if (const auto* n = dynamic_cast<const Node*>(c.get()))
            nodeCommands.push_back(n);
        else if (const auto* e = dynamic_cast<const Element*>(c.get()))
            elementCommands.push_back(e);
        else if (const auto* g = dynamic_cast<const Generic*>(c.get()); g && g->type() == kPart)
            for (std::size_t i = 0; i < g->instanceCount(); ++i)
                if (!g->instance(i).int_values.empty())
                    parts.insert(g->instance(i).int_values.front());
    }
    if (elementCommands.empty()) return;
    std::unordered_map<std::int32_t, Vec3> nodes;
    for (const Node* n : nodeCommands)
        for (std::size_t k = 0; k < n->nodeIds.size(); ++k)
            nodes[n->nodeIds[k]] = n->nodeCoordinates[k];
    ParserLog& log = parser.log();
    std::vector<Vec3> x;
    for (const Element* e : elementCommands)
        for (const ElementRecord& r : e->elementRecords()) {
            const std::string source = file_name_part(r.file);
            const auto line = static_cast<std::uint64_t>(r.line < 0 ? 0 : r.line);
            if (parts.count(r.partId) == 0)
                log.report({kError, "Missing PART id " + std::to_string(r.partId) +
                                        " referenced by element id " + std::to_string(r.id)},
                           source, line, 2);
            bool missing = false;
            x.clear();
            for (const std::int32_t id : r.nodes) {
                const auto it = nodes.find(id);
                if (it == nodes.end()) {
                    log.report({kError, "Missing NODE id " + std::to_string(id) +
                                            " referenced by element id " + std::to_string(r.id)},
                               source, line, 1);
                    missing = true;
                } else {
                    x.push_back(it->second);
                }
            }
            if (missing) continue;
            const ElementGeometryResult g = elementGeometry(r.type, x);
            if (g.checked && g.minPoint > 0 && g.minValue <= 0.0) {
                char value[32];
                std::snprintf(value, sizeof value, "%g", g.minValue);
                log.report({kWarning, "Collapsed element id " + std::to_string(r.id) + " (" +
                                          elementTypeName(r.type) +
                                          ") has non-positive signed volume at integration "
                                          "point " +
                                          std::to_string(g.minPoint) + ": " + value},
                           source, line, 1);
            }
        }
}

void check_user_materials(InputParser& parser, const std::string& library) {
    // The MAT_ keywords share one command: its instances are every material of the deck.
    CommandStore store(parser);
    const std::int32_t count = store.countInstances(kMaterial);
    for (std::int32_t i = 0; i < count; ++i) {
        CommandInstance instance;
        if (store.findInstance(kMaterial, i, &instance).first != kSuccess) continue;
        const CommandInstance* in = &instance;
        if (in->name.rfind("MAT_USER_", 0) != 0) continue;
        std::string text;
        if (library.empty()) {
            text = "Command *" + in->name +
                   " requires dll=<path> for user defined material model file";
        } else {
            struct stat st {};
            if (::stat(library.c_str(), &st) == 0) continue;
            const int e = errno;
            if (e == ENOENT || e == ENOTDIR || e == ENAMETOOLONG)
                text = "Command *" + in->name +
                       " requires user defined material model file: " + library;
            else
                // Neither found nor absent: the reason is named rather than guessed at.
                text = "Command *" + in->name +
                       " cannot check the user defined material model file " + library + ": " +
                       std::strerror(e);
        }
        parser.log().setFailurePolicy(2);
        parser.log().report({kError, text}, file_name_part(in->src_file),
                            static_cast<std::uint64_t>(in->line < 0 ? 0 : in->line), 0);
    }
}

} // namespace tervane::input_parser
