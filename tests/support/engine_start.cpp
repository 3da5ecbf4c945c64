// Every test starts from the engine's start state, as a run does: engine_reset() before each
// test, so that no test sees what an earlier one left behind, and the material rows, result
// unit names and evaluator services are installed as the driver has them. A fixture that
// resets again in its own set-up changes nothing.
//
// The sandboxed worker's journals of every test, and of the runs the tests start, go to a
// folder of this test program's own, removed when it ends, never to the user's state folder.

#include "app/engine_reset.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

class EngineStart : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override { tervane::engine_reset(); }
};

[[maybe_unused]] const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EngineStart);
    return true;
}();

class JournalFolder {
  public:
    JournalFolder() {
        if (std::getenv("TERVANE_PYTHON_SANDBOX_JOURNAL_DIR") != nullptr) return;
        std::random_device rd;
        std::error_code ec;
        path_ = std::filesystem::temp_directory_path(ec) /
                ("tervane-journals-" + std::to_string(rd()) + std::to_string(rd()));
        if (ec || !std::filesystem::create_directories(path_, ec)) {
            path_.clear();
            return;
        }
        ::setenv("TERVANE_PYTHON_SANDBOX_JOURNAL_DIR", path_.c_str(), 1);
    }
    ~JournalFolder() {
        // A forked child that ends through exit() must not take the folder from its parent.
        if (path_.empty() || ::getpid() != owner_) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    JournalFolder(const JournalFolder&) = delete;
    JournalFolder& operator=(const JournalFolder&) = delete;

  private:
    std::filesystem::path path_;
    pid_t owner_ = ::getpid();
};

const JournalFolder kJournals;

} // namespace
