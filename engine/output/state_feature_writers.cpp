/*
 * Turns contacts, merges, refinement faces, bolts, rebar and springs into command lines of the
 * state set. Each writer walks its own arrays, whose stored indices count from 1, and names nodes
 * through StateNodes, which maps them to user ids and, where asked, to the node they were split
 * from. Contacts, merges and refinement faces are written only when the nodes they name are
 * flagged, with the keyword held back until the first such line. The writers share no state, but
 * the order of calls sets the order of commands in a common file.
 */
#include "output/state_feature_writers.hpp"

#include "core/fortran_format.hpp"
#include "core/text.hpp"

#include <cmath>
#include <vector>

namespace tervane {

namespace {

std::string plain(std::int64_t v) {
    return std::to_string(v);
}

} // namespace

void contact_state_write(const ContactStateArrays& c, const StateNodes& nodes, StateText& out) {
    bool header = false;
    for (std::int32_t t = 1; t <= c.triangles; ++t) {
        const std::int32_t* s = c.conn + 3 * std::int64_t{t - 1};
        // Slots of triangle t run from ptr_pene[t - 1] up to, but not including, ptr_pene[t],
        // which is why the array has one entry more than there are triangles.
        const std::int32_t first = c.ptr_pene[t - 1];
        for (std::int32_t j = first; j < c.ptr_pene[t]; ++j) {
            std::int32_t m = c.master[j - 1];
            // On the GPU path the stored value is a row of the collision table, not a triangle;
            // the triangle stands in that row at the column of this slot. It can be 0 as well, so
            // the empty test comes after the lookup.
            if (c.gpu_coll != nullptr && m != 0)
                m = c.gpu_coll[std::int64_t{m - 1} * c.gpu_row + (j - 1)];
            if (m == 0) continue;
            const std::int32_t* q = c.conn + 3 * std::int64_t{m - 1};
            std::int32_t n[6];
            bool all = true;
            for (int k = 0; k < 6; ++k) {
                // Split nodes are replaced by their origin before the flag test, so both the test
                // and the written ids refer to the origin. The first three nodes belong to
                // triangle t, the other three to its master.
                n[k] = nodes.master(k < 3 ? s[k] : q[k - 3]);
                all = all && nodes.flagged(n[k]);
            }
            if (!all) continue;
            if (!header) out.direct("*INITIAL_CONTACT");
            header = true;
            // The number is the slot's place within its triangle, so skipped slots leave gaps: if
            // the first of three slots is empty, the lines carry 2 and 3.
            std::string line = state_int(j - first + 1, 4);
            for (std::int32_t v : n)
                line += "," + state_int(nodes.user(v), 10);
            line += "," + state_real(c.pene[j - 1], 12, 4);
            for (int k = 0; k < 3; ++k)
                line += "," + state_real(c.fvec[3 * std::int64_t{j - 1} + k], 12, 4);
            out.direct(line);
        }
    }
    out.direct("*END");
}

bool merge_state_write(const MergeStateArrays& m, const StateNodes& nodes, StateText& main,
                       StateText& merge) {
    bool main_header = false, merge_header = false;
    for (std::int32_t i = 1; i <= nodes.count; ++i) {
        const std::int32_t f = m.merge_face[i - 1];
        if (!nodes.flagged(i) || m.merge_n2f[i - 1] < 0 || f == 0) continue;
        // A triangular face has 0 as fourth corner; its third is repeated so that the line still
        // names four nodes. Corners 5, 6, 7, 0 become 5, 6, 7, 7.
        const std::int32_t* corners = m.face_1 + 6 * std::int64_t{f - 1};
        std::int32_t q[4] = {corners[0], corners[1], corners[2],
                             corners[3] != 0 ? corners[3] : corners[2]};
        bool all = true;
        for (std::int32_t& k : q) {
            k = nodes.master(k);
            all = all && nodes.flagged(k);
        }
        if (!all) continue;
        const bool refined = m.refmerge[i - 1] != 0;
        // File and header flag are chosen together, so each file gets its keyword once, before its
        // own first line. Only the merge file is closed here; the main file gets no *END from this
        // writer.
        StateText& to = refined ? main : merge;
        bool& header = refined ? main_header : merge_header;
        if (!header) to.direct("*MERGE_NODE_TO_FACE");
        header = true;
        std::string line = state_int(nodes.user(i), 10);
        for (std::int32_t k : q)
            line += "," + state_int(nodes.user(k), 10);
        to.direct(line);
    }
    if (merge_header) merge.direct("*END");
    return merge_header;
}

void refine_interface_state_write(const std::int32_t* face_refine, const std::int32_t* face_1,
                                  std::int32_t faces, const StateNodes& nodes, StateText& main) {
    bool header = false;
    for (std::int32_t f = 1; f <= faces; ++f) {
        if (face_refine[f - 1] != 1) continue;
        const std::int32_t* q = face_1 + 6 * std::int64_t{f - 1};
        // A corner of 0 passes the test and is written as 0, since user() maps 0 to 0. Unlike in
        // the merge lines, a triangle's third corner is not repeated, and split nodes are not
        // traced back.
        bool all = true;
        for (int k = 0; k < 4; ++k)
            all = all && (q[k] == 0 || nodes.flagged(q[k]));
        if (!all) continue;
        if (!header) main.direct("*REFINE_INTERFACE");
        header = true;
        std::string line = state_int(nodes.user(q[0]), 10);
        for (int k = 1; k < 4; ++k)
            line += "," + state_int(nodes.user(q[k]), 10);
        main.direct(line);
    }
}

void bolt_state_write(const std::int32_t* bolt_idata, std::int32_t bolts, const StateNodes& nodes,
                      StateText& out) {
    // Bolt b uses the geometries 10001 + 2 * (b - 1) and the next one, so the third bolt has 10005
    // and 10006. The *MERGE line names both before their seed nodes are given.
    std::int64_t g = 10001;
    for (std::int32_t b = 1; b <= bolts; ++b) {
        const std::int32_t* w = bolt_idata + 10 * std::int64_t{b - 1};
        const std::int32_t a_id = nodes.user(nodes.master(w[3]));
        const std::int32_t b_id = nodes.user(nodes.master(w[4]));
        state_line_write("*MERGE", out);
        state_line_write("\"bolt (" + std::string(text::trim(state_int(w[1], 8))) + "," +
                             std::string(text::trim(state_int(w[2], 8))) + ")\"",
                         out);
        state_line_write("G, " + state_int(g, 5) + ", G, " + state_int(g + 1, 5), out);
        state_line_write("*GEOMETRY_SEED_NODE", out);
        state_line_write(state_int(g, 5), out);
        // The first geometry is seeded from the node in w[4], the second from the one in w[3].
        state_line_write(state_int(b_id, 9) + ", 0, 95.0", out);
        state_line_write("*GEOMETRY_SEED_NODE", out);
        state_line_write(state_int(g + 1, 10), out);
        state_line_write(state_int(a_id, 9) + ", 0, 95.0", out);
        g += 2;
    }
    state_line_write("*END", out);
}

void rebar_state_write(const RebarStateArrays& r, const StateNodes& nodes, StateText& out) {
    // Words count from 1 in blocks of 100: word 9 of truss 2 is at index 108. Word 9 is the
    // failure mark, and 0 means intact.
    const auto truss = [&](std::int32_t t, int word) {
        return r.itruss[100 * std::int64_t{t - 1} + word - 1];
    };
    const auto real = [&](std::int32_t t, int word) {
        return r.rtruss[100 * std::int64_t{t - 1} + word - 1];
    };
    // The model node is the second word of the rebar node's block. An index out of range gives 0,
    // which is then written as user id 0.
    const auto model_node = [&](std::int32_t rn) {
        return rn > 0 && rn <= r.rebar_nodes ? r.inode[100 * std::int64_t{rn - 1} + 1] : 0;
    };
    // Marks the end nodes of intact trusses first, so that a node shared by several trusses gets
    // one *NODE line and a node used only by failed ones gets none. Entry 0 is unused because
    // rebar nodes count from 1.
    std::vector<char> used(static_cast<std::size_t>(r.rebar_nodes) + 1, 0);
    for (std::int32_t t = 1; t <= r.trusses; ++t)
        if (truss(t, 9) == 0)
            for (int w = 1; w <= 2; ++w)
                if (truss(t, w) > 0 && truss(t, w) <= r.rebar_nodes)
                    used[static_cast<std::size_t>(truss(t, w))] = 1;
    state_line_write("*NODE", out);
    for (std::int32_t rn = 1; rn <= r.rebar_nodes; ++rn) {
        if (used[static_cast<std::size_t>(rn)] == 0) continue;
        const std::int32_t k = model_node(rn);
        std::string line = state_int(nodes.user(k), 10);
        for (int d = 0; d < 3; ++d)
            line += "," + state_real(k > 0 ? r.coord[3 * std::int64_t{k - 1} + d] : 0.0, 16, 9);
        state_line_write(line, out);
    }
    state_line_write("*ELEMENT_REBAR", out);
    for (std::int32_t t = 1; t <= r.trusses; ++t) {
        // The same failure test as in the marking pass and in the state pass below; the three must
        // agree, or an element could name a node that was not listed, or a state line an element
        // that was not written.
        if (truss(t, 9) != 0) continue;
        state_line_write(state_int(truss(t, 12), 10) + "," + state_int(truss(t, 10), 10) + "," +
                             state_int(nodes.user(model_node(truss(t, 1))), 10) + "," +
                             state_int(nodes.user(model_node(truss(t, 2))), 10),
                         out);
    }
    state_line_write("*INITIAL_STATE_REBAR", out);
    for (std::int32_t t = 1; t <= r.trusses; ++t) {
        if (truss(t, 9) != 0) continue;
        std::string line = state_int(truss(t, 12), 10);
        for (int w : {4, 5, 8, 9, 11})
            line += "," + state_real(real(t, w), 10, 3);
        state_line_write(line, out);
    }
    state_line_write("*END", out);
}

void spring_state_write(const SpringStateArrays& s, const StateNodes& nodes,
                        CurveUserId curve_user_id, StateText& out) {
    out.direct("*CONNECTOR_SPRING");
    // A curve index is stored as a real, hence the rounding. When it is not 0 it takes precedence
    // and the value is ignored: an index of 3.0 whose curve has user id 12 gives fcn(12).
    const auto real_or_function = [&](double value, double function) {
        const auto index = static_cast<std::int32_t>(std::lround(function));
        if (index != 0) return "fcn(" + plain(curve_user_id(index)) + ")";
        return std::string(text::trim(state_real(value, 12, 5)));
    };
    for (std::int32_t k = 1; k <= s.springs; ++k) {
        if (s.fail[k - 1] == 1) continue;
        const double* d = s.data + 20 * std::int64_t{k - 1};
        // Node lists are reached through pointers that count from 1, and the first node of each
        // list stands for the spring's end. The line does not copy the data words as they are:
        // d[0] is doubled, d[2] changes sign, d[6] is rounded to an integer and d[1] comes last. A
        // later run reads the fields by position, so their order must stay.
        const std::string fields[9] = {plain(s.i2u[k - 1]),
                                       plain(nodes.user(s.sn[s.ptr_sn[k - 1] - 1])),
                                       plain(nodes.user(s.mn[s.ptr_mn[k - 1] - 1])),
                                       std::string(text::trim(state_real(2.0 * d[0], 12, 5))),
                                       real_or_function(-d[2], d[7]),
                                       real_or_function(d[3], d[8]),
                                       std::string(text::trim(state_real(d[4], 12, 5))),
                                       plain(std::lround(d[6])),
                                       std::string(text::trim(state_real(d[1], 12, 5)))};
        std::string line = fields[0];
        for (int f = 1; f < 9; ++f)
            line += ", " + fields[f];
        out.direct(line);
    }
    out.direct("*END");
}

} // namespace tervane
