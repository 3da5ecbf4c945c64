#pragma once
// What the input, the entry building and the run-time phases of prescribed motion share. Not
// for other features: they read the named arrays listed in loads/bc_motion.hpp.

#include "loads/bc_motion.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tervane::bcm {

inline constexpr std::int32_t kKeyword = 20;
inline constexpr std::int32_t kInts = 32; // integers per stored command
inline constexpr std::int32_t kReals = 8; // reals per stored command
inline constexpr std::int32_t kTitleLength = 160;
inline constexpr std::int32_t kSlots = 6;
inline constexpr double kNever = 1.0e20;

// MotionKind
inline constexpr std::int32_t kAcceleration = 0;
inline constexpr std::int32_t kVelocity = 1;
inline constexpr std::int32_t kDisplacement = 2;

struct Slot {
    std::int32_t kind = 0; // MotionKind
    std::int32_t dof = 0;  // 0 unused, 1..3 translation, 4..6 rotation
    std::int32_t curve_id = 0;
    std::int32_t curve = 0;       // curve-table index
    std::int32_t function_id = 0; // activation function
    std::int32_t function = 0;
    std::int32_t given_kind = 0; // as stored (7 and 9 are other spellings of 1 and 0)
    double scale = 1.0;
};

struct Command {
    std::int32_t number = 0;
    std::int32_t id = 0;
    std::int32_t type = 0;
    std::int32_t entity = 0;
    std::int32_t given_type = 0;
    std::int32_t translational = 0; // constraint codes 0..7
    std::int32_t rotational = 0;
    std::int32_t system_id = 0;     // translations
    std::int32_t rot_system_id = 0; // rotations, as given (a negative id flags the entries)
    std::int32_t system = 0;        // coordinate-system indices, 0 = global axes
    std::int32_t rot_system = 0;
    std::int32_t include = 0;
    std::int32_t header_lines = 0; // title and id lines
    std::string title;             // as stored, 160 characters
    std::string trimmed_title;
    bool has_title = false;
    double on = 0.0, off = kNever;
    std::array<Slot, kSlots> slots{};

    std::int32_t identity() const { return id != 0 ? id : number; }
    std::int32_t line(std::int32_t data_line) const { return data_line + header_lines; }
};

// One selected item's entries: the slots with a DOF and a curve, then one constraint entry per
// held DOF (held[0..5]).
struct Selected {
    bool rigid_applied = false;
    std::int32_t node_count = 0;
};

extern BcMotionCounts state;

// The entries of one command (bc_motion_entries.cpp): selects its nodes or rigid bodies and
// counts (pass 1) or writes (pass 2) their entries.
Selected command_entries(const Command& c, std::int32_t pass, std::vector<std::int32_t>& marks);

// Pointer rows before pass 1 (cleared), after pass 1 (running sums) and after pass 2 (raised
// to the first entry of each group), then the conflict check.
void pointers_clear();
void pointers_sum();
void pointers_finish();
void conflicts_check();

// Start values of the run-time state (bc_motion_apply.cpp).
void apply_reset();

// To be called whenever the node entries have been laid out anew: phase 2 then regroups them.
void entries_changed();

} // namespace tervane::bcm
