/*
 * Turns a benchmark id such as gt3 into a command file on disk and hands back the name of that
 * file. An id is first split into a test number and a device, then the registry builds the text
 * for that pair and writes it under a random name in the current folder. Test numbers start at 1
 * and follow the order in which tests were added, so the printed list and the accepted ids agree
 * only while that order is shared. Bad ids and file errors leave as BenchmarkError.
 */
#include "app/benchmarks.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace tervane {
namespace {

// Decimal integer at the start of s the way strtol reads it; false without digits or when
// the value leaves the 32-bit range. end receives the index where reading stopped.
bool read_int(const std::string& s, std::size_t start, long& value, std::size_t& end) {
    const char* b = s.c_str() + start;
    char* e = nullptr;
    // strtol reports overflow only through errno and does not clear it on success, so an old
    // ERANGE would otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(b, &e, 10);
    if (e == b || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    value = v;
    end = start + static_cast<std::size_t>(e - b);
    return true;
}

} // namespace

BenchmarkId BenchmarkId::parse(const std::string& s) {
    if (s.empty()) throw BenchmarkError("Invalid benchmark test id");
    const std::size_t t = s.find('t');
    const std::size_t g = s.find('g');
    if (t == std::string::npos) throw BenchmarkError("Invalid benchmark test id");
    if (t + 1 == s.size()) throw BenchmarkError("No benchmark test selected");
    BenchmarkId id;
    long v = 0;
    std::size_t end = 0;
    // Only the lower bound is checked here; whether the test exists is decided later by deckText,
    // which knows how many there are.
    if (!read_int(s, t + 1, v, end) || v <= 0) throw BenchmarkError("Invalid benchmark test id");
    id.testId = static_cast<std::int32_t>(v);
    if (g == std::string::npos) return id;
    if (g > t) throw BenchmarkError("Invalid benchmark device configuration");
    // Nothing between g and t selects device 0: in "gt3" g is at 0 and t at 1.
    if (g + 1 == t) {
        id.device = 0;
        return id;
    }
    // The number must run right up to t. For "g2t5" reading stops at index 2, where t stands,
    // giving device 2; "g2xt5" also stops at 2, but t is at 3, so it is rejected.
    if (!read_int(s, g + 1, v, end) || end != t)
        throw BenchmarkError("Invalid benchmark device configuration");
    id.device = static_cast<std::int32_t>(v);
    return id;
}

void BenchmarkRegistry::addTest(std::string name, std::string deckText) {
    tests_.push_back(BenchmarkTest{std::move(name), std::move(deckText)});
}

void BenchmarkRegistry::listTests(std::vector<std::string>& names, std::int32_t& count) const {
    // Names are appended without clearing, so names[k] matches test k + 1 only if the caller
    // passes an empty vector.
    for (const auto& t : tests_) names.push_back(t.name);
    count = static_cast<std::int32_t>(tests_.size());
}

bool BenchmarkRegistry::deckText(std::int32_t testId, std::int32_t device,
                                 std::string& text) const {
    if (testId < 1 || testId > static_cast<std::int32_t>(tests_.size())) return false;
    const BenchmarkTest test = tests_[testId - 1];
    text.clear();
    // Device -1 adds nothing, 0 adds the *GPU block alone, and 2 adds that block followed by
    // "*GPU_DEVICE" and "2".
    if (device >= 0) {
        text += "*GPU\n1, 1, 1, 1\n";
        if (device != 0) text += "*GPU_DEVICE\n" + std::to_string(device) + "\n";
    }
    text += test.deckText;
    return true;
}

bool BenchmarkRegistry::deckFor(std::int32_t testId, std::int32_t device, char* name) const {
    std::string text;
    if (!deckText(testId, device, text)) return false;

    static const char kAlphabet[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Clock and device entropy together, so that two runs started at one moment in one
    // folder draw different names; the exclusive create below settles any clash left.
    std::seed_seq seq{static_cast<unsigned>(
                          std::chrono::steady_clock::now().time_since_epoch().count()),
                      std::random_device{}(), std::random_device{}()};
    std::mt19937_64 rng(seq);

    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char candidate[21];
        for (int i = 0; i < 20; ++i) candidate[i] = kAlphabet[rng() % 62];
        candidate[20] = '\0';
        // Mode "x" makes fopen fail with EEXIST instead of truncating a file that is already
        // there.
        std::FILE* f = std::fopen(candidate, "wx");
        if (!f) {
            // Only a name clash is worth another draw; other errors, such as a read-only folder,
            // would most likely repeat.
            if (errno == EEXIST) continue;
            throw BenchmarkError(std::string("Cannot create benchmark input file ") + candidate +
                                 ": " + std::strerror(errno));
        }
        // Buffered data may reach the disk only in fclose, so both results count, and the file is
        // closed even after a short write.
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        const bool closed = std::fclose(f) == 0;
        if (!written || !closed) {
            // Saved first because remove may change errno before the message is built.
            const int err = errno;
            std::remove(candidate);
            throw BenchmarkError(std::string("Cannot write benchmark input file ") + candidate +
                                 ": " + std::strerror(err));
        }
        std::memcpy(name, candidate, 21);
        return true;
    }
    throw BenchmarkError("Cannot create benchmark input file: no free file name found");
}

std::string benchmark_input(const std::string& id) {
    const BenchmarkId bid = BenchmarkId::parse(id);
    BenchmarkRegistry registry;
    char name[21] = {};
    if (!registry.deckFor(bid.testId, bid.device, name))
        throw BenchmarkError("Invalid benchmark test id");
    return name;
}

void print_benchmark_usage(std::ostream& out) {
    BenchmarkRegistry registry;
    std::vector<std::string> names;
    std::int32_t count = 0;
    registry.listTests(names, count);
    out << "Usage: tervane --benchmark [options]\n\n"
        << "Options:\n"
        << "  t<id>            Start test <id>\n"
        << "  gt<id>           Start test <id> with GPU acceleration\n"
        << "  g<device>t<id>   Start test <id> with GPU acceleration on device <device>\n\n"
        << "Tests (" << count << "):\n";
    for (std::int32_t k = 0; k < count; ++k) out << "  " << (k + 1) << ": " << names[k] << "\n";
}

} // namespace tervane
