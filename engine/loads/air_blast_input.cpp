// *LOAD_AIR_BLAST: the face-load records of a TNT charge, of its ground image and of its images
// in listed reflecting planes; the echo block and the free-field table load_air_blast_<id>.out.
// Both passes run the same selection, so that the records of pass 2 fill exactly the room that
// pass 1 counted. Records are grouped by face, after the face-load records stored before.
#include "loads/air_blast.hpp"
#include "loads/face_loads.hpp"
#include "loads/load_face_geometry.hpp"
#include "loads/load_standins.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/units.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/coordinate_systems.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kKeyword = 148;
constexpr std::int32_t kInts = 8;
constexpr std::int32_t kReals = 7;
constexpr std::int32_t kTitleLength = 160;
constexpr int kTableUnit = 399;
constexpr double kNever = 1.0e20;

constexpr std::int32_t kInvalidSystem = 13;
constexpr std::int32_t kNoExternalFaces = 112;
constexpr std::int32_t kInvalidValue = 171;
constexpr std::int32_t kInvalidTable = 221;

struct Command {
    std::int32_t number = 0, id = 0, type = 0, entity = 0, table = 0, diffraction = 0;
    std::int32_t shift = 0, ground = 0, positive_only = 0;
    double charge = 0.0, position[3] = {0.0, 0.0, 0.0}, end = kNever, detonation = 0.0;
    double back_limit = 0.0;
    std::string title;
    bool has_title = false;

    std::int32_t data_line() const { return has_title ? 3 : 2; }
};

Command command_read(std::int32_t h) {
    Command c;
    c.number = h;
    const std::int64_t iw = std::int64_t{kInts} * (h - 1), rw = std::int64_t{kReals} * (h - 1);
    const auto word = [iw](std::int64_t j) { return cmd::int_word(kKeyword, iw + j); };
    const auto real = [rw](std::int64_t j) { return cmd::real_word(kKeyword, rw + j); };
    c.id = word(1);
    c.type = word(2);
    c.entity = word(3);
    c.table = word(4);
    c.diffraction = std::min(word(5), 2);
    c.shift = word(6);
    c.ground = word(7);
    if (c.ground < 1 || c.ground > 3) c.ground = 0;
    c.positive_only = word(8);
    c.charge = real(1);
    for (int k = 0; k < 3; ++k)
        c.position[k] = real(2 + k);
    c.end = real(5);
    if (c.end == 0.0) c.end = kNever;
    c.detonation = real(6);
    c.back_limit = real(7);
    if (c.back_limit == 1.0) c.back_limit = 0.0;
    if (c.type == entity_all) {
        c.type = entity_part_set;
        c.entity = kAllPartsWithMaterial;
    }
    std::int32_t flag = 0;
    c.title =
        title_normalize(cmd::text(kKeyword, std::int64_t{kTitleLength} * (h - 1) + 1, kTitleLength),
                        kTitleLength, flag);
    c.has_title = flag != 0;
    return c;
}

// A reflecting rectangle: the local x-y plane of a coordinate system, 0 < x1 < l1, 0 < x2 < l2.
struct Plane {
    double origin[3], e1[3], e2[3], e3[3];
    double l1 = 0.0, l2 = 0.0;
};

// The planes of the command's table; stops the run for an unknown table, a table of fewer than
// three columns or an unknown coordinate system in a row.
std::vector<Plane> planes_read(const Command& c) {
    std::vector<Plane> planes;
    if (c.table == 0) return planes;
    const std::int32_t t = table_u2i(c.table);
    const std::int32_t* rec = t > 0 ? ptr(ip_table_idata) + 100 * std::int64_t{t - 1} : nullptr;
    if (rec == nullptr || rec[1] < 3)
        msg_error_entity(kKeyword, c.number, c.data_line(), 7, kInvalidTable, 1, c.table, 0, 0);
    const std::int32_t columns = rec[1], rows = rec[2];
    const double* cells = ptr(ip_table_val) + (rec[3] - 1);
    for (std::int32_t r = 0; r < rows; ++r) {
        const double* row = cells + std::int64_t{columns} * r;
        const auto system = static_cast<std::int32_t>(std::lround(row[0]));
        if ((csys_total > 0 ? csys_u2i(system, 0) : 0) == 0)
            msg_error_entity(kKeyword, c.number, c.data_line(), 7, kInvalidSystem, 1, c.table, 0,
                             0);
        Plane p;
        double velocity[3];
        csys_fetch(system, 1, 0, p.origin, p.e1, p.e2, p.e3, velocity);
        p.l1 = row[1];
        p.l2 = row[2];
        planes.push_back(p);
    }
    return planes;
}

// The faces the command may load, in ascending order: marked by its entity, external, and with
// a ground neither below it nor lying on it looking down.
std::vector<std::int32_t> faces_select(const Command& c) {
    const std::int32_t nf = face_total;
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(nf, 0)), 0);
    std::int32_t id = c.entity;
    msg_context_set(kKeyword, c.number, c.data_line(), 1);
    entity_face_flags(marks, c.type, id, kKeyword);
    std::vector<std::int32_t> list;
    const std::int32_t a = c.ground - 1;
    for (std::int32_t f = 1; f <= nf; ++f) {
        if (marks[static_cast<std::size_t>(f - 1)] == 0 || at(ip_face_ext, f) != 1) continue;
        if (c.ground != 0) {
            const double na = at(ip_face_norm, 3 * std::int64_t{f - 1} + a + 1);
            const double ca = at(ip_face_center, 3 * std::int64_t{f - 1} + a + 1);
            if (na < -0.999 ? std::sqrt(at(ip_face_area, f)) > ca : ca < 0.0) continue;
        }
        list.push_back(f);
    }
    return list;
}

// Distance and angle of incidence of face f seen from point q.
void face_view(std::int32_t f, const double* q, double* u, double& r, double& theta) {
    const double* centre = ptr(ip_face_center) + 3 * std::int64_t{f - 1};
    const double* n = ptr(ip_face_norm) + 3 * std::int64_t{f - 1};
    for (int k = 0; k < 3; ++k)
        u[k] = q[k] - centre[k];
    vec_normalize(u, r);
    theta = std::acos(std::clamp(vec_dot(n, u), -1.0, 1.0));
}

double charge_root(const Command& c, double reduction) {
    return std::pow(c.charge, 0.3333333333333333) * (c.ground == 0 ? reduction : 1.0);
}

std::string label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), 30);
}

const char* ground_text(std::int32_t g) {
    return g == 1 ? "X " : g == 2 ? "Y " : g == 3 ? "Z " : "no";
}

void echo_command(const Command& c, double t_min) {
    echo_title(label("COMMAND ID"), c.id, 30, 1);
    if (c.has_title)
        echo_string(label("TITLE"), text::trim(c.title), 30, kTitleLength);
    else
        echo_string(label("TITLE"), "not defined", 30, 11);
    echo_string(label("Entity type"), entity_type_name(c.type), 30, 30);
    echo_title(label("Entity ID"), c.entity == kAllPartsWithMaterial ? 0 : c.entity, 30, 1);
    echo_real(label("Charge size (kg TNT)"), c.charge, 30);
    echo_real(label("xc"), c.position[0], 30);
    echo_real(label("yc"), c.position[1], 30);
    echo_real(label("zc"), c.position[2], 30);
    echo_title(label("Diffraction level"), c.diffraction, 30, 1);
    echo_real(label("Detonation time"), c.detonation, 30);
    echo_string(label("Ground reflection"), ground_text(c.ground), 30, 2);
    echo_real(label("Arrival time"), c.detonation + t_min, 30);
    echo_real(label("Time offset"), c.shift != 0 ? t_min : 0.0, 30);
    echo_real(label("End time"), c.end, 30);
    echo_blank();
}

// The free-field blast of the charge against the time after detonation, 101 rows.
void table_write(const Command& c, double t_min) {
    const std::string path = "load_air_blast_" + std::to_string(c.id) + ".out";
    if (!io::unit_open(kTableUnit, path, io::OpenMode::Replace)) {
        std::cout << "\n Error: cannot open the result file " << path << '\n';
        program_exit_(1);
    }
    write_unit_system_line(kTableUnit);
    write_column_header(kTableUnit, "#. Time", 3);
    write_column_header(kTableUnit, "#! Radius", 2);
    write_column_header(kTableUnit, "#! Reflected overpressure", 5);
    write_column_header(kTableUnit, "#! Incident overpressure", 5);
    write_column_header(kTableUnit, "#! Velocity", 7);
    const auto factor = [](int q) { return current_unit_factors[static_cast<std::size_t>(q - 1)]; };
    const bool shifted = c.shift == 1;
    double t0 = shifted ? t_min / factor(3) : 0.0;
    const double span = time_data[kEndTime] - (shifted ? t_min : 0.0);
    const double step = 0.01 * span / factor(3);
    const double s = charge_root(c, 0.7937);
    double z = 0.0, t_cur = 0.0, t_prev = 0.0;
    for (int row = 0; row < 101; ++row) {
        while (t0 > t_cur) {
            t_prev = t_cur;
            z += 0.0001;
            t_cur = air_blast_arrival(z, s);
        }
        const double r = z * s;
        double pr = 0.0, ps = 0.0, v = 0.0;
        if (r > 0.0) {
            pr = air_blast_reflected_peak(std::log(z), z);
            ps = air_blast_incident_peak(std::log(z), z);
            v = 0.0001 * s / (t_cur - t_prev);
        }
        std::string line;
        for (const double value : {t0 * factor(3), r * factor(2), pr * 1000.0 * factor(5),
                                   ps * 1000.0 * factor(5), v * factor(7)})
            line += ffmt::E(value, 13, 4);
        io::unit_write(kTableUnit, line);
        t0 += step;
    }
    io::unit_close(kTableUnit);
}

// One blast path: counts its records (pass 1) or writes them at the next position of each face
// (pass 2).
struct Paths {
    std::int32_t pass;
    std::span<std::int32_t> counts;    // records per face (pass 1 adds)
    std::vector<std::int64_t> next;    // pass 2: the next record of each face, from 0
    std::vector<std::int64_t> shifted; // pass 2: records of commands with the arrival shift

    void add(const Command& c, std::int32_t f, double scale, double r, double theta, bool direct) {
        if (pass == 1) {
            ++counts[static_cast<std::size_t>(f - 1)];
            return;
        }
        const std::int64_t k = next[static_cast<std::size_t>(f - 1)]++;
        std::int32_t* ir = ptr(ip_load_iface) + std::int64_t{kFaceLoadWords} * k;
        double* rr = ptr(ip_load_rface) + std::int64_t{kFaceLoadWords} * k;
        std::fill(ir, ir + kFaceLoadWords, 0);
        std::fill(rr, rr + kFaceLoadWords, 0.0);
        ir[0] = f;
        ir[2] = c.ground;
        if (direct) ir[8] = c.positive_only;
        rr[0] = scale;
        rr[1] = r;
        rr[2] = theta;
        rr[6] = c.end;
        rr[7] = c.charge;
        rr[8] = -c.detonation;
        if (c.shift == 1) shifted.push_back(k);
    }
};

} // namespace

void load_air_blast_input(std::int32_t pass, std::int32_t& faces, std::span<std::int32_t> work) {
    const std::int32_t n = cmd::count(kKeyword);
    const std::int32_t nf = face_total;
    Paths paths{pass, work, {}, {}};
    const std::int64_t first = face_load_count;
    if (pass == 2) {
        paths.next.resize(static_cast<std::size_t>(nf));
        std::int64_t k = first;
        for (std::int32_t f = 1; f <= nf; ++f) {
            paths.next[static_cast<std::size_t>(f - 1)] = k;
            k += work[static_cast<std::size_t>(f - 1)];
        }
        echo_title("[ LOAD AIR BLAST ]", 0, 18, 0);
        echo_blank();
    }
    const double f_len = current_unit_factors[1], f_time = current_unit_factors[2];
    double t_min = kNever;
    for (std::int32_t h = 1; h <= n; ++h) {
        Command c = command_read(h);
        // A charge of no mass has no scaled distance: its pressures would not be numbers.
        if (!(c.charge > 0.0)) msg_error(kKeyword, h, c.data_line(), 3, kInvalidValue, 1);
        const std::vector<Plane> planes = planes_read(c);
        const std::vector<std::int32_t> list = faces_select(c);
        if (list.empty()) msg_error(kKeyword, h, c.data_line(), 2, kNoExternalFaces, 1);

        double ground_normal[3] = {0.0, 0.0, 0.0};
        if (c.ground != 0) ground_normal[c.ground - 1] = 1.0;
        const double origin[3] = {0.0, 0.0, 0.0};

        // The charge itself.
        std::vector<std::int32_t> seen = list;
        double source[3] = {c.position[0], c.position[1], c.position[2]};
        double axis[3] = {ground_normal[0], ground_normal[1], ground_normal[2]};
        double r_min = kNever;
        load_face_geometry(0, source, seen, r_min, 0, origin, axis, c.back_limit, 0.0);
        const double s = charge_root(c, 0.82207);
        t_min = std::min(t_min, air_blast_arrival(r_min / (s * f_len), s) * f_time);
        double u[3], r = 0.0, theta = 0.0;
        for (const std::int32_t f : seen) {
            if (f <= 0) continue;
            face_view(f, source, u, r, theta);
            paths.add(c, f, 1.0, r, theta, true);
        }

        // Its mirror image under the ground.
        if (c.ground != 0) {
            seen = list;
            std::copy(c.position, c.position + 3, source);
            std::copy(ground_normal, ground_normal + 3, axis);
            load_face_geometry(0, source, seen, r_min, 1, origin, axis, c.back_limit, 0.0);
            for (const std::int32_t f : seen) {
                if (f <= 0) continue;
                face_view(f, source, u, r, theta);
                paths.add(c, f, 1.0, r, theta, false);
            }
        }

        // Images in the reflecting rectangles, of the charge and of its ground image; a charge
        // behind a plane has none.
        for (const Plane& p : planes) {
            for (int image = 0; image < (c.ground != 0 ? 2 : 1); ++image) {
                double rel[3];
                for (int k = 0; k < 3; ++k)
                    rel[k] = c.position[k] - p.origin[k];
                if (vec_dot(rel, p.e3) < 0.0) continue;
                seen = list;
                std::copy(c.position, c.position + 3, source);
                if (image == 1) source[c.ground - 1] = -source[c.ground - 1];
                std::copy(p.e3, p.e3 + 3, axis);
                load_face_geometry(0, source, seen, r_min, 1, p.origin, axis, 0.0, 0.0);
                const double side = std::min(p.l1, p.l2);
                for (const std::int32_t f : seen) {
                    if (f <= 0) continue;
                    face_view(f, source, u, r, theta);
                    // centre - o = alpha u + beta e1 + gamma e2: where the ray towards the image
                    // crosses the plane.
                    const double m[9] = {u[0],    u[1],    u[2],    p.e1[0], p.e1[1],
                                         p.e1[2], p.e2[0], p.e2[1], p.e2[2]};
                    double inv[9], det = 0.0;
                    mat3_inverse(m, inv, det);
                    double d[3];
                    for (int k = 0; k < 3; ++k)
                        d[k] = at(ip_face_center, 3 * std::int64_t{f - 1} + k + 1) - p.origin[k];
                    double x[3];
                    for (int i = 0; i < 3; ++i)
                        x[i] = inv[i] * d[0] + inv[i + 3] * d[1] + inv[i + 6] * d[2];
                    if (!(x[1] > 0.0 && x[1] < p.l1 && x[2] > 0.0 && x[2] < p.l2)) continue;
                    const double scale = std::abs(x[0]) <= side ? 1.0 : side / std::abs(x[0]);
                    paths.add(c, f, scale, r, theta, false);
                }
            }
        }

        if (pass == 2) {
            echo_command(c, t_min);
            table_write(c, t_min);
        }
    }
    std::int64_t total = 0;
    for (std::int32_t f = 1; f <= nf; ++f)
        total += work[static_cast<std::size_t>(f - 1)];
    faces = static_cast<std::int32_t>(total);
    if (pass == 2) {
        face_load_count = static_cast<std::int32_t>(first + total);
        for (const std::int64_t k : paths.shifted)
            at(ip_load_rface, std::int64_t{kFaceLoadWords} * k + 9) += t_min;
    }
}

} // namespace tervane
