#pragma once
// Built-in benchmark tests: complete decks a user can run without files of their own.

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tervane {

struct BenchmarkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A parsed test id: t<id> (CPU), gt<id> (GPU device 0), g<device>t<id>.
struct BenchmarkId {
    std::int32_t testId = 1;
    std::int32_t device = -1;
    static BenchmarkId parse(const std::string& s); // throws BenchmarkError
};

struct BenchmarkTest {
    std::string name;
    std::string deckText;
};

class BenchmarkRegistry {
public:
    BenchmarkRegistry() { addBuiltinTests(); }
    void addTest(std::string name, std::string deckText);
    void listTests(std::vector<std::string>& names, std::int32_t& count) const;
    // The command file of test testId, with the GPU lines for device >= 0.
    // False when there is no such test.
    bool deckText(std::int32_t testId, std::int32_t device, std::string& text) const;
    // Writes the test's command file under a fresh 20-character name in the current folder
    // and puts the name, zero-terminated, into name (at least 21 characters). The file is
    // created exclusively; on a clash another name is drawn. False when there is no such
    // test; throws BenchmarkError when the file cannot be written.
    bool deckFor(std::int32_t testId, std::int32_t device, char* name) const;

private:
    void addBuiltinTests();
    std::vector<BenchmarkTest> tests_;
};

// Parses the id, writes its deck and returns the file name; throws BenchmarkError.
std::string benchmark_input(const std::string& id);

void print_benchmark_usage(std::ostream& out);

} // namespace tervane
