#include "python/python_modes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tervane;

TEST(PythonModes, TextAndEnvironment) {
    struct Row {
        const char* text;
        std::int32_t mode, status;
    };
    const Row rows[] = {
        {"disabled", 0, 1},   {"Sandboxed", 1, 1}, {"UNRESTRICTED  ", 2, 1},
        {"bogus", 7, 0},      {"", 7, 0},          {"sandbox", 7, 0},
    };
    for (const Row& r : rows) {
        std::int32_t mode = 7, status = -1;
        const std::string t = r.text;
        py_mode_set_(t, static_cast<std::int32_t>(t.size()), mode, status);
        EXPECT_EQ(mode, r.mode) << r.text;
        EXPECT_EQ(status, r.status) << r.text;
    }
    const std::pair<const char*, std::int32_t> env[] = {
        {nullptr, 1}, {"", 1}, {"nonsense", 1}, {"disabled", 0}, {"Unrestricted", 2}};
    for (const auto& [value, want] : env) {
        if (value)
            setenv("TERVANE_PYTHON_MODE", value, 1);
        else
            unsetenv("TERVANE_PYTHON_MODE");
        std::int32_t mode = -1;
        py_mode_env_(mode);
        EXPECT_EQ(mode, want) << (value ? value : "(unset)");
    }
    unsetenv("TERVANE_PYTHON_MODE");
}

TEST(PythonModesDeathTest, InvalidModeNumberEndsTheProcess) {
    EXPECT_EXIT(py_init_("", "", "", 3), ::testing::ExitedWithCode(1),
                " Python error: invalid Python execution mode");
}
