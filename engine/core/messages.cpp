#include "core/messages.hpp"

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/message_catalogue.hpp"
#include "core/text.hpp"
#include "core/gpu_solver_entry.hpp"
#include "core/command_source.hpp"
#include "core/result_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace tervane {

MessageContext message_context;
std::atomic<std::int32_t> error_level{0};
std::int32_t message_group_flag = 0;
std::int32_t message_include_offset = 0;

namespace {

constexpr std::int32_t kNoValue = -12345;
constexpr std::int32_t kCallerTextMode = -123456;
constexpr std::size_t kLineLength = 160; // a command line
constexpr std::size_t kTextLength = 100; // a message text with its value
constexpr std::int32_t kObjectDataMessage = 285;

std::mutex message_lock;
std::thread::id main_thread = std::this_thread::get_id();
std::atomic<bool> stop_requested{false};

// The value, caller line and caret of the message being written.
std::int32_t message_value = kNoValue;
std::string caller_text(kLineLength, ' ');
std::int32_t caret_position = 1;
std::int32_t text_length = 0;
// A line that says why, shown below the message (and its caller line) on the console and in
// the echo; empty for none.
std::string message_note;
// The text of a warning that has no number; empty for a numbered message.
std::string warning_text;

bool message_file_failed = false;

// Counts the changes of message_context (each made under the message lock), so that
// msg_context_instance_set can tell that the context is still as it left it.
std::atomic<std::uint64_t> context_changes{0};

std::string_view generic_text(std::int32_t number) {
    switch (number) {
    case 100:
        return " Error: Badly shaped element with ID = ";
    case 101:
        return " Error: Automatic termination of simulation due to infinite internal energy";
    case 102:
        return " Error: Badly shaped element face connected to node with ID = ";
    case 103:
        return " Error: Can not read binary database file";
    case 104:
        return " Error: Can not find tervane.trv";
    case 105:
        return " Error: No material directions defined for orthotropic material";
    case 106:
        return " Error: Surface integral (volfs) yields invalid numbers";
    case 107:
        return " Error: *UNIT_SYSTEM command required when using built in material library";
    case 108:
        return " Error: Surface integral (vol_geo) yields invalid numbers";
    case 109:
        return " Error: Surface integral (vol_geo0) yields invalid numbers";
    case 110:
        return " Error: *UNIT_SYSTEM command required when using material objects";
    default:
        return {};
    }
}

std::string unknown_number_text(std::int32_t number) {
    return " Unknown message number " + std::to_string(number);
}

// Text of a message with a command. Numbers the catalogue has no text for still say what
// they are; 133 stays empty, since its header "Invalid command" carries the message.
std::string command_text(std::int32_t number) {
    if (auto t = message_catalogue_text(number)) return std::string(*t);
    return unknown_number_text(number);
}

std::string generic_message_text(std::int32_t number, std::int32_t entity) {
    std::string t(generic_text(number));
    if (number == 100 || number == 102) return t + text::adjustl(ffmt::I(entity, 8));
    if (!t.empty()) return t;
    // A number without a generic text: the command text of the number when there is one.
    const auto c = message_catalogue_text(number);
    return " Error:" + (c && !c->empty() ? std::string(*c) : unknown_number_text(number));
}

std::string clean(std::string_view s) {
    return std::string(text::trim(s));
}

// Console and, while the echo is on, the echo file; one write each, so that a message from
// another thread never interleaves with it line by line.
void show(const std::string& block) {
    std::fwrite(block.data(), 1, block.size(), stdout);
    std::fflush(stdout);
    if (echo_enabled) {
        if (std::FILE* f = io::unit_file(kEchoUnit)) std::fwrite(block.data(), 1, block.size(), f);
    }
}

// Every line but the empty ones begins with one blank, an empty text included.
void add_line(std::string& block, std::string_view line) {
    block += ' ';
    block += line;
    block += '\n';
}

void record(const std::string& line, bool error) {
    if (!io::unit_is_open(kMessageUnit)) {
        const std::string& path = output_file_path(OutputFile::MessageFile);
        if (!io::unit_open(kMessageUnit, path, io::OpenMode::Replace) && !message_file_failed) {
            // The message itself is on the console; say once why the file lacks it.
            message_file_failed = true;
            std::fprintf(stderr, "tervane: cannot write the message file %s: %s\n", path.c_str(),
                         std::strerror(errno));
        }
    }
    if (error) {
        std::int32_t level = error_level.load();
        while (level < 1 && !error_level.compare_exchange_weak(level, 1)) {
        }
    }
    io::unit_write(kMessageUnit, line);
    io::unit_flush(kMessageUnit);
}

void context_set_locked(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                        std::int32_t field) {
    MessageContext& c = message_context;
    context_changes.fetch_add(1, std::memory_order_relaxed);
    if (keyword >= 0) c.keyword = keyword;
    if (instance >= 0) c.instance = instance;
    if (line >= 0) c.line = line;
    if (field >= 0) c.field = field;
}

// A message without a command. True when it ends the run. A warning is only recorded: it
// never stops and is no error.
bool write_generic(std::int32_t number, std::int32_t entity, bool warning) {
    const std::string t = clean(generic_message_text(number, entity));
    if (warning) {
        record("#W# # # #" + t + "#", false);
        return false;
    }
    if (check_mask == 0 || check_switches[kCheckMessages]) {
        std::string block = "\n";
        add_line(block, t);
        block += '\n';
        show(block);
    }
    record("#E# # # #" + t + "#", true);
    return check_mask == 0;
}

// True when the message ends the run.
bool write_locked(std::int32_t keyword_id, std::int32_t number, std::int32_t entity,
                  std::int32_t warning) {
    const std::int32_t id = keyword_id == 0 ? message_context.keyword : keyword_id;
    if (id == kSilentPosition) return false;
    if (id == 0) return write_generic(number, entity, warning != 0);

    const KeywordLookup key = keyword_lookup(id);
    std::string file;
    std::int32_t line = 0, field = 0;
    command_source(key.code, file, line, field);
    const bool located = message_context.instance != 0;
    const std::string place =
        field != 0 ? std::to_string(line) + "," + std::to_string(field) : std::to_string(line);

    const bool shown_warning = !warning_text.empty();
    std::string header = id == kInvalidCommand ? "Invalid command"
                         : key.name.empty()    ? "Error"
                         : shown_warning       ? "Warning in command *" + std::string(key.name)
                                               : "Error in command *" + std::string(key.name);
    if (located) header += " at line " + place + " in file " + clean(file);

    std::string t = shown_warning ? clean(warning_text) : clean(command_text(number));
    if (message_value != kNoValue && message_value != kCallerTextMode) {
        const std::string v = std::to_string(message_value);
        t += (!t.empty() && t.back() == '=') ? v : " (" + v + ")";
        t = t.substr(0, kTextLength);
    }

    if (warning == 0 || shown_warning) {
        std::string block;
        if (!check_switches[kCheckMessages] && message_group_flag != -1) block += "\n\n";
        add_line(block, header);
        add_line(block, t);
        if (message_value == kCallerTextMode) {
            const std::size_t n = static_cast<std::size_t>(text_length);
            add_line(block, text::trim_right(std::string_view(caller_text).substr(0, n)));
            add_line(block, std::string(static_cast<std::size_t>(caret_position - 1), ' ') + "^");
        }
        if (!message_note.empty()) add_line(block, message_note);
        if (message_include_offset != 0 && (message_group_flag == 0 || message_group_flag == -1))
            add_line(block, "*INCLUDE offset (" + std::to_string(message_include_offset) + ")");
        if (number != 0 || shown_warning) block += '\n';
        show(block);
    }

    const std::string line_field = !located ? " " : field != 0 ? place : ffmt::I(line, 8);
    record(std::string("#") + (warning == 0 ? "E" : "W") + "#" + std::string(key.name) + "#" +
               (located ? clean(file) : " ") + "#" + line_field + "#" + t + "#",
           warning == 0);
    return false;
}

// Writes one message; the value, caller line and include offset belong to that message only.
bool write_one(std::int32_t keyword_id, std::int32_t number, std::int32_t entity,
               std::int32_t warning) {
    const bool stop = write_locked(keyword_id, number, entity, warning);
    context_changes.fetch_add(1, std::memory_order_relaxed); // locating it may set the instance
    message_value = kNoValue;
    message_include_offset = 0;
    message_note.clear();
    warning_text.clear();
    return stop;
}

// Ends the run with exit code 1 on the main thread; on a worker only records the request.
void stop_run(std::unique_lock<std::mutex>& lock) {
    if (std::this_thread::get_id() != main_thread) {
        stop_requested = true;
        return;
    }
    lock.unlock();
    gpu::gpu_solver_destroy_();
    program_exit_(1);
}

} // namespace

void msg_context_set(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                     std::int32_t field) {
    std::lock_guard<std::mutex> lock(message_lock);
    context_set_locked(keyword, instance, line, field);
}

void msg_context_instance_set(std::int32_t instance) {
    thread_local std::uint64_t changes_seen = ~std::uint64_t{0};
    thread_local std::int32_t instance_set = 0;
    if (instance == instance_set && context_changes.load(std::memory_order_relaxed) == changes_seen)
        return;
    std::lock_guard<std::mutex> lock(message_lock);
    context_set_locked(-1, instance, -1, -1);
    changes_seen = context_changes.load(std::memory_order_relaxed);
    instance_set = instance;
}

void msg_error(std::int32_t keyword, std::int32_t instance, std::int32_t line, std::int32_t field,
               std::int32_t number, std::int32_t stop) {
    std::unique_lock<std::mutex> lock(message_lock);
    context_set_locked(keyword, instance, line, field);
    if (write_one(0, number, 0, 0) || stop == 1) stop_run(lock);
}

void msg_error_entity(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                      std::int32_t field, std::int32_t number, std::int32_t stop,
                      std::int32_t value, std::int32_t include_index, std::int32_t kind) {
    std::unique_lock<std::mutex> lock(message_lock);
    // Only msg_error_text enters the caller-text mode; that value just shows nothing here.
    if (command_object_flag == 0)
        message_value = value == kCallerTextMode ? kNoValue : value;
    else
        number = kObjectDataMessage;
    if (include_index != 0 && kind != 0 && message_group_flag <= 0) {
        std::int32_t offsets[5] = {};
        include_id_offsets(offsets[0], offsets[1], offsets[2], include_index);
        include_id_offsets_mg(offsets[3], offsets[4], include_index);
        if (kind >= 1 && kind <= 5) message_include_offset = offsets[kind - 1];
    }
    context_set_locked(keyword, instance, line, field);
    if (write_one(0, number, 0, 0) || stop == 1) stop_run(lock);
}

void msg_error_text(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                    std::int32_t field, std::int32_t number, std::int32_t stop,
                    std::string_view text, std::int32_t caret, std::int32_t length) {
    std::unique_lock<std::mutex> lock(message_lock);
    // A command line has 160 columns; the caret stays on it and the text within it.
    caret_position = std::clamp<std::int32_t>(caret, 1, kLineLength);
    text_length = std::clamp<std::int32_t>(length, 0, kLineLength);
    message_value = kCallerTextMode;
    if (command_object_flag != 0) {
        number = kObjectDataMessage;
        caller_text.assign(kLineLength, ' ');
    } else if (text_length > 0) {
        caller_text = text::field(text.substr(0, std::min<std::size_t>(text_length, text.size())),
                                  kLineLength);
    }
    context_set_locked(keyword, instance, line, field);
    if (write_one(0, number, 0, 0) || stop == 1) stop_run(lock);
}

void msg_error_text_note(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                         std::int32_t field, std::int32_t number, std::string_view text,
                         std::int32_t caret, std::string_view note) {
    {
        std::lock_guard<std::mutex> lock(message_lock);
        message_note = std::string(text::trim(note));
    }
    msg_error_text(keyword, instance, line, field, number, 1, text, caret,
                   static_cast<std::int32_t>(text::len_trim(text)));
    program_exit_(1); // not reached on the main thread, where the message ends the run
}

void msg_error_plain(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                     std::int32_t field, std::int32_t number) {
    std::lock_guard<std::mutex> lock(message_lock);
    context_set_locked(keyword, instance, line, field);
    write_one(0, number, 0, 1);
}

void msg_warning_text(std::int32_t keyword, std::int32_t instance, std::int32_t line,
                      std::int32_t field, std::string_view text) {
    std::lock_guard<std::mutex> lock(message_lock);
    warning_text = std::string(text);
    context_set_locked(keyword, instance, line, field);
    write_one(0, 0, 0, 1);
}

void msg_write(std::int32_t keyword_id, std::int32_t number, std::int32_t entity,
               std::int32_t warning) {
    std::unique_lock<std::mutex> lock(message_lock);
    if (write_one(keyword_id, number, entity, warning)) stop_run(lock);
}

bool msg_stop_requested() {
    return stop_requested;
}

void msg_stop_if_requested() {
    if (!stop_requested || std::this_thread::get_id() != main_thread) return;
    gpu::gpu_solver_destroy_();
    program_exit_(1);
}

void msg_main_thread_set() {
    std::lock_guard<std::mutex> lock(message_lock);
    main_thread = std::this_thread::get_id();
}

void msg_state_reset() {
    std::lock_guard<std::mutex> lock(message_lock);
    message_context = MessageContext{};
    context_changes.fetch_add(1, std::memory_order_relaxed);
    error_level = 0;
    message_group_flag = 0;
    message_include_offset = 0;
    message_value = kNoValue;
    caller_text.assign(kLineLength, ' ');
    caret_position = 1;
    text_length = 0;
    message_note.clear();
    stop_requested = false;
    message_file_failed = false;
    io::unit_close(kMessageUnit);
}

} // namespace tervane
