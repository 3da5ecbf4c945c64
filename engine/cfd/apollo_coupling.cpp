/*
 * Couples the model to a peer process through two binary files that share a stem: the moving
 * surface goes out as triangles in the .fsi file and pressures come back in the .pre file.
 * apollo_setup has to run first, as it marks the coupled faces and sizes the arrays.
 * apollo_exchange trades files only when the next exchange time is due, but loads the nodes with
 * the stored pressures in between as well. That time and the step cap are kept in ip_apollo_rdata,
 * the stem and triangle buffers in the file-local coupling object. A failed exchange ends the run.
 */
#include "cfd/apollo_coupling.hpp"

#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_words.hpp"
#include "model/entity_selection.hpp"
#include "model/face_shapes.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

namespace tervane {
namespace {

constexpr std::int32_t k = kCouplingApolloKeyword;
// The time-out test in exchange counts ten looks per second, so its factor 10.0 has to change
// together with this interval.
constexpr auto kPoll = std::chrono::milliseconds(100);

// State kept between calls. Entry q of triangles, of area and of ip_apollo_t2f describes the same
// triangle, and the peer's pressures come back in that order, so the lists must grow together.
struct Coupling {
    std::int32_t commands = 0;
    bool ready = false; // the arrays exist
    std::string stem;   // resolved against the folder of the command's file
    std::vector<ApolloTriangle> triangles;
    std::vector<float> area;
    std::vector<unsigned char> bytes;
};
Coupling coupling;

// Lowest byte first whatever the byte order of the machine: 0x00000102 is stored as 02 01 00 00.
void put32(std::vector<unsigned char>& b, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8)
        b.push_back(static_cast<unsigned char>(v >> s));
}
void put_real(std::vector<unsigned char>& b, float x) {
    std::uint32_t v;
    std::memcpy(&v, &x, 4);
    put32(b, v);
}
// Does not check the length: at + 4 bytes must exist, which apollo_pre_read makes sure of before
// it calls.
std::uint32_t get32(std::span<const unsigned char> b, std::size_t at) {
    std::uint32_t v = 0;
    for (int s = 0; s < 4; ++s)
        v |= std::uint32_t{b[at + static_cast<std::size_t>(s)]} << (8 * s);
    return v;
}
float get_real(std::span<const unsigned char> b, std::size_t at) {
    const std::uint32_t v = get32(b, at);
    float x;
    std::memcpy(&x, &v, 4);
    return x;
}

// Does not return, so callers go on without an error path of their own. The console is flushed
// first so that the text is out before the program ends.
[[noreturn]] void fail(const std::string& text) {
    std::cout << "\n " << text << "\n\n";
    std::cout.flush();
    if (echo_enabled != 0) echo_write_line(" " + text);
    program_exit_(1);
}

std::string at_time(double t) {
    return " at time " + std::string(text::trim(ffmt::ld_real(t)));
}

// The stem of the command, resolved against the folder of the file that holds the command.
std::string resolved_stem(const std::string& given) {
    namespace fs = std::filesystem;
    std::string name = std::string(text::trim(given));
    std::replace(name.begin(), name.end(), '\\', '/');
    const fs::path stem(name);
    if (stem.is_absolute()) return stem.lexically_normal().string();
    // command_source is called under a message context of its own; the saved one is put back so
    // that later messages still name the place they belong to.
    const MessageContext saved = message_context;
    msg_context_set(k, 1, 1, 1);
    std::string file;
    std::int32_t line = 0, field = 0;
    command_source(k, file, line, field);
    message_context = saved;
    const fs::path folder = fs::path(std::string(text::trim(file))).parent_path();
    // A stem ../cfd/wing in a command file /job/in/main.txt gives /job/cfd/wing, independent of
    // the working folder.
    return (folder / stem).lexically_normal().string();
}

// Tests against the present face count rather than the one at set-up. ip_apollo_t2f needs two
// entries per face because a quadrilateral is sent as two triangles.
bool arrays_ready() {
    const std::int64_t nf = face_total;
    return coupling.ready && room(ip_apollo_rdata) >= 6 && room(ip_apollo_faces) >= nf &&
           room(ip_apollo_pressure) >= nf && room(ip_apollo_t2f) >= 2 * nf;
}

// Corners c1..c4 of a coupled face (c4 0 on a triangle), reversed on a flipped face.
void corners(std::int32_t f, std::int32_t ext, std::int32_t c[4], bool& quad) {
    // Six integers per face: the corners come first and the fifth is the kind, even for
    // quadrilaterals.
    const std::int32_t* r = ptr(ip_face_1) + 6 * std::int64_t{f - 1};
    const std::int32_t kind = r[4];
    quad = kind == 2 || kind == 4 || kind == 6;
    const int n = quad ? 4 : 3;
    for (int q = 0; q < 4; ++q)
        c[q] = 0;
    // Reversing the order turns the normal round: corners 10, 11, 12, 13 become 13, 12, 11, 10
    // where the flag is -1, and a triangle 10, 11, 12 becomes 12, 11, 10.
    for (int q = 0; q < n; ++q)
        c[q] = ext == -1 ? r[n - 1 - q] : r[q];
}

// Appends one triangle with its current corner positions and velocities. The cross product of two
// edges gives the normal, and half its length the area. A collapsed triangle gets a zero normal
// but is still appended, which keeps the numbering and the count intact.
void triangle(const std::int32_t a, const std::int32_t b, const std::int32_t c) {
    const double* x = ptr(ip_node_coord);
    const double* v = ptr(ip_node_velo);
    const std::int32_t nodes[3] = {a, b, c};
    const double* x1 = x + 3 * std::int64_t{a - 1};
    const double* x2 = x + 3 * std::int64_t{b - 1};
    const double* x3 = x + 3 * std::int64_t{c - 1};
    const double e1[3] = {x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
    const double e2[3] = {x3[0] - x1[0], x3[1] - x1[1], x3[2] - x1[2]};
    double m[3];
    vec_cross(e1, e2, m);
    const double length = std::sqrt(vec_dot(m, m));
    ApolloTriangle t{};
    for (int d = 0; d < 3; ++d)
        t.normal[d] = length > 0.0 ? static_cast<float>(m[d] / length) : 0.0f;
    for (int q = 0; q < 3; ++q)
        for (int d = 0; d < 3; ++d) {
            t.corner[q][d] = static_cast<float>(x[3 * std::int64_t{nodes[q] - 1} + d]);
            t.velo[q][d] = static_cast<float>(v[3 * std::int64_t{nodes[q] - 1} + d]);
        }
    coupling.triangles.push_back(t);
    coupling.area.push_back(static_cast<float>(0.5 * length));
}

// Steps 4 to 9 of an exchange: send, wait, receive, face pressures, next time and cap.
void exchange(double t) {
    const std::int32_t nf = face_total;
    const std::int32_t* faces = ptr(ip_apollo_faces);
    const std::int32_t* ext = ptr(ip_face_ext);
    const double* v = ptr(ip_node_velo);
    coupling.triangles.clear();
    coupling.area.clear();
    float v2max = 0.0f;
    std::int32_t* t2f = ptr(ip_apollo_t2f);
    for (std::int32_t f = 1; f <= nf; ++f) {
        if (faces[f - 1] != 1 || ext[f - 1] == 0) continue;
        std::int32_t c[4];
        bool quad = false;
        corners(f, ext[f - 1], c, quad);
        for (int q = 0; q < (quad ? 4 : 3); ++q) {
            const double* u = v + 3 * std::int64_t{c[q] - 1};
            // Squared speeds are compared, so one square root after the loop is enough.
            v2max = std::max(v2max, static_cast<float>(vec_dot(u, u)));
        }
        triangle(c[0], c[1], c[2]);
        // The triangle just appended is the last one, so its face has to be noted before the next
        // append.
        t2f[coupling.triangles.size() - 1] = f;
        if (quad) {
            // The second half shares the diagonal c[0] to c[2] and keeps the turning direction;
            // both halves lead back to face f.
            triangle(c[0], c[2], c[3]);
            t2f[coupling.triangles.size() - 1] = f;
        }
    }
    const auto n = static_cast<std::int32_t>(coupling.triangles.size());
    const float vmax = std::sqrt(v2max);

    namespace fs = std::filesystem;
    const std::string fsi = coupling.stem + ".fsi", pre = coupling.stem + ".pre";
    std::error_code ec;
    // The peer removes the structure file once read: one still there was never taken.
    if (fs::exists(fsi, ec))
        fail("Error: the exchange file " + fsi + " is still there" + at_time(t) +
             ": APOLLO has not taken the previous one");
    ApolloHeader h;
    h.t = static_cast<float>(t);
    const double dt = time_data[kTimeStep];
    // At the start time the command's initial step size in slot 6 acts as a lower bound: with a
    // step of 1e-6 and 1e-5 in the slot, 1e-5 is sent. Later exchanges send the step itself.
    h.dt = static_cast<float>(t == time_start ? std::max(dt, at(ip_apollo_rdata, 6)) : dt);
    h.speed = vmax;
    h.subcycles = at(ip_apollo_idata, 1);
    coupling.bytes = apollo_fsi_bytes(h, coupling.triangles);
    // Written under another name and renamed, so that the peer never reads half a file.
    const std::string part = fsi + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(coupling.bytes.data()),
                  static_cast<std::streamsize>(coupling.bytes.size()));
        // Closed before the test, so that an error in writing out the last buffered bytes is
        // caught too.
        out.close();
        if (!out) fail("Error: cannot write the exchange file " + part + at_time(t));
    }
    fs::rename(part, fsi, ec);
    if (ec) fail("Error: cannot rename " + part + " to " + fsi + at_time(t) + ": " + ec.message());

    // Wait for the answer: one look every 100 ms on the steady clock.
    const double timeout = at(ip_apollo_rdata, 4);
    // The next look is set from the previous due time and not from now, so the time spent on a
    // look does not add up over a long wait.
    auto next = std::chrono::steady_clock::now() + kPoll;
    std::this_thread::sleep_until(next);
    std::vector<unsigned char> bytes;
    for (std::int64_t j = 1;; ++j) {
        std::ifstream in(pre, std::ios::binary);
        if (in) {
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            break;
        }
        next += kPoll;
        std::this_thread::sleep_until(next);
        std::cout << " Waiting for APOLLO at time " << ffmt::ld_real(t) << '\n';
        std::cout.flush();
        // j counts the looks that found no file. A time-out of 2 ends the run at j = 21, the first
        // value above 20; a time-out of 0 ends it after the first miss.
        if (static_cast<double>(j) > 10.0 * timeout)
            fail("Error: no answer from APOLLO in " + pre + at_time(t) + " within the time-out");
    }
    ApolloAnswer a;
    // An empty result means a complete answer. With "count" the number the peer sent is already in
    // a.count for the message.
    const std::string why = apollo_pre_read(bytes, n, a);
    if (why == "count")
        fail("Error: Mismatch in triangle count TERVANE/APOLLO: " + std::to_string(a.count) +
             " in " + pre + ", " + std::to_string(n) + " sent" + at_time(t));
    if (!why.empty())
        fail("Error: the answer " + pre + at_time(t) + " holds " + std::to_string(bytes.size()) +
             " bytes, fewer than its header and " + std::to_string(n) + " pressures need");
    // The answer has to go before the next exchange, whose wait would otherwise take this old file
    // for the new one.
    fs::remove(pre, ec);
    if (ec) fail("Error: cannot remove the answer " + pre + at_time(t) + ": " + ec.message());

    double* p = ptr(ip_apollo_pressure);
    std::fill_n(p, nf, 0.0);
    // Pressure times triangle area is summed per face and then divided by the face area, an
    // area-weighted mean. Two halves of areas 2 and 1 with pressures 3 and 6 give 12, and over a
    // face area of 3 the pressure is 4. Faces that sent no triangle stay at 0.
    for (std::int32_t q = 0; q < n; ++q)
        p[t2f[q] - 1] += static_cast<float>(coupling.area[static_cast<std::size_t>(q)] *
                                            a.pressure[static_cast<std::size_t>(q)]);
    const double* area = ptr(ip_face_area);
    for (std::int32_t f = 0; f < nf; ++f)
        if (area[f] > 0.0) p[f] /= area[f];

    // The step is held to the smaller of the time the fastest node needs for the peer's length and
    // the peer's steps times its step size. Length 0.01 at speed 100 gives 1e-4, and 10 steps of
    // 2e-5 give 2e-4, so the cap is 1e-4. The floor under vmax avoids a division by zero for a
    // surface at rest.
    const double cap = std::min(static_cast<double>(a.length) / std::max(vmax, 1.0e-10f),
                                static_cast<double>(static_cast<float>(a.steps) * a.dt));
    at(ip_apollo_rdata, 5) = cap;
    // The next exchange waits at least until the peer's own next time. At t = 1.0 with a previous
    // step of 0.1 and a cap of 0.05 the first term is 1.05; a peer at 1.1 with step 0.1 moves it
    // to 1.2.
    at(ip_apollo_rdata, 3) =
        std::max(t + std::min(time_data[kPreviousStep], cap), static_cast<double>(a.t + a.dt));
}

// Integration points of the face loads: triangles in area coordinates, quadrilaterals on a
// 4 x 4 grid (single-precision constants), xi fastest.
constexpr double kTriPoints[6][2] = {{0.108104, 0.445948}, {0.445948, 0.108104},
                                     {0.445948, 0.445948}, {0.816848, 0.091576},
                                     {0.091576, 0.816848}, {0.091576, 0.091576}};
// The weights add up to 1 within rounding, so they spread pressure times area without a further
// factor.
constexpr double kTriWeights[6] = {0.2233815, 0.2233815, 0.2233815,
                                   0.1099517, 0.1099517, 0.1099517};
constexpr float kQuadCoord[4] = {-0.8611f, -0.34f, 0.34f, 0.8611f};

// Weight of grid point i, j: corner, inner or edge point. The sixteen values add up to about 4,
// which the factor 0.25 in face_load brings back to 1.
float quad_weight(int i, int j) {
    const bool outer_i = i == 0 || i == 3, outer_j = j == 0 || j == 3;
    if (outer_i && outer_j) return 0.12069f;
    if (!outer_i && !outer_j) return 0.42598f;
    return 0.22666f;
}

// Step 11 for one face: the pressure P over area A shared to the face's nodes.
void face_load(std::int32_t f, double pressure, double area, double outward, double* eforce,
               float* block) {
    std::int32_t nodes[kFaceNodesMax];
    face_shape_nodes(f, nodes);
    // Kept within 1 to 6 because it indexes kFaceKindNodes and selects the shape functions.
    const std::int32_t kind = std::clamp(face_kind(f), 1, 6);
    const int nn = kFaceKindNodes[kind];
    const bool tri = kind == 1 || kind == 3 || kind == 5;
    const double* x = ptr(ip_node_coord);
    double force[kFaceNodesMax][3] = {}, share[kFaceNodesMax] = {};
    const int points = tri ? 6 : 16;
    for (int i = 0; i < points; ++i) {
        double sv[kFaceNodesMax] = {}, dn[32] = {}, w = 0.0;
        if (tri) {
            double pt[3] = {kTriPoints[i][0], kTriPoints[i][1], 0.0};
            tri_face_shape(sv, dn, pt, kind);
            w = kTriWeights[i];
        } else {
            const int a = i % 4, b = i / 4;
            const double pt[2] = {kQuadCoord[a], kQuadCoord[b]};
            quad_face_shape(sv, dn, pt, kind);
            w = 0.25 * static_cast<double>(quad_weight(a, b));
        }
        // dn holds the derivatives along the first direction from index 0 and those along the
        // second from this offset, which differs between the two shape routines.
        const int second = tri ? 10 : 16;
        double g1[3] = {}, g2[3] = {};
        for (int j = 0; j < nn; ++j)
            for (int d = 0; d < 3; ++d) {
                g1[d] += dn[j] * x[3 * std::int64_t{nodes[j] - 1} + d];
                g2[d] += dn[second + j] * x[3 * std::int64_t{nodes[j] - 1} + d];
            }
        double nrm[3];
        // The tangents g1 and g2 give the local normal, so a curved face is loaded in its true
        // direction at each point. Only the direction is used; the size of the load comes from the
        // area passed in.
        vec_cross(g1, g2, nrm);
        const double length = std::sqrt(vec_dot(nrm, nrm));
        // A flipped face's node order runs the other way round: its normal points inwards.
        for (int d = 0; d < 3; ++d)
            nrm[d] = length > 0.0 ? outward * nrm[d] / length : 0.0;
        for (int j = 0; j < nn; ++j) {
            // Negative because a positive pressure pushes against the outward normal. With shape
            // functions that sum to 1, pressure 2 on area 3 gives shares that add up to about -6
            // over the face.
            const double u = -pressure * area * w * sv[j];
            for (int d = 0; d < 3; ++d)
                force[j][d] += u * nrm[d];
            share[j] += u;
        }
    }
    for (int j = 0; j < nn; ++j) {
        const std::int64_t node = nodes[j] - 1;
        for (int d = 0; d < 3; ++d)
            eforce[3 * node + d] += force[j][d];
        // share is negative for a positive pressure, so subtracting it raises the block. The block
        // takes the size of the load without direction, and only when the caller found room for
        // it.
        if (block != nullptr) block[node] = static_cast<float>(block[node] - share[j]);
    }
}

} // namespace

// Six 4-byte words of header, then 88 bytes per triangle: 12 for the normal, 36 for the corners,
// 36 for the velocities and a zero word. Two triangles make 200 bytes.
std::vector<unsigned char> apollo_fsi_bytes(const ApolloHeader& h,
                                            std::span<const ApolloTriangle> triangles) {
    std::vector<unsigned char> b;
    b.reserve(24 + 88 * triangles.size());
    put_real(b, h.t);
    put_real(b, h.dt);
    put_real(b, h.speed);
    put_real(b, 0.0f);
    put32(b, static_cast<std::uint32_t>(h.subcycles));
    put32(b, static_cast<std::uint32_t>(triangles.size()));
    for (const ApolloTriangle& t : triangles) {
        for (float x : t.normal)
            put_real(b, x);
        for (const auto& c : t.corner)
            for (float x : c)
                put_real(b, x);
        for (const auto& c : t.velo)
            for (float x : c)
                put_real(b, x);
        put32(b, 0);
    }
    return b;
}

// The count is compared before the full length, so a peer working on another surface is reported
// as such even if its file is also too short. Three pressures need 20 + 12 = 32 bytes; bytes
// beyond that are ignored.
std::string apollo_pre_read(std::span<const unsigned char> bytes, std::int32_t expected,
                            ApolloAnswer& a) {
    a = ApolloAnswer{};
    if (bytes.size() < 20) return "short";
    a.t = get_real(bytes, 0);
    a.dt = get_real(bytes, 4);
    a.length = get_real(bytes, 8);
    a.steps = static_cast<std::int32_t>(get32(bytes, 12));
    a.count = static_cast<std::int32_t>(get32(bytes, 16));
    if (a.count != expected) return "count";
    if (bytes.size() < 20 + 4 * static_cast<std::size_t>(std::max(expected, 0))) return "short";
    a.pressure.resize(static_cast<std::size_t>(expected));
    for (std::size_t q = 0; q < a.pressure.size(); ++q)
        a.pressure[q] = get_real(bytes, 20 + 4 * q);
    return {};
}

void apollo_reset() {
    coupling = Coupling{};
}

const std::string& apollo_file_stem() {
    return coupling.stem;
}

// Starts from an empty state. Unless there is exactly one command it stops there with ready false,
// after which apollo_exchange does nothing and apollo_step_cap sets no limit.
void apollo_setup(std::int32_t commands) {
    coupling = Coupling{};
    coupling.commands = commands;
    if (commands != 1) return;
    const std::int64_t nf = face_total;

    if (echo_enabled != 0) {
        const std::string& path = output_file_path(OutputFile::ApolloOut);
        const int unit = output_file_unit(OutputFile::ApolloOut);
        if (!io::unit_open(unit, path, io::OpenMode::Replace))
            fail("Error: cannot open the result file " + path);
        write_unit_system_line(unit);
    }

    // A command record shorter than asked for reads as 0, so left-out fields take the same path as
    // zeros.
    const auto word = [](std::int64_t j) {
        return cmd::int_length(k) >= j ? cmd::int_word(k, j) : 0;
    };
    const auto real = [](std::int64_t j) {
        return cmd::real_length(k) >= j ? cmd::real_word(k, j) : 0.0;
    };
    const std::string stem = cmd::text(k, 1, 80);
    const std::int32_t type = word(1), subcycles = word(3);
    std::int32_t id = word(2);
    // An end time of 0 stands for no end.
    const double start = real(1), end = real(2) == 0.0 ? 1.0e20 : real(2);

    db_room_at_least(ip_apollo_idata, 100);
    db_room_at_least(ip_apollo_rdata, 100);
    // Sized by the face count, so the faces must be complete by now. The lower limit of 1 keeps an
    // entry in a model without faces.
    db_room_at_least(ip_apollo_faces, std::max<std::int64_t>(nf, 1));
    db_room_at_least(ip_apollo_t2f, 2 * std::max<std::int64_t>(nf, 1));
    db_room_at_least(ip_apollo_file, 160);
    db_room_at_least(ip_apollo_pressure, std::max<std::int64_t>(nf, 1));

    std::span<std::int32_t> marks(ptr(ip_apollo_faces), static_cast<std::size_t>(nf));
    if (type == entity_all)
        std::fill(marks.begin(), marks.end(), 1);
    else
        entity_face_flags(marks, type, id, k);
    // Copies exactly 80 characters, so the text read above must be at least that long.
    for (std::int64_t j = 0; j < 80; ++j)
        at(ip_apollo_file, j + 1) = stem[static_cast<std::size_t>(j)];
    // Values below 2, zero and negative ones included, become 1; the echo further down shows the
    // value as entered.
    at(ip_apollo_idata, 1) = subcycles < 2 ? 1 : subcycles;
    // Slots of ip_apollo_rdata: 1 start, 2 end, 3 next exchange time, 4 time-out, 5 step cap, 6
    // first step sent. Slot 3 begins at the start time, which makes the first exchange due there,
    // and slot 5 holds the command's value until an answer replaces it.
    at(ip_apollo_rdata, 1) = start;
    at(ip_apollo_rdata, 2) = end;
    at(ip_apollo_rdata, 3) = start;
    at(ip_apollo_rdata, 4) = real(3);
    at(ip_apollo_rdata, 5) = real(4);
    at(ip_apollo_rdata, 6) = real(5);
    coupling.stem = resolved_stem(stem);
    coupling.triangles.reserve(static_cast<std::size_t>(2 * nf));
    coupling.area.reserve(static_cast<std::size_t>(2 * nf));
    coupling.ready = true;

    constexpr std::string_view kTitle = "[ APOLLO COUPLING ]";
    echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
    echo_blank();
    const auto label = [](std::string_view s) { return echo_label("  " + std::string(s)); };
    echo_string(label("File name"), stem, 30, 80);
    echo_string(label("Entity type"), entity_type_name(type), 30, 20);
    // Reads the word again, so the id is shown as entered whatever entity_face_flags did with its
    // argument.
    echo_title(label("Entity ID"), word(2), 30, 1);
    echo_title(label("Max number of subcycle"), subcycles, 30, 1);
    echo_real(label("Coupling start time"), start, 30);
    echo_real(label("Coupling end time"), end, 30);
    echo_real(label("Timeout"), real(3), 30);
    echo_real(label("Initial APOLLO step size"), real(4), 30);
    echo_real(label("Initial TERVANE step size"), real(5), 30);
    echo_blank();
}

// 1e20 stands for no limit; a stored cap of 0 is read the same way, so it cannot bring the step to
// zero.
double apollo_step_cap() {
    if (coupling.commands != 1 || !coupling.ready || room(ip_apollo_rdata) < 5) return 1.0e20;
    const double cap = at(ip_apollo_rdata, 5);
    return cap != 0.0 ? cap : 1.0e20;
}

void apollo_exchange() {
    if (coupling.commands == 0 || !arrays_ready()) return;
    const std::int64_t nodes = node_total;
    const std::int32_t nf = face_total;
    // The face loads of this build leave the pressure-load block of the nodal pressure output
    // alone, so the coupling starts it afresh every cycle.
    float* block = nullptr;
    if (nodes > 0 && room(ip_cont_pressure) >= (std::int64_t{contact_count} + 1) * nodes) {
        // The block follows those of the contacts: with 2 contacts and 100 nodes it starts at
        // offset 200 and the array needs 300 entries.
        block = ptr(ip_cont_pressure) + std::int64_t{contact_count} * nodes;
        std::fill_n(block, nodes, 0.0f);
    }
    const double t = time_data[kCurrentTime];
    // Between exchanges the pressures last received stay in force, and the loads below are applied
    // from them again.
    if (t >= at(ip_apollo_rdata, 1) && t <= at(ip_apollo_rdata, 2) && t >= at(ip_apollo_rdata, 3))
        exchange(t);

    const double* p = ptr(ip_apollo_pressure);
    if (room(ip_face_pressure) >= nf) {
        float* out = ptr(ip_face_pressure);
        for (std::int32_t f = 0; f < nf; ++f)
            out[f] = static_cast<float>(out[f] + p[f]);
    }
    const std::int32_t* faces = ptr(ip_apollo_faces);
    const std::int32_t* ext = ptr(ip_face_ext);
    const double* area = ptr(ip_face_area);
    const double* norm = ptr(ip_face_norm);
    double* eforce = ptr(ip_node_eforce);
    // Sums for the result line: force vector, pressure times area, and area. pmax starts at 0, so
    // it stays 0 when no coupled face has a positive pressure.
    double total[3] = {0.0, 0.0, 0.0}, spa = 0.0, sa = 0.0, pmax = 0.0;
    for (std::int32_t f = 1; f <= nf; ++f) {
        if (faces[f - 1] == 0 || ext[f - 1] == 0) continue;
        const double pf = p[f - 1], a = area[f - 1];
        for (int d = 0; d < 3; ++d)
            total[d] += norm[3 * std::int64_t{f - 1} + d] * pf * a;
        spa += pf * a;
        sa += a;
        pmax = std::max(pmax, pf);
        // The -1 matches the reversed corner order sent for such a face, so the load acts along
        // the normal the peer was given.
        face_load(f, pf, a, ext[f - 1] == -1 ? -1.0 : 1.0, eforce, block);
    }
    const int unit = output_file_unit(OutputFile::ApolloOut);
    if (echo_enabled != 0 && io::unit_is_open(unit) && text_cycle_due()) {
        // Columns: time, three force components, area-weighted mean pressure, largest pressure,
        // coupled area. The floor of 1e-10 keeps the mean finite when no face is coupled.
        std::string line = ffmt::E(t, 13, 6);
        for (const double value :
             {total[0], total[1], total[2], spa / std::max(sa, 1.0e-10), pmax, sa})
            line += ffmt::E(value, 13, 5);
        result_line_write(unit, line);
    }
}

} // namespace tervane
