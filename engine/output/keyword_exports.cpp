/*
 * Writes two kinds of keyword text file from the named arrays: a remeshed box of solid elements,
 * one file per box, and the recorded motion of selected nodes. An export function checks the room
 * in the arrays, gathers its input and passes it to a text builder, which works only on its
 * arguments and returns the whole file as a string. keyword_file_write then puts that string on
 * disk. The named arrays are read with 1-based positions, while the builders index their spans
 * from 0.
 */
#include "output/keyword_exports.hpp"

#include "components/components.hpp"
#include "core/fortran_format.hpp"
#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/output_selections.hpp"
#include "output/durable_file.hpp"
#include "output/result_text_output.hpp"
#include "output/state_files.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace tervane {

namespace {

// A node keeps 0.9 of its position per pass and takes the other 0.1 from its neighbours. The
// weights add up to 1, so an evenly spaced grid stays as it is.
constexpr int kSmoothingPasses = 100;
constexpr double kSmoothingKeep = 0.9;

// Pads with blanks on the right, and cuts text longer than the width.
std::string left_field(std::string s, std::size_t width) {
    s.resize(width, ' ');
    return s;
}

// Left-aligned integer in eight columns: 42 becomes "42" and six blanks.
std::string left8(std::int64_t v) {
    std::string s = ffmt::I(v, 8);
    const std::size_t a = s.find_first_not_of(' ');
    s = s.substr(a == std::string::npos ? s.size() : a);
    s.resize(8, ' ');
    return s;
}

} // namespace

// A failed write gives a warning and false, and does not stop the run; the exports below ignore
// the result and go on.
bool keyword_file_write(const std::string& name, const std::string& text) {
    const std::string error = durable_text_replace(state_file_safe_path(name), text);
    if (error.empty()) return true;
    std::cout << " Warning: " << name << " was not written (" << error << ")\n";
    return false;
}

// Axes are numbered 1 to 3, and other values of refine or coarsen change nothing. Coarsening
// starts from the original count, so it replaces the doubling if both name the same axis.
std::array<std::int32_t, 3> remesh_box_cells(const RemeshBox& box) {
    std::array<std::int32_t, 3> n = box.cells;
    if (box.refine >= 1 && box.refine <= 3) n[static_cast<std::size_t>(box.refine - 1)] *= 2;
    // Half of one element is still one: a box of no elements would be nodes alone.
    if (box.coarsen >= 1 && box.coarsen <= 3) {
        const auto a = static_cast<std::size_t>(box.coarsen - 1);
        // Halves rounding down: 5 cells become 2, and 1 stays 1 because the inner min supplies the
        // lower bound.
        n[a] = std::max(box.cells[a] / 2, std::min(box.cells[a], 1));
    }
    return n;
}

// Needs at least one cell along each axis, since coarsening divides by the new count, and old must
// hold x, y, z for each old node with the first axis running fastest.
std::string remesh_box_text(const RemeshBox& box, std::span<const double> old) {
    const std::array<std::int32_t, 3> on = box.cells;
    const std::array<std::int32_t, 3> n = remesh_box_cells(box);
    std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
    if (box.refine >= 1 && box.refine <= 3) scale[static_cast<std::size_t>(box.refine - 1)] = 0.5f;
    if (box.coarsen >= 1 && box.coarsen <= 3) {
        const auto a = static_cast<std::size_t>(box.coarsen - 1);
        // The old cells the new ones span, so that the new mesh still fills the box.
        scale[a] = static_cast<float>(on[a]) / static_cast<float>(n[a]);
    }
    const std::int64_t nx = n[0] + 1, ny = n[1] + 1, nz = n[2] + 1;
    // 0-based node number, first axis fastest. The node list and the element corners both rely on
    // it.
    const auto new_index = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
        return i + nx * (j + ny * k);
    };
    const auto old_index = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
        return i + (on[0] + 1) * (j + std::int64_t{on[1] + 1} * k);
    };
    std::vector<double> x(static_cast<std::size_t>(3 * nx * ny * nz));
    for (std::int64_t k = 0; k < nz; ++k)
        for (std::int64_t j = 0; j < ny; ++j)
            for (std::int64_t i = 0; i < nx; ++i) {
                const std::array<std::int64_t, 3> idx{i, j, k};
                std::array<std::int64_t, 3> lo{}, hi{};
                std::array<double, 3> f{};
                for (std::size_t a = 0; a < 3; ++a) {
                    // Position in old cell units: the whole part picks the old cell, the fraction
                    // the place within it. At 2.5 the neighbours are 2 and 3 with weight 0.5 each.
                    const double t = static_cast<double>(static_cast<float>(idx[a]) * scale[a]);
                    const double fl = std::floor(t);
                    f[a] = t - fl;
                    lo[a] = std::min<std::int64_t>(static_cast<std::int64_t>(fl), on[a]);
                    // On the far face there is no next node, so hi falls back to the last one; the
                    // clamp on lo also covers a float product rounded past the end.
                    hi[a] = std::min<std::int64_t>(lo[a] + 1, on[a]);
                }
                double p[3] = {0.0, 0.0, 0.0};
                // Trilinear blend of the old cell's eight corners: bits 0, 1 and 2 of c choose the
                // low or high side along the first, second and third axis.
                for (int c = 0; c < 8; ++c) {
                    const std::int64_t ci = (c & 1) ? hi[0] : lo[0];
                    const std::int64_t cj = (c & 2) ? hi[1] : lo[1];
                    const std::int64_t ck = (c & 4) ? hi[2] : lo[2];
                    const double w = ((c & 1) ? f[0] : 1.0 - f[0]) *
                                     ((c & 2) ? f[1] : 1.0 - f[1]) *
                                     ((c & 4) ? f[2] : 1.0 - f[2]);
                    const std::size_t o = static_cast<std::size_t>(3 * old_index(ci, cj, ck));
                    for (std::size_t a = 0; a < 3; ++a) p[a] += w * old[o + a];
                }
                const auto q = static_cast<std::size_t>(3 * new_index(i, j, k));
                for (std::size_t a = 0; a < 3; ++a) x[q + a] = p[a];
            }

    // Smoothing in place: inner nodes towards their six neighbours, face nodes towards their
    // four neighbours in the face; edges and corners keep the box's outline.
    const double inner = (1.0 - kSmoothingKeep) / 6.0;
    const double face = (1.0 - kSmoothingKeep) / 4.0;
    const std::array<std::int64_t, 3> last{n[0], n[1], n[2]};
    for (int pass = 0; pass < kSmoothingPasses; ++pass)
        for (std::int64_t k = 0; k < nz; ++k)
            for (std::int64_t j = 0; j < ny; ++j)
                for (std::int64_t i = 0; i < nx; ++i) {
                    const std::array<std::int64_t, 3> idx{i, j, k};
                    int on_faces = 0;
                    std::size_t fixed_axis = 0;
                    for (std::size_t a = 0; a < 3; ++a)
                        if (idx[a] == 0 || idx[a] == last[a]) {
                            ++on_faces;
                            fixed_axis = a;
                        }
                    // Two or more faces at once means an edge or corner node, which stays put.
                    // With one face, fixed_axis is the axis across it; with none, it goes unused.
                    if (on_faces >= 2) continue;
                    double sum[3] = {0.0, 0.0, 0.0};
                    for (std::size_t a = 0; a < 3; ++a) {
                        if (on_faces == 1 && a == fixed_axis) continue;
                        for (std::int64_t d : {-1, 1}) {
                            std::array<std::int64_t, 3> nb = idx;
                            nb[a] += d;
                            // Inside the grid for certain, since only axes where the node is not
                            // at an end are stepped along.
                            const auto o = static_cast<std::size_t>(3 * new_index(nb[0], nb[1], nb[2]));
                            for (std::size_t c = 0; c < 3; ++c) sum[c] += x[o + c];
                        }
                    }
                    const double wgt = on_faces == 1 ? face : inner;
                    const auto q = static_cast<std::size_t>(3 * new_index(i, j, k));
                    for (std::size_t c = 0; c < 3; ++c)
                        x[q + c] = kSmoothingKeep * x[q + c] + wgt * sum[c];
                }

    std::string out = "*NODE\n";
    // Nodes are numbered afresh from 1, not with the user ids of the old box.
    for (std::int64_t m = 0; m < nx * ny * nz; ++m) {
        out += ffmt::I(m + 1, 8);
        for (std::size_t c = 0; c < 3; ++c) out += ffmt::E(x[static_cast<std::size_t>(3 * m) + c], 16, 9);
        out += '\n';
    }
    out += "*ELEMENT_SOLID\n";
    std::int64_t e = 0;
    for (std::int64_t k = 0; k < n[2]; ++k)
        for (std::int64_t j = 0; j < n[1]; ++j)
            for (std::int64_t i = 0; i < n[0]; ++i) {
                out += ffmt::I(++e, 8) + ffmt::I(1, 8);
                // Bottom face around, then the top face in the same sense. In a box of 2 x 1 x 1
                // new cells the first element reads 1 2 5 4 7 8 11 10.
                const std::int64_t corners[8] = {
                    new_index(i, j, k),         new_index(i + 1, j, k),
                    new_index(i + 1, j + 1, k), new_index(i, j + 1, k),
                    new_index(i, j, k + 1),     new_index(i + 1, j, k + 1),
                    new_index(i + 1, j + 1, k + 1), new_index(i, j + 1, k + 1)};
                for (std::int64_t c : corners) out += ffmt::I(c + 1, 8);
                out += '\n';
            }
    out += "*END\n";
    return out;
}

std::string remesh_box_file_name(std::int32_t n) {
    return "remesh_box_" + std::to_string(n) + ".k";
}

void remesh_box_export() {
    if (remesh_box_count <= 0) return;
    for (std::int32_t b = 1; b <= remesh_box_count; ++b) {
        const std::int64_t w = std::int64_t{kRemeshBoxWords} * (b - 1);
        // Records lie one after another, so when this one does not fit, no later one can.
        if (room(ip_remesh_box) < w + 6) break;
        RemeshBox box;
        box.first_node = at(ip_remesh_box, w + 1);
        box.cells = {at(ip_remesh_box, w + 2), at(ip_remesh_box, w + 3), at(ip_remesh_box, w + 4)};
        box.refine = at(ip_remesh_box, w + 5);
        box.coarsen = at(ip_remesh_box, w + 6);
        if (box.cells[0] < 1 || box.cells[1] < 1 || box.cells[2] < 1) continue;
        const std::int64_t nodes = std::int64_t{box.cells[0] + 1} * (box.cells[1] + 1) *
                                   (box.cells[2] + 1);
        std::vector<double> old(static_cast<std::size_t>(3 * nodes));
        bool whole = true;
        for (std::int64_t m = 0; m < nodes && whole; ++m) {
            // The box's nodes must have consecutive user ids from first_node, in the order
            // old_index expects. An id not found gives node 0, and one missing node drops the
            // whole box.
            const std::int64_t s = node_u2i_map.slot(static_cast<std::int32_t>(box.first_node + m));
            const std::int32_t node = s > 0 ? node_u2i_map.word(s, 1) : 0;
            if (node < 1 || node > node_total) {
                whole = false;
                break;
            }
            for (std::int64_t c = 0; c < 3; ++c)
                old[static_cast<std::size_t>(3 * m + c)] = at(ip_node_coord, 3 * (node - 1) + c + 1);
        }
        if (!whole) {
            std::cout << " Warning: " << remesh_box_file_name(b)
                      << " was not written: nodes of the box are missing\n";
            continue;
        }
        keyword_file_write(remesh_box_file_name(b), remesh_box_text(box, old));
    }
}

// nodes holds pairs of internal node number and motion kind; values holds 3 * count reals per
// sample, three per node.
std::string bc_motion_node_text(std::span<const std::int32_t> nodes, std::int32_t samples,
                                std::span<const double> times, std::span<const double> values,
                                std::int32_t (*user_id)(std::int32_t)) {
    const std::int64_t count = static_cast<std::int64_t>(nodes.size() / 2);
    std::string out;
    for (std::int64_t b = 0; b < count; ++b) {
        const std::int32_t u = user_id(nodes[static_cast<std::size_t>(2 * b)]);
        const std::int32_t kind = nodes[static_cast<std::size_t>(2 * b + 1)];
        // The motion reader's letters: A accelerations, V velocities, D displacements.
        const char letter = kind == 2 ? 'V' : (kind == 3 ? 'A' : 'D');
        out += "*BC_MOTION\n" + left8(u) + "\n";
        out += left_field("N, " + left8(u), 20) + "\n";
        const char* axes[] = {", X, ", ", Y, ", ", Z, "};
        // Curve ids run through the file, three per node: Y of the second node (b = 1, d = 1)
        // refers to curve 5, which the loop below defines under the same number.
        for (int d = 0; d < 3; ++d)
            out += left_field(std::string(1, letter) + axes[d] + left8(3 * b + d + 1), 20) + "\n";
        for (int d = 0; d < 3; ++d) {
            out += "*CURVE\n" + left8(3 * b + d + 1) + "\n";
            for (std::int64_t s = 0; s < samples; ++s)
                out += ffmt::E(times[static_cast<std::size_t>(s)], 12, 4) + "," +
                       ffmt::E(values[static_cast<std::size_t>(3 * count * s + 3 * b + d)], 12, 4) +
                       "\n";
        }
    }
    out += "*END\n";
    return out;
}

void bc_motion_node_export_write() {
    const std::int64_t count = motion_node_count;
    if (count <= 0) return;
    // Takes only samples that both arrays hold in full: with two nodes, room for 50 values gives 8
    // samples. The early return on count keeps the divisor above zero.
    const std::int64_t samples = std::min<std::int64_t>(
        {std::int64_t{motion_sample_count}, room(ip_node_rtime), room(ip_node_rcurve) / (3 * count)});
    if (room(ip_node_icurve) < 2 * count) return;
    const std::span<const std::int32_t> nodes(ptr(ip_node_icurve), static_cast<std::size_t>(2 * count));
    // Without samples the spans are empty and no array pointer is taken; the file is still
    // written, with curves that have no points.
    const std::span<const double> times(samples > 0 ? ptr(ip_node_rtime) : nullptr,
                                        static_cast<std::size_t>(samples));
    const std::span<const double> values(samples > 0 ? ptr(ip_node_rcurve) : nullptr,
                                         static_cast<std::size_t>(3 * count * samples));
    keyword_file_write("node_bc_motion.k",
                       bc_motion_node_text(nodes, static_cast<std::int32_t>(samples), times, values,
                                           [](std::int32_t i) { return node_i2u(i); }));
}

} // namespace tervane
