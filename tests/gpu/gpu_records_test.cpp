// Each record filled from numbered arguments, checked byte by byte against its field list:
// which parameter lands in which field, read how, in which order and width.

#include "gpu/gpu_records.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::gpu;

namespace {

// A field list: aN-M addresses, vN-M 32-bit values, dN doubles, rN a double narrowed to 4
// bytes, fN a 4-byte real, pN a value plus 1, bN 1 when the value is above 0, z a 32-bit 0,
// n a null address, eN,M entry (value N) of the integer array M minus 1.
struct Row {
    const char* name;
    std::size_t size;
    std::function<std::vector<unsigned char>(GpuArgs)> fill;
    const char* fields;
};

// Wraps a typed fill function so that records of different types fit in one table. The record is
// copied out with memcpy, so R has to be trivially copyable, and its size is taken from sizeof,
// trailing padding included.
template <class R> Row row(const char* name, R (*fill)(GpuArgs), const char* fields) {
    return {name, sizeof(R),
            [fill](GpuArgs p) {
                const R r = fill(p);
                std::vector<unsigned char> bytes(sizeof(R));
                std::memcpy(bytes.data(), &r, sizeof(R));
                return bytes;
            },
            fields};
}

struct Token {
    char kind;
    int first, last;
};

// Splits a field list at whitespace. "a2-8" gives {a, 2, 8}, "e4,12" gives {e, 4, 12}, a single
// "v1" repeats its number as {v, 1, 1}, and a bare "z" or "n" keeps 0, 0, which marks it as tied
// to no parameter.
std::vector<Token> tokens(const char* fields) {
    std::vector<Token> out;
    std::istringstream in(fields);
    std::string t;
    while (in >> t) {
        Token k{t[0], 0, 0};
        if (t.size() > 1) {
            const std::size_t sep = t.find_first_of("-,");
            k.first = std::stoi(t.substr(1, sep - 1));
            k.last = sep == std::string::npos ? k.first : std::stoi(t.substr(sep + 1));
        }
        out.push_back(k);
    }
    return out;
}

// Storage for the parameters, where cells[k] backs parameter k and cell 0 is not passed on.
// Sixteen bytes hold a double or the three-integer array, and the distinct addresses expose
// swapped pointers.
alignas(16) unsigned char cells[64][16];

// Distinct for each k, with odd k positive and even k negative, so "b25-26" covers both outcomes:
// 1025 gives 1 and -1026 gives 0.
std::int32_t int_value(int k) {
    return k % 2 ? 1000 + k : -(1000 + k);
}

} // namespace

TEST(GpuRecords, EveryRecordHoldsItsParametersInOrderAndWidth) {
    // Tokens stand in field order, which may differ from parameter order, as in "a1-15 a18
    // a16-17".
    const std::vector<Row> rows = {
        row("DefgradRuntimeParam", defgrad_runtime_param, "a2-8"),
        row("StressParam", stress_param, "a2-9 v10-11 d12-14"),
        row("InternalForcesParam", internal_forces_param, "a2-6 d7-9"),
        row("SmoothPressureParam", smooth_pressure_param, "v1"),
        row("ContactPreParam", contact_pre_param, "a1-9 v10 a11 d12-13"),
        row("CgSetupParam", cg_setup_param, "a1-3 v4-5"),
        row("ElementSetupParam", element_setup_param, "a2-6 a31-33 a7-30 v34-41 z v42-43"),
        row("ParticlesSetupParam", particles_setup_param, "v1-9 r10 v35 a11-14 v15 a16-34"),
        row("TimeIntegrationSetupParam", time_integration_setup_param, "a1-14 v15-30 d31"),
        row("ContactSetupParam", contact_setup_param, "v1-5 e4,12 v6 a7-15"),
        row("PolygonSetupParam", polygon_setup_param, "v1-5 e4,14 v6 a7-13 a15-16"),
        row("VaaSetupParam", vaa_setup_param, "a1-16 v17-23 p24 b25-26 a27-41 v42 a43-46 v47"),
        row("CfdSetupParam", cfd_setup_param, "a1-15 a18 a16-17 v19-20"),
        row("PolygonUpdateParam", polygon_update_param, "a1-3"),
        row("CgSolveParam", cg_solve_param, "a1-3"),
        row("ParticlesRunParam", particles_run_param, "a1-50 d51-53 v54-56 d57 v58 r59-60"),
        row("TimeIntegrationDataParam", time_integration_data_param, "a1-7"),
        row("AccelerationParam", acceleration_param, "a1-13 v14-15"),
        row("TimeIntegrationParam", time_integration_param, "a1-18 d19-21 v22-23"),
        row("CfdRunParam", cfd_run_param, "a1-14 a16-17 f15 r18 f19 v20 f21-22"),
        row("CfdSphCouplingParam", cfd_sph_coupling_param, "a1-3 r4 f5"),
        row("ContactSearchParam", contact_search_param, "a1-8 r9 a10-11 v12 d13-14"),
        row("CfdCouplingDataParam get", cfd_get_coupling_data_param, "a1-6 v7"),
        row("CfdCouplingDataParam set", cfd_set_coupling_data_param, "a1-5 n z"),
        row("VaaRunParam full", vaa_run_full_param, "a1-33 v34 a35-38 a41 v39 p40 b42-43"),
        row("VaaRunParam", vaa_run_param, "a1-3 n a4-16 n n n a17-29 v30 n n n n a31 z p33 b32 z"),
    };
    // Parameter numbers start at 1 while the argument array starts at 0, so parameter k sits at
    // index k - 1. The last of the 64 slots stays null.
    std::vector<void*> args(64);
    for (int k = 1; k < 64; ++k)
        args[static_cast<std::size_t>(k - 1)] = cells[k];

    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Clears what the previous row wrote, since the same cell may hold another type in this
        // one.
        std::memset(cells, 0, sizeof cells);
        const std::vector<Token> list = tokens(r.fields);
        for (const Token& t : list)
            for (int k = t.first; k <= t.last && t.kind != 'e'; ++k) {
                if (t.kind == 'v' || t.kind == 'p' || t.kind == 'b') {
                    const std::int32_t v = int_value(k);
                    std::memcpy(cells[k], &v, 4);
                } else if (t.kind == 'd' || t.kind == 'r') {
                    // A third has no exact binary form, so narrowing to 4 bytes changes the value
                    // and a field of the wrong width does not match.
                    const double v = k + 1.0 / 3.0;
                    std::memcpy(cells[k], &v, 8);
                } else if (t.kind == 'f') {
                    const float v = static_cast<float>(k) + 0.75f;
                    std::memcpy(cells[k], &v, 4);
                }
            }
        // The entry: P(first) = 2 picks the third integer of P(last).
        for (const Token& t : list)
            if (t.kind == 'e') {
                const std::int32_t index = 2, array[3] = {7, 8, 9};
                std::memcpy(cells[t.first], &index, 4);
                std::memcpy(cells[t.last], array, sizeof array);
            }

        const std::vector<unsigned char> bytes = r.fill(GpuArgs(args.data(), args.size()));
        // Tracks the layout a compiler gives naturally aligned fields; widest ends up as the
        // record's alignment, at least 4.
        std::size_t offset = 0, widest = 4;
        auto expect = [&](const void* value, std::size_t width, const std::string& what) {
            // Rounds up to a multiple of the field's width. In ContactPreParam nine addresses end
            // at 72, v10 ends at 76, and a11 therefore starts at 80.
            offset = (offset + width - 1) / width * width;
            widest = std::max(widest, width);
            // Keeps the comparison inside the record's bytes. A failure here leaves only the
            // lambda, so the remaining fields are still checked.
            ASSERT_LE(offset + width, bytes.size()) << what;
            EXPECT_EQ(std::memcmp(bytes.data() + offset, value, width), 0)
                << what << " at byte " << offset;
            offset += width;
        };
        for (const Token& t : list) {
            const std::string what = std::string(1, t.kind) + std::to_string(t.first);
            if (t.kind == 'z') {
                const std::int32_t zero = 0;
                expect(&zero, 4, what);
            } else if (t.kind == 'n') {
                const void* null = nullptr;
                expect(&null, 8, what);
            } else if (t.kind == 'e') {
                // Index 2 selects 9 from {7, 8, 9}, and the record stores it less 1, as 8.
                const std::int32_t entry = 9 - 1;
                expect(&entry, 4, what);
            }
            // The test on first skips z and n, which were checked above and have no cell to read.
            for (int k = t.first; k <= t.last && t.first > 0 && t.kind != 'e'; ++k) {
                std::int32_t i = 0;
                double d = 0;
                float f = 0;
                // Reads the same cell as each possible type; the switch uses only the reading that
                // fits the kind.
                std::memcpy(&i, cells[k], 4);
                std::memcpy(&d, cells[k], 8);
                std::memcpy(&f, cells[k], 4);
                const std::string field = std::string(1, t.kind) + std::to_string(k);
                switch (t.kind) {
                case 'a': {
                    // The pointer itself is compared, not what it points to, so address cells can
                    // stay zero.
                    const void* address = cells[k];
                    expect(&address, 8, field);
                    break;
                }
                case 'v':
                    expect(&i, 4, field);
                    break;
                // For example, parameter 24 holds -1024 and the field must hold -1023.
                case 'p': {
                    const std::int32_t plus = i + 1;
                    expect(&plus, 4, field);
                    break;
                }
                case 'b': {
                    const std::int32_t positive = i > 0 ? 1 : 0;
                    expect(&positive, 4, field);
                    break;
                }
                case 'd':
                    expect(&d, 8, field);
                    break;
                case 'r': {
                    // Expects a conversion from the full double, not its first four bytes.
                    const float narrowed = static_cast<float>(d);
                    expect(&narrowed, 4, field);
                    break;
                }
                case 'f':
                    expect(&f, 4, field);
                    break;
                default:
                    FAIL() << "unknown field kind " << t.kind;
                }
            }
        }
        // Nothing after the last field but padding.
        EXPECT_EQ((offset + widest - 1) / widest * widest, r.size);
    }
}
