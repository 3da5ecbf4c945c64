#pragma once
// The per-feature writers of the state set: contact penetrations, node-to-face merges,
// refinement-interface faces, pre-stressed bolts, rebar and spring connectors, each written as
// commands that a later run reads back. Every writer takes the named arrays it reads as views
// (element 1 at index 0) and writes to its file of the set; an entity whose nodes are not all
// in the state is left out. Main thread only.

#include "output/state_lines.hpp"

#include <cstdint>

namespace tervane {

// The node selection of the state and what the writers need to name nodes.
struct StateNodes {
    const std::int32_t* flags = nullptr; // per node: 1 = in the state
    const std::int32_t* split = nullptr; // per node: the node it was split from, 0 when never
                                         // split; null while node splitting is off
    const std::int32_t* user_ids = nullptr;
    std::int32_t count = 0;

    // The node, or the node it was split from.
    std::int32_t master(std::int32_t n) const {
        return (split != nullptr && n > 0 && split[n - 1] != 0) ? split[n - 1] : n;
    }
    bool flagged(std::int32_t n) const { return n > 0 && n <= count && flags[n - 1] != 0; }
    std::int32_t user(std::int32_t n) const { return n > 0 ? user_ids[n - 1] : 0; }
};

// The user id of a curve index (0 stays 0).
using CurveUserId = std::int32_t (*)(std::int32_t index);

struct ContactStateArrays {
    std::int32_t triangles = 0;
    const std::int32_t* ptr_pene = nullptr; // triangles + 1 entries: first slot of each
    const std::int32_t* master = nullptr;   // per slot: master triangle, 0 for an empty slot
    const std::int32_t* conn = nullptr;     // 3 nodes per triangle
    const float* pene = nullptr;            // per slot
    const float* fvec = nullptr;            // 3 per slot
    const std::int32_t* gpu_coll = nullptr; // the GPU contact path's collision table, or null
    std::int32_t gpu_row = 0;               // its row length
};

// *INITIAL_CONTACT lines of the filled slots between flagged triangles, then *END.
void contact_state_write(const ContactStateArrays& c, const StateNodes& nodes, StateText& out);

struct MergeStateArrays {
    const std::int32_t* merge_n2f = nullptr;  // per node: negative once released
    const std::int32_t* face_1 = nullptr;     // 6 per face
    const std::int32_t* merge_face = nullptr; // per node: face merged to, 0 for none
    const std::int32_t* refmerge = nullptr;   // per node: non-zero for a refinement merge
};

// *MERGE_NODE_TO_FACE lines: merges of refinement to the main file, the others to the merge
// file, which then ends with *END. Returns whether the merge file received any line (else the
// caller drops it, so that no empty merge file remains).
bool merge_state_write(const MergeStateArrays& m, const StateNodes& nodes, StateText& main,
                       StateText& merge);

// *REFINE_INTERFACE lines of the refinement-interface faces whose corners are all flagged.
void refine_interface_state_write(const std::int32_t* face_refine, const std::int32_t* face_1,
                                  std::int32_t faces, const StateNodes& nodes, StateText& main);

// Each bolt as a *MERGE of two *GEOMETRY_SEED_NODE geometries (10001 and 10002 for the first,
// two more per bolt), then *END. bolt_idata: 10 per bolt.
void bolt_state_write(const std::int32_t* bolt_idata, std::int32_t bolts, const StateNodes& nodes,
                      StateText& out);

struct RebarStateArrays {
    const std::int32_t* itruss = nullptr; // 100 per truss
    const double* rtruss = nullptr;       // 100 per truss
    std::int32_t trusses = 0;
    const std::int32_t* inode = nullptr; // 100 per rebar node
    std::int32_t rebar_nodes = 0;
    const double* coord = nullptr; // 3 per model node
};

// *NODE, *ELEMENT_REBAR and *INITIAL_STATE_REBAR of the trusses that have not failed, *END.
void rebar_state_write(const RebarStateArrays& r, const StateNodes& nodes, StateText& out);

struct SpringStateArrays {
    const double* data = nullptr; // 20 per spring
    const std::int32_t* i2u = nullptr;
    const std::int32_t* ptr_sn = nullptr;
    const std::int32_t* sn = nullptr;
    const std::int32_t* ptr_mn = nullptr;
    const std::int32_t* mn = nullptr;
    const std::int32_t* fail = nullptr;
    std::int32_t springs = 0;
};

// *CONNECTOR_SPRING with one line per intact spring, *END.
void spring_state_write(const SpringStateArrays& s, const StateNodes& nodes,
                        CurveUserId curve_user_id, StateText& out);

} // namespace tervane
