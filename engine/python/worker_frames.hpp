#pragma once
// The frames on the two pipes between the engine and the sandboxed Python worker: a 32-bit
// type, a 32-bit payload length and the payload, all little-endian. Values in a payload are
// written back to back by a WorkerMessageWriter and read by a WorkerMessageReader. A value
// too large for a frame never gets truncated: it poisons the whole payload, which writeFrame
// then refuses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

enum class WorkerMessageType : std::int32_t {
    Init = 1,
    AddModule = 2,
    CallFunction = 3,
    Shutdown = 4,
    WorkerEntry = 5,
    Response = 100,
    Callback = 101,
    CallbackResult = 102,
};

inline constexpr std::uint32_t kWorkerFrameLimit = 0x800000; // payload bytes
inline constexpr std::uint32_t kWorkerTextLimit = 0x100000;  // bytes of one text
inline constexpr std::int32_t kWorkerListLimit = 262144;     // entries of one list
inline constexpr std::int32_t kWorkerProtocol = 1;
inline constexpr const char* kWorkerPackage = "11.0.2";

struct WorkerFrame {
    std::int32_t type = 0;
    std::vector<unsigned char> payload;
};

// True when the whole frame went out; a payload above the frame limit is refused before
// anything is written. Partial writes and interruptions are retried; a closed reader gives
// false, never a signal.
bool writeFrame(int fd, std::int32_t type, const std::vector<unsigned char>& payload);
// True when a whole frame came in; on false the frame is not to be used.
bool readFrame(int fd, WorkerFrame& frame);

class WorkerMessageWriter {
  public:
    void writeInt32(std::int32_t v);
    void writeDouble(double v);
    void writeBool(bool v) { writeInt32(v ? 1 : 0); }
    void writeString(std::string_view s);
    // n reals at once, as n calls of writeDouble would write them.
    void writeDoubles(const double* v, std::size_t n);

    bool poisoned() const { return bytes.size() > kWorkerFrameLimit; }
    const std::vector<unsigned char>& payload() const { return bytes; }
    std::vector<unsigned char>& payload() { return bytes; }

  private:
    bool room(std::size_t n);
    void poison() { bytes.resize(kWorkerFrameLimit + 1, 0); }
    std::vector<unsigned char> bytes;
};

class WorkerMessageReader {
  public:
    explicit WorkerMessageReader(const std::vector<unsigned char>& payload) : bytes(payload) {}
    bool readInt32(std::int32_t& v);
    bool readDouble(double& v);
    bool readString(std::string& s);
    // n reals at once; fails as n calls of readDouble would.
    bool readDoubles(double* v, std::size_t n);
    // A count of 0 to the list limit.
    bool readCount(std::int32_t& n);
    bool atEnd() const { return ok && offset == bytes.size(); }
    bool good() const { return ok; }

  private:
    bool take(void* out, std::size_t n);
    const std::vector<unsigned char>& bytes;
    std::uint64_t offset = 0;
    bool ok = true;
};

} // namespace tervane
