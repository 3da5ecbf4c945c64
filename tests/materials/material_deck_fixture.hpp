#pragma once
// Material commands read from a small deck as a run reads them (pre-pass, keyword reader),
// the curves and functions set up, then the material step of the model build.

#include "model/gpu_phases.hpp"
#include "model/curve_fixture.hpp"

#include "model/feature_counts.hpp"
#include "core/units.hpp"
#include "core/command_source.hpp"
#include "input/keyword_reader.hpp"
#include "input/keyword_table.hpp"
#include "input/prepass.hpp"
#include "materials/material_blocks.hpp"
#include "materials/material_properties.hpp"
#include "model/curve_input.hpp"
#include "model/model_counts.hpp"
#include "core/run_phase.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace mattest {

// A material command: the id and slots 1 to 6 on the first line, eight slots a line after.
inline std::string mat(const std::string& word, std::int32_t id, const std::map<int, double>& slots,
                const std::string& title = "") {
    int last = 6;
    for (const auto& [s, v] : slots)
        last = std::max(last, s);
    const auto value = [&](int s) {
        const auto it = slots.find(s);
        std::ostringstream o;
        o.precision(17);
        o << (it == slots.end() ? 0.0 : it->second);
        return o.str();
    };
    std::string text = "*MAT_" + word + "\n";
    if (!title.empty()) text += "\"" + title + "\"\n";
    text += std::to_string(id);
    for (int s = 1; s <= 6; ++s)
        text += ", " + value(s);
    text += "\n";
    for (int first = 7; first <= last; first += 8) {
        for (int s = first; s < first + 8; ++s)
            text += (s == first ? "" : ", ") + value(s);
        text += "\n";
    }
    return text;
}

inline std::string curve(std::int32_t id, const std::string& pairs) {
    return "*CURVE\n" + std::to_string(id) + "\n" + pairs;
}


class MaterialDeck : public modeltest::CurveFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        tervane::new_parser_enabled = 0;
        tervane::gpu_phase_switches[tervane::kGpuElements] = 1;
        tervane::current_unit_factors.fill(1.0);
    }

    // Reads deck (the "*END" is added), sets up its curves and functions and, in the given
    // unit system, its materials.
    void build(const std::string& deck, std::int32_t unit_system = 0) {
        read(deck);
        materials(unit_system);
    }
    void read(const std::string& deck) {
        const std::string path = dir_.string() + "/deck.k";
        std::ofstream(path) << deck << "*END\n";
        tervane::function_services_install();
        data_phase = -1;
        ::testing::internal::CaptureStdout();
        tervane::input_prepass({path});
        tervane::input_read_keywords();
        ::testing::internal::GetCapturedStdout();
        data_phase = 1;
        if (count(23) + count(76) > 0) tervane::curves_setup();
    }
    static void materials(std::int32_t unit_system = 0) {
        tervane::current_unit_system = unit_system;
        tervane::unit_systems_init();
        tervane::materials_setup();
    }

    static std::int32_t count(std::int32_t k) {
        return tervane::keyword_counts[static_cast<std::size_t>(k - 1)];
    }
    // Slot s of the material stored at position k.
    static double slot(std::int32_t k, std::int32_t s) {
        return tervane::at(tervane::ip_mat_parm, std::int64_t{k - 1} * tervane::kMaterialSlots + s);
    }
    static std::int32_t fcn(std::int32_t k, std::int32_t s) {
        return tervane::at(tervane::ip_mat_fcn, std::int64_t{k - 1} * tervane::kMaterialSlots + s);
    }

    // The echo from "[ MATERIAL PROPERTIES ]" on.
    std::string material_echo() {
        const std::string echo = echo_text();
        const std::size_t at = echo.find("[ MATERIAL PROPERTIES ]");
        return at == std::string::npos ? std::string() : echo.substr(at);
    }
};

} // namespace mattest
