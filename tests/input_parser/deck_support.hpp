#pragma once
// Small helpers of the newer parser's deck tests: write a file, read a deck with a log that
// never ends the run, find commands by keyword.

#include "input_parser/input_parser.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace parsertest {

namespace ip = tervane::input_parser;

inline void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

struct Read {
    std::string err, out;
};

inline Read read(ip::InputParser& parser, const std::string& file) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    parser.readTopLevelFile(file);
    Read r;
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

template <class T = ip::Command>
const T* find(const ip::InputParser& parser, const std::string& keyword) {
    for (const auto& c : parser.commands())
        if (c->keywordName() == keyword) return dynamic_cast<const T*>(c.get());
    return nullptr;
}

// The first command of that class.
template <class T> const T* find_class(const ip::InputParser& parser) {
    for (const auto& c : parser.commands())
        if (const auto* t = dynamic_cast<const T*>(c.get())) return t;
    return nullptr;
}

// "Error at line N in file F\nmessage\n\n", as the log writes one message.
inline std::string message(const std::string& kind, int line, const std::string& file,
                           const std::string& text) {
    return kind + " at line " + std::to_string(line) + " in file " + file + "\n" + text + "\n\n";
}

} // namespace parsertest
