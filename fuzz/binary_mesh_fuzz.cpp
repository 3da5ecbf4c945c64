// Fuzz target of the binary mesh import: the bytes become a ".tbm" file, read by the block reader
// with every record type registered, by the classic reader's module (bin_mesh_read_ and its
// copy-out) and by an include of the newer parser (its Node and Element imports). A refused
// file is an expected outcome; a callback that reads past its block, or an allocation the file
// size does not bound, is a fault the sanitizers or libFuzzer report.

#include "input_parser/binary_mesh.hpp"
#include "input_parser/input_parser.hpp"

#include "core/run_state.hpp"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A stop of the run (an expression the engine refuses outright) is an expected outcome.
struct Stopped {
    int code;
};

std::string folder;
volatile std::int64_t sink = 0;

template <class Record> void touch(tervane::TBM::BinaryMeshReader& reader) {
    reader.setElementCallback<Record>([](const Record* r, std::uint64_t n) {
        for (std::uint64_t e = 0; e < n; ++e)
            sink = sink + r[e].id + r[e].partId + r[e].nodes[Record::kNodes - 1];
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/tervane-tbm-fuzz-XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    folder = name;
    tervane::program_exit_intercept([](int code) { throw Stopped{code}; });
    std::ofstream(folder + "/main.k") << "*INCLUDE\nmesh.tbm\n";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace TBM = tervane::TBM;
    const std::string path = folder + "/mesh.tbm";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), size);

    TBM::BinaryMeshReader reader;
    if (reader.open(path)) {
        reader.setNodeCallback([](const TBM::Node* n, std::uint64_t count) {
            for (std::uint64_t k = 0; k < count; ++k)
                sink = sink + n[k].id;
        });
        touch<TBM::LTet>(reader);
        touch<TBM::LPen>(reader);
        touch<TBM::LHex>(reader);
        touch<TBM::QTet>(reader);
        touch<TBM::QPen>(reader);
        touch<TBM::QHex>(reader);
        touch<TBM::CTet>(reader);
        touch<TBM::CPen>(reader);
        touch<TBM::CHex>(reader);
        touch<TBM::Tria>(reader);
        touch<TBM::Quad>(reader);
        reader.read();
    }

    std::int32_t nodes = 0;
    std::int32_t status = 1;
    std::array<std::int32_t, tervane::kBinMeshSlots> counts{};
    tervane::bin_mesh_read_(path.c_str(), nodes, counts.data(), status);
    if (status == 0) {
        std::vector<std::int32_t> ids(static_cast<std::size_t>(nodes));
        std::vector<double> xyz(5 * static_cast<std::size_t>(nodes));
        tervane::bin_mesh_get_nodes_(ids.data(), xyz.data());
        for (std::int32_t t = 1; t <= tervane::kBinMeshSlots; ++t) {
            std::vector<std::int32_t> ints(static_cast<std::size_t>(counts[t - 1]));
            tervane::bin_mesh_get_elements_(t, ints.data());
        }
    }
    tervane::bin_mesh_clear_();

    if (TBM::isBinaryMeshFile(path, true)) {
        try {
            tervane::input_parser::InputParser parser(0, 0, 0);
            parser.readTopLevelFile(folder + "/main.k");
        } catch (const Stopped&) {
        }
    }
    return 0;
}
