#pragma once
// Set-up of the part, node-table, set and selection tests: the engine at its start, the echo
// and binary info files in the test's folder, and helpers that store command data as the
// command reader leaves it (the keyword's integer, real and text sub-arrays and its instance
// count).

#include "core/run_state.hpp"
#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "core/text.hpp"
#include "core/command_source.hpp"
#include "model/command_words.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_table.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/sets.hpp"
#include "core/result_files.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace modeltest {

// One more instance of keyword k with these integers, reals and text; its position is
// line 10 * (instance) of model.k.
inline void add(int k, std::vector<std::int32_t> ints, std::vector<double> reals = {},
                const std::string& text = {}) {
    if (!ints.empty())
        tervane::db_append(tervane::ip_ikey, k, ints.data(),
                           static_cast<std::int32_t>(ints.size()));
    if (!reals.empty())
        tervane::db_append(tervane::ip_rkey, k, reals.data(),
                           static_cast<std::int32_t>(reals.size()));
    if (!text.empty())
        tervane::db_append(tervane::ip_ckey, k, text.data(),
                           static_cast<std::int32_t>(text.size()));
    std::int32_t& count = tervane::keyword_counts[static_cast<std::size_t>(k - 1)];
    ++count;
    tervane::command_position_add(k, 1, 10 * count);
}

// A PART command: ids, material, equation of state, include index, reals, title.
inline void part(std::vector<std::int32_t> ids, std::int32_t material, std::int32_t eos = 0,
                 std::vector<double> reals = {}, const std::string& title = "",
                 std::int32_t include = 0) {
    std::vector<std::int32_t> ints{static_cast<std::int32_t>(ids.size())};
    ints.insert(ints.end(), ids.begin(), ids.end());
    ints.insert(ints.end(), {material, eos, include});
    reals.resize(8, 0.0);
    add(tervane::cmd::kPart, ints, reals, tervane::text::field(title, 160));
}

// A list command (node, face, element or geometry set): id (and extra words), members, end
// marker; an 80-character title, then "*".
inline void list_set(int k, std::vector<std::int32_t> words, const std::string& title = "") {
    words.push_back(tervane::cmd::kListEnd);
    add(k, words, {}, tervane::text::field(title, 80) + "*");
}

// A SET_PART command: set id, member lines, title, include index.
inline void part_set(std::int32_t id, const std::vector<std::string>& lines,
                     const std::string& title = "", std::int32_t include = 0) {
    std::string text = tervane::text::field(title, 80);
    for (const std::string& l : lines)
        text += tervane::text::field(l, 80);
    text += "*";
    add(tervane::cmd::kSetPart, {id, 0, include, 0, 0, 0, 0, 0, tervane::cmd::kListEnd}, {}, text);
}

// Materials with these user ids (no equation of state of their own).
inline void materials(const std::vector<std::int32_t>& ids) {
    tervane::material_total = static_cast<std::int32_t>(ids.size());
    tervane::db_resize(tervane::ip_mat_i2u, 0, static_cast<std::int64_t>(ids.size()) + 1);
    tervane::db_resize(tervane::ip_mat_parm, 0, 200 * (static_cast<std::int64_t>(ids.size()) + 1));
    for (std::size_t k = 0; k < ids.size(); ++k)
        tervane::at(tervane::ip_mat_i2u, static_cast<std::int64_t>(k) + 1) = ids[k];
}

// Parts 1..n built completely, each with material 1 unless listed in without_material.
inline void parts_built(const std::vector<std::int32_t>& ids,
                        const std::vector<std::int32_t>& without_material = {}) {
    for (std::int32_t id : ids) {
        bool none = false;
        for (std::int32_t w : without_material)
            none = none || w == id;
        part({id}, none ? 0 : 1);
    }
    materials({1});
    std::vector<std::int32_t> taken;
    tervane::part_count();
    tervane::part_u2i_build(taken);
}

class CommandDataFixture : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        pooltest::PoolFixture::SetUp();
        tervane::result_file_names();
        tervane::function_table_reserve(2);
        ASSERT_TRUE(tervane::echo_files_open(false));
        tervane::input_file_add("model.k");
    }

    std::string echo_file() {
        tervane::io::unit_flush(tervane::kEchoUnit);
        return tervane::testing::slurp(tervane::output_file_path(tervane::OutputFile::EchoFile));
    }
    std::string part_out() {
        tervane::io::unit_flush(tervane::kPartResultsUnit);
        return tervane::testing::slurp(tervane::output_file_path(tervane::OutputFile::PartResults));
    }
    std::string messages() {
        tervane::io::unit_flush(tervane::kMessageUnit);
        return tervane::testing::slurp(tervane::output_file_path(tervane::OutputFile::MessageFile));
    }

    // Records of the binary info file as (tag, id, values).
    struct BnfoRecord {
        std::int32_t tag, id;
        std::vector<std::int32_t> values;
    };
    std::vector<BnfoRecord> bnfo_records() {
        tervane::bnfo_close();
        const std::string data =
            tervane::testing::slurp(tervane::output_file_path(tervane::OutputFile::BinaryInfoFile));
        std::vector<BnfoRecord> records;
        std::size_t p = 0;
        while (p + 4 <= data.size()) {
            std::int32_t n = 0;
            std::memcpy(&n, data.data() + p, 4);
            std::vector<std::int32_t> words(static_cast<std::size_t>(n) / 4);
            std::memcpy(words.data(), data.data() + p + 4, static_cast<std::size_t>(n));
            records.push_back({words[0], words[1], {words.begin() + 2, words.end()}});
            p += static_cast<std::size_t>(n) + 8;
        }
        return records;
    }
};

} // namespace modeltest
