// Field conversion of the newer parser: plain numbers against the bare conversion, a node
// line split and converted against four bare conversions, and an expression field against
// the node line.

#include "input_parser/expression_engine.hpp"
#include "input_parser/fields.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace ip = tervane::input_parser;

namespace {

constexpr std::string_view kNumber = "0.123456";
constexpr std::string_view kLine = "12345, 0.123456, 0.234567, 0.345678";
constexpr std::array<std::string_view, 4> kLineFields{
    {"12345", "0.123456", "0.234567", "0.345678"}};

void BM_FromChars(benchmark::State& state) {
    for (auto _ : state) {
        std::string_view text = kNumber;
        benchmark::DoNotOptimize(text);
        double v = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_FromChars);

void BM_FieldToNumberPlain(benchmark::State& state) {
    ip::ExpressionEngine engine;
    for (auto _ : state) {
        std::string_view text = kNumber;
        benchmark::DoNotOptimize(text);
        double v = 0.0;
        benchmark::DoNotOptimize(ip::fieldToNumber(engine, text, v));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_FieldToNumberPlain);

void BM_FromCharsFour(benchmark::State& state) {
    for (auto _ : state) {
        double sum = 0.0;
        for (std::string_view text : kLineFields) {
            benchmark::DoNotOptimize(text);
            double v = 0.0;
            std::from_chars(text.data(), text.data() + text.size(), v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FromCharsFour);

// The node line as a command reads it: fields reused from line to line.
void BM_NodeLineSplitConvert(benchmark::State& state) {
    ip::ExpressionEngine engine;
    std::vector<std::string> fields;
    const std::vector<std::int32_t> noWidths;
    for (auto _ : state) {
        std::string_view line = kLine;
        benchmark::DoNotOptimize(line);
        ip::splitFieldsInto(line, noWidths, fields);
        double sum = 0.0;
        for (const std::string& f : fields) {
            double v = 0.0;
            ip::fieldToNumber(engine, f, v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_NodeLineSplitConvert);

// The same with a new field list per line.
void BM_NodeLineSplitFieldsConvert(benchmark::State& state) {
    ip::ExpressionEngine engine;
    for (auto _ : state) {
        std::string_view line = kLine;
        benchmark::DoNotOptimize(line);
        double sum = 0.0;
        for (const std::string& f : ip::splitFields(line)) {
            double v = 0.0;
            ip::fieldToNumber(engine, f, v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_NodeLineSplitFieldsConvert);

void BM_ExpressionField(benchmark::State& state) {
    ip::ExpressionEngine engine;
    engine.setScalar("p_a", 2.5);
    const std::string text = "[%a*2+1]";
    for (auto _ : state) {
        double v = 0.0;
        benchmark::DoNotOptimize(engine.evaluate(text, v));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ExpressionField);

} // namespace
