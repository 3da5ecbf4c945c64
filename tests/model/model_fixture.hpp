#pragma once
// Set-up shared by the expression and parameter tests: the engine at its start, the message
// file in the test's folder, the echo off and the parameter arrays with "seed" as parameter 1.

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/pool_fixture.hpp"
#include "functions/expression_parser.hpp"
#include "functions/parameters.hpp"
#include "core/result_files.hpp"
#include "functions/python_functions.hpp"

#include <string>
#include <unistd.h>

namespace modeltest {

class ModelFixture : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        pooltest::PoolFixture::SetUp();
        tervane::result_file_names(); // message file into the test's own folder
        tervane::echo_enabled = 0;
        tervane::parm_arrays_create();
        tervane::parm_set("seed", 1.0);
        tervane::at(tervane::ip_parm_size, 1) = 1;
        tervane::at(tervane::ip_parm_nrow, 1) = 1;
    }

    // Defines a global numeric parameter with the given values (one row).
    static std::int32_t define(const std::string& name, std::initializer_list<double> values,
                               std::int32_t scope = 0) {
        const std::int32_t p = tervane::parm_append(name, scope, 0);
        std::int32_t k = 0;
        for (double v : values)
            tervane::at(tervane::ip_parm_value, 20LL * (p - 1) + ++k) = v;
        tervane::at(tervane::ip_parm_size, p) = k;
        tervane::at(tervane::ip_parm_nrow, p) = 1;
        return p;
    }
};

} // namespace modeltest
