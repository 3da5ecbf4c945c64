#pragma once
// Numbered error messages and warnings of the solver core. A message names the command at
// fault through the message context (keyword, instance, line within the command, field within
// the line) and goes to the console, to the echo file while the echo is on, and as one record
// to the message file "tervane.err"; an error with the stop flag ends the run with exit code 1.
//
// The routines may also be reached from the contact task on a worker thread: each call is
// serialised, and a stop raised there is only recorded; the main thread carries it out through
// msg_stop_if_requested once it has joined the task. On a worker the calls return.
//
// A message reads the include records in the pools but never grows a pool, so a kernel may
// report from inside a loop over element addresses.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace tervane {

inline constexpr int kMessageUnit = 14;

// Keyword ids with a meaning of their own (see the message catalogue for the rest).
inline constexpr int kParameterPosition = 10000;
inline constexpr int kSilentPosition = 20000; // the message is not written at all
inline constexpr int kInvalidCommand = 30000; // header "Invalid command"
inline constexpr int kPlainPosition = 50001;  // header "Error"

// A negative value given to msg_context_set keeps what is set; keyword 0 means no command.
struct MessageContext {
    std::int32_t keyword = 0;
    std::int32_t instance = 0; // 0: no file and line known
    std::int32_t line = 0;     // within the command; 0 is its first line
    std::int32_t field = 0;    // within the line; 0 names no field
};

// Written under the message lock; read by command_source while a message is composed.
extern MessageContext message_context;

// 0 no error, 1 an error message was written, 2 set by the mesh checks; never lowered here.
extern std::atomic<std::int32_t> error_level;

// Value, include offset and caller text of the next message, as the callers that take them
// leave them behind.
extern std::int32_t message_group_flag;     // -1: the message continues a series
extern std::int32_t message_include_offset; // shown with the message when not 0

void msg_context_set(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                     std::int32_t field);
// msg_context_set(-1, instance, -1, -1) for callers that name their instance at a high rate (the
// function evaluator, at every call): when this thread's last call set the same instance and
// nothing has changed the context since, it returns without taking the message lock.
void msg_context_instance_set(std::int32_t instance);

// Sets the context and writes error number; ends the run when stop is 1.
void msg_error(std::int32_t keyword, std::int32_t instance, std::int32_t line, std::int32_t field,
               std::int32_t number, std::int32_t stop);

// As msg_error, with a value behind the text and the id offset of the include file of the
// entity (kind 1 node, 2 element, 3 part, 4 material, 5 geometry).
void msg_error_entity(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                      std::int32_t field, std::int32_t number, std::int32_t stop,
                      std::int32_t value, std::int32_t include_index, std::int32_t kind);

// As msg_error, followed by the first length characters of the caller's line and a caret
// under column caret (both bounded to the 160 columns of a command line).
void msg_error_text(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                    std::int32_t field, std::int32_t number, std::int32_t stop,
                    std::string_view text, std::int32_t caret, std::int32_t length);

// As msg_error_text with the stop flag, showing the whole (trimmed) text, and one more line
// below the caret that says why (console and echo; the message file keeps its one record).
[[noreturn]] void msg_error_text_note(std::int32_t keyword, std::int32_t instance,
                                      std::int32_t line, std::int32_t field, std::int32_t number,
                                      std::string_view text, std::int32_t caret,
                                      std::string_view note);

// Sets the context and records a warning in the message file only; never stops.
void msg_error_plain(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                     std::int32_t field, std::int32_t number);

// A warning with a text of its own, for a command whose input runs but whose result may not be
// what the user meant: "Warning in command *<command> at line <line> in file <file>" and the
// text on the console and in the echo, and a warning record in the message file; never stops.
void msg_warning_text(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                      std::int32_t field, std::string_view text);

// Composes and writes one message. Keyword id 0 takes the context keyword; a context keyword of
// 0 makes it a generic message (numbers 100 to 110, entity id shown by 100 and 102), which ends
// the run unless the check mask is set. warning 1 records a warning.
void msg_write(std::int32_t keyword_id, std::int32_t number, std::int32_t entity,
               std::int32_t warning);

// True once a stop was raised on a worker thread.
bool msg_stop_requested();
// On the main thread: carries out a stop raised on a worker (ends the run with exit code 1).
void msg_stop_if_requested();

// The thread that may end the run; the thread that starts the program unless set again.
void msg_main_thread_set();

// Start values of the message state and context; the message file is closed (tests).
void msg_state_reset();

} // namespace tervane
