// Field conversion of the newer parser: plain numbers against the bare conversion, a node
// line split and converted against four bare conversions, and an expression field against
// the node line. Then whole decks: a generated block of n x n x n hexahedra read by the newer
// parser with its checks against the classic pre-pass and keyword reader, and the same mesh
// as a binary mesh file read block by block against a plain read() of the file.
//
//   bench_parser --benchmark_filter=Deck     (n = 20 and 100: 8,000 and 1,000,000 hexahedra)

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "functions/parameters.hpp"
#include "input/keyword_reader.hpp"
#include "input/prepass.hpp"
#include "input_parser/binary_mesh.hpp"
#include "input_parser/command_store.hpp"
#include "input_parser/expression_engine.hpp"
#include "input_parser/fields.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace ip = tervane::input_parser;

namespace {

constexpr std::string_view kNumber = "0.123456";
constexpr std::string_view kLine = "12345, 0.123456, 0.234567, 0.345678";
// These must stay the fields of kLine without the blanks after its commas: BM_FromCharsFour
// converts them ready split, so its gap to the two node line benchmarks is the cost of splitting
// and of fieldToNumber.
constexpr std::array<std::string_view, 4> kLineFields{
    {"12345", "0.123456", "0.234567", "0.345678"}};

void BM_FromChars(benchmark::State& state) {
    for (auto _ : state) {
        std::string_view text = kNumber;
        // Hides the view's contents from the compiler, which could otherwise treat the constant
        // text as known and move work out of the loop.
        benchmark::DoNotOptimize(text);
        double v = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_FromChars);

void BM_FieldToNumberPlain(benchmark::State& state) {
    // Built before the loop, so the engine's construction is not timed and the gap to BM_FromChars
    // is what fieldToNumber adds on the same text.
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
            // Summing uses every converted value, so one DoNotOptimize after the inner loop keeps
            // all four conversions alive.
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
    // The scalar is stored as p_a while the field refers to %a; with 2.5 the expression comes to
    // 2.5 * 2 + 1 = 6.
    engine.setScalar("p_a", 2.5);
    const std::string text = "[%a*2+1]";
    for (auto _ : state) {
        double v = 0.0;
        benchmark::DoNotOptimize(engine.evaluate(text, v));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ExpressionField);

// ---- Whole decks ------------------------------------------------------------------------

namespace fs = std::filesystem;

// The deck and binary mesh of an n x n x n block of unit hexahedra, written once per n.
struct Mesh {
    fs::path folder;
    std::string deck;
    std::string tbm;
};

// Makes the files on the first call for an n and afterwards returns the same entry without
// touching the disk. The benchmarks call it ahead of their loops, so generation is never timed.
// The reference stays valid while other sizes are added, because the map holds each Mesh through a
// pointer.
const Mesh& mesh(int n) {
    static std::map<int, std::unique_ptr<Mesh>> made;
    auto& m = made[n];
    if (m) return *m;
    m = std::make_unique<Mesh>();
    m->folder = fs::temp_directory_path() / ("tervane-bench-parser-" + std::to_string(n));
    fs::create_directories(m->folder);
    m->deck = (m->folder / "block.k").string();
    m->tbm = (m->folder / "block.tbm").string();
    const int p = n + 1;
    // Node ids start at 1 and run fastest along i, then j, then k. For n = 20, p is 21: id(1, 0,
    // 0) = 2, id(0, 1, 0) = 22, id(0, 0, 1) = 442, and the last node is 21 * 21 * 21 = 9261.
    const auto id = [p](int i, int j, int k) { return 1 + i + p * (j + p * k); };
    std::vector<tervane::TBM::Node> nodes;
    std::vector<tervane::TBM::LHex> hexes;
    {
        // The inner scope closes the deck, and so flushes it, before the binary file is begun.
        std::ofstream out(m->deck);
        out << "*PART\n1, 1\n*NODE\n";
        for (int k = 0; k < p; ++k)
            for (int j = 0; j < p; ++j)
                for (int i = 0; i < p; ++i) {
                    out << id(i, j, k) << ", " << i << ".0, " << j << ".0, " << k << ".0\n";
                    // Each node goes to the deck and to the list for the binary file in the same
                    // step, so both files hold the same mesh in the same order.
                    nodes.push_back({id(i, j, k), float(i), float(j), float(k)});
                }
        out << "*ELEMENT_SOLID\n";
        int e = 0;
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    // Corners go round the lower face and then round the upper one in the same
                    // sense. The first hexahedron for n = 20 has nodes 1, 2, 23, 22, 442, 443,
                    // 464, 463. Element ids run from 1 to n * n * n, all in part 1, which the deck
                    // declares at its top.
                    const tervane::TBM::LHex h{++e,
                                               1,
                                               {id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k),
                                                id(i, j + 1, k), id(i, j, k + 1),
                                                id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1),
                                                id(i, j + 1, k + 1)}};
                    hexes.push_back(h);
                    out << h.id << ", 1";
                    for (const std::int32_t v : h.nodes)
                        out << ", " << v;
                    out << '\n';
                }
        out << "*END\n";
    }
    // Layout: file header, then a block header followed directly by its records, first for nodes
    // and then for elements. The structs are written as they lie in memory, so a change to their
    // members changes the file.
    std::ofstream out(m->tbm, std::ios::binary);
    tervane::TBM::FileHeader header;
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    tervane::TBM::BlockHeader b;
    b.kind = tervane::TBM::kNodeBlock;
    b.dataSize = nodes.size() * sizeof(tervane::TBM::Node);
    out.write(reinterpret_cast<const char*>(&b), sizeof b);
    out.write(reinterpret_cast<const char*>(nodes.data()),
              static_cast<std::streamsize>(b.dataSize));
    // The header object is reused, so kind and dataSize have to be set again or the element block
    // would carry the node block's values.
    b.kind = tervane::TBM::kElementBlock;
    b.elementType = tervane::TBM::LHex::kType;
    b.count = static_cast<std::uint32_t>(hexes.size());
    b.dataSize = hexes.size() * sizeof(tervane::TBM::LHex);
    out.write(reinterpret_cast<const char*>(&b), sizeof b);
    out.write(reinterpret_cast<const char*>(hexes.data()),
              static_cast<std::streamsize>(b.dataSize));
    return *m;
}

// The engine as a run starts it, its console quiet and its files in the mesh's folder.
void engine_start(const Mesh& m) {
    tervane::engine_reset();
    tervane::output_folder = m.folder.string() + "/";
    tervane::result_file_names();
    tervane::echo_enabled = 0;
    tervane::parm_arrays_create();
    tervane::parm_set("seed", 1.0);
}

// Works on the file descriptors, so it also silences output that bypasses stdio. The member
// initialisers duplicate descriptors 1 and 2 before the constructor body redirects them, which is
// why the destructor can bring the real console back.
struct QuietConsole {
    int saved_out = ::dup(1);
    int saved_err = ::dup(2);
    QuietConsole() {
        // Text already buffered has to leave before the switch, or it would end up in /dev/null.
        std::fflush(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(null);
    }
    ~QuietConsole() {
        // Text buffered while quiet is pushed to /dev/null first; flushed after the restore, it
        // would appear on the console.
        std::fflush(nullptr);
        ::dup2(saved_out, 1);
        ::dup2(saved_err, 2);
        ::close(saved_out);
        ::close(saved_err);
    }
};

void BM_DeckClassicReader(benchmark::State& state) {
    const Mesh& m = mesh(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        engine_start(m);
        // Set after engine_start, so the classic path is chosen whatever the reset leaves in the
        // flag.
        tervane::new_parser_enabled = 0;
        state.ResumeTiming();
        // Destroyed at the end of each iteration, so the console is back before the benchmark
        // library prints its results.
        QuietConsole quiet;
        tervane::input_prepass({m.deck});
        tervane::input_read_keywords();
    }
}
BENCHMARK(BM_DeckClassicReader)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DeckNewerParser(benchmark::State& state) {
    const Mesh& m = mesh(static_cast<int>(state.range(0)));
    std::string slot = m.deck;
    // Pads the path with blanks to a fixed 200 characters. A longer path would be cut, so the
    // temporary folder's path has to leave room for the deck's name.
    slot.resize(200, ' ');
    for (auto _ : state) {
        QuietConsole quiet;
        parse_input_deck_(slot.c_str(), "", 1, 0, 0, 100);
    }
}
BENCHMARK(BM_DeckNewerParser)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BinaryMeshRead(benchmark::State& state) {
    const Mesh& m = mesh(static_cast<int>(state.range(0)));
    std::uint64_t records = 0;
    for (auto _ : state) {
        tervane::TBM::BinaryMeshReader reader;
        reader.open(m.tbm);
        // The callbacks just add up record counts, so the time is that of the reader and not of
        // any use made of the data. For n = 100 the file holds 1,030,301 nodes and 1,000,000
        // hexahedra.
        reader.setNodeCallback([&](const tervane::TBM::Node*, std::uint64_t n) { records += n; });
        reader.setElementCallback<tervane::TBM::LHex>(
            [&](const tervane::TBM::LHex*, std::uint64_t n) { records += n; });
        benchmark::DoNotOptimize(reader.read());
    }
    // Counts the whole file, headers included, as BM_BinaryMeshPlainRead does, so the two byte
    // rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(m.tbm)));
    benchmark::DoNotOptimize(records);
}
BENCHMARK(BM_BinaryMeshRead)->Arg(100)->Unit(benchmark::kMillisecond);

// The floor: the whole file read into one buffer.
void BM_BinaryMeshPlainRead(benchmark::State& state) {
    const Mesh& m = mesh(static_cast<int>(state.range(0)));
    const auto size = fs::file_size(m.tbm);
    // Allocated once outside the loop, so allocation is not part of the floor.
    std::unique_ptr<char[]> buffer(new char[size]);
    for (auto _ : state) {
        const int fd = ::open(m.tbm.c_str(), O_RDONLY);
        std::size_t done = 0;
        // read() may return fewer bytes than asked for, so it is repeated from the point reached;
        // end of file or an error gives r <= 0 and ends the loop.
        while (done < size) {
            const ssize_t r = ::read(fd, buffer.get() + done, size - done);
            if (r <= 0) break;
            done += static_cast<std::size_t>(r);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_BinaryMeshPlainRead)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
