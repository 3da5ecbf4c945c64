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
#include "model/sensor_records.hpp"

#include <algorithm>
#include <array>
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

// The charge slots of the air-blast sensors: every source of the call (charge, image, plane
// image, diffraction step) takes the next slot; the sensors that see it fill its distance and
// weight (load_face_geometry), this its charge mass and time offset. A marked sensor takes no
// more sources. The slots are cleared at the start of each call, so that each pass fills them
// from the same state.
struct SensorSlots {
    std::vector<std::int32_t> sensors; // records of the air-blast sensors, from 1
    std::vector<char> marked;
    std::int32_t k = 0;
    std::vector<std::int32_t> shifted; // slots of commands with the arrival-time shift

    static double& word(std::int32_t s, std::int64_t w) {
        return at(ip_sensor_rdata, kSensorRealWords * (s - 1) + w);
    }
    void open() {
        const std::int64_t total = std::min(room(ip_sensor_idata) / kSensorIntWords,
                                            room(ip_sensor_rdata) / kSensorRealWords);
        for (std::int32_t s = 1; s <= total; ++s) {
            if (at(ip_sensor_idata, kSensorIntWords * (s - 1) + 20) != kSensorAirBlast) continue;
            sensors.push_back(s);
            for (std::int64_t w = kSlotDistance + 1; w <= kSlotOffset + kAirBlastSlots; ++w)
                word(s, w) = 0.0;
        }
        marked.assign(sensors.size(), 0);
    }
    // The next source, seen from its own position.
    SensorSlotUpdate next() {
        ++k;
        return at_slot(0.0, nullptr);
    }
    // The current source reached from `offset` along `direction` (none when null).
    SensorSlotUpdate at_slot(double offset, const double* direction) const {
        SensorSlotUpdate u;
        u.slot = k;
        u.offset = offset;
        if (direction != nullptr) std::copy(direction, direction + 3, u.direction);
        return u;
    }
    // The charge mass and time offset of the current slot in the sensors it reached; a marked
    // sensor's slot is emptied.
    void fill(const Command& c) {
        if (k > kAirBlastSlots) return;
        for (std::size_t i = 0; i < sensors.size(); ++i) {
            const std::int32_t s = sensors[i];
            if (marked[i] != 0) {
                word(s, kSlotDistance + k) = 0.0;
                word(s, kSlotWeight + k) = 0.0;
            } else if (word(s, kSlotDistance + k) != 0.0) {
                word(s, kSlotCharge + k) = c.charge;
                word(s, kSlotOffset + k) = -c.detonation;
            }
        }
        if (c.shift == 1) shifted.push_back(k);
    }
    // Sensors that hold a distance in slot j take no later source.
    void mark(std::int32_t j) {
        if (j < 1 || j > kAirBlastSlots) return;
        for (std::size_t i = 0; i < sensors.size(); ++i)
            if (word(sensors[i], kSlotDistance + j) != 0.0) marked[i] = 1;
    }
    // The slots of the commands with the arrival-time shift move by the smallest arrival time,
    // as their face records do.
    void close(double t_min) {
        for (const std::int32_t j : shifted)
            for (const std::int32_t s : sensors)
                word(s, kSlotOffset + j) += t_min;
    }
};

// What the diffraction of one command works with: per node and family the shortest path of a
// face holding the node and that face, per face and family the direct and diffracted records.
// Each command keeps its own, so that a diffracted face copies only its own command's records.
struct Diffraction {
    std::vector<double> near_distance;            // 2 per node
    std::vector<std::int32_t> near_face;          // 2 per node
    std::vector<std::int32_t> direct, diffracted; // 2 per face
    std::vector<std::int64_t> first;              // pass 2: the command's first record of each face

    void reset(std::int32_t nodes, std::int32_t faces) {
        near_distance.assign(2 * static_cast<std::size_t>(nodes), kNever);
        near_face.assign(2 * static_cast<std::size_t>(nodes), 0);
        direct.assign(2 * static_cast<std::size_t>(faces), 0);
        diffracted.assign(2 * static_cast<std::size_t>(faces), 0);
    }
    // A face of family fam reached at path length r: its corners take it as their nearest face.
    void reach(std::int32_t f, int fam, double r) {
        ++direct[2 * static_cast<std::size_t>(f - 1) + fam];
        for (const std::int32_t m : corners(f)) {
            if (m == 0) continue;
            const std::size_t i = 2 * static_cast<std::size_t>(m - 1) + fam;
            if (r < near_distance[i]) near_distance[i] = r, near_face[i] = f;
        }
    }
    static std::array<std::int32_t, 4> corners(std::int32_t f) {
        std::array<std::int32_t, 16> nodes{};
        face_nodes(f, nodes.data());
        return {nodes[0], nodes[1], nodes[2], nodes[3]};
    }
};

const double* node_x(std::int32_t m) {
    return ptr(ip_node_coord) + 3 * std::int64_t{m - 1};
}

double distance(const double* a, const double* b) {
    double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(vec_dot(d, d));
}

// Faces that no charge or image of family fam lit are loaded from points just off the edge
// nodes of the lit region, up to `steps` times, each time copying the records of the lit face
// nearest to the edge node with the path and the turn at the node.
void diffract(const Command& c, const std::vector<std::int32_t>& list, int fam, int steps,
              Diffraction& dd, Paths& paths, SensorSlots& slots) {
    const std::int32_t nn = node_total, nf = face_total;
    std::vector<std::int32_t> source_node(static_cast<std::size_t>(nf), 0);
    std::vector<std::int32_t> previous(static_cast<std::size_t>(nn), 0);
    std::vector<double> path(static_cast<std::size_t>(nf), kNever);
    std::vector<char> lit(static_cast<std::size_t>(nn)), edge(static_cast<std::size_t>(nn));
    std::vector<char> candidate(list.size());
    std::vector<std::int32_t> seen;
    double reference[3] = {0.0, 0.0, 0.0};
    const double origin[3] = {0.0, 0.0, 0.0};
    const auto fi = [fam](std::int32_t f) { return 2 * static_cast<std::size_t>(f - 1) + fam; };
    const auto loaded = [&](std::int32_t f) {
        return dd.direct[fi(f)] != 0 || dd.diffracted[fi(f)] != 0;
    };
    for (int step = 1; step <= steps; ++step) {
        slots.next();
        std::fill(lit.begin(), lit.end(), 0);
        std::fill(edge.begin(), edge.end(), 0);
        for (const std::int32_t f : list)
            if (loaded(f))
                for (const std::int32_t m : Diffraction::corners(f))
                    if (m != 0) lit[static_cast<std::size_t>(m - 1)] = 1;
        for (const std::int32_t f : list)
            if (!loaded(f))
                for (const std::int32_t m : Diffraction::corners(f))
                    if (m != 0 && lit[static_cast<std::size_t>(m - 1)] != 0)
                        edge[static_cast<std::size_t>(m - 1)] = 1;
        std::fill(candidate.begin(), candidate.end(), 0);
        for (std::int32_t p = 1; p <= nn; ++p) {
            if (edge[static_cast<std::size_t>(p - 1)] == 0) continue;
            const double d_p = dd.near_distance[2 * static_cast<std::size_t>(p - 1) + fam];
            const std::int32_t h = dd.near_face[2 * static_cast<std::size_t>(p - 1) + fam];
            if (h == 0) continue;
            double q[3];
            const double lift = 0.1 * std::sqrt(at(ip_node_area, p));
            for (int k = 0; k < 3; ++k)
                q[k] = node_x(p)[k] + lift * at(ip_node_norm, 3 * std::int64_t{p - 1} + k + 1);
            if (c.ground != 0) q[c.ground - 1] = std::max(q[c.ground - 1], 0.0);
            // The direction in which the blast arrives at the edge, for the sensors it reaches.
            const std::int32_t before = previous[static_cast<std::size_t>(p - 1)];
            const double* behind = before != 0 ? node_x(before) : c.position;
            double u_in[3], in_length = 0.0;
            for (int k = 0; k < 3; ++k)
                u_in[k] = q[k] - behind[k];
            vec_normalize(u_in, in_length);
            const SensorSlotUpdate sensors = slots.at_slot(d_p, u_in);
            seen = list;
            if (c.ground != 0) reference[c.ground - 1] = 1.0;
            double r_min = kNever;
            load_face_geometry(0, q, seen, r_min, 0, origin, reference, 0.0, 0.0, &sensors);
            const double* n_h = ptr(ip_face_norm) + 3 * std::int64_t{h - 1};
            for (std::size_t i = 0; i < seen.size(); ++i) {
                const std::int32_t g = seen[i];
                if (g <= 0 || loaded(g)) continue;
                double v[3], delta = 0.0;
                for (int k = 0; k < 3; ++k)
                    v[k] = q[k] - at(ip_face_center, 3 * std::int64_t{g - 1} + k + 1);
                vec_normalize(v, delta);
                // Only faces behind the plane of the lit face, seen from the edge.
                if (vec_dot(v, n_h) < 0.05) continue;
                candidate[i] = 1;
                double& best = path[static_cast<std::size_t>(g - 1)];
                if (delta + d_p < best) {
                    best = delta + d_p;
                    source_node[static_cast<std::size_t>(g - 1)] = p;
                }
            }
        }
        slots.fill(c);
        slots.mark(slots.k);
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (candidate[i] == 0) continue;
            const std::int32_t g = list[i];
            const std::int32_t p = source_node[static_cast<std::size_t>(g - 1)];
            const double d_p = dd.near_distance[2 * static_cast<std::size_t>(p - 1) + fam];
            const std::int32_t h = dd.near_face[2 * static_cast<std::size_t>(p - 1) + fam];
            const std::int32_t parents = step == 1 ? dd.direct[fi(h)] : dd.diffracted[fi(h)];
            dd.diffracted[fi(g)] += parents;
            const double reached = path[static_cast<std::size_t>(g - 1)];
            for (const std::int32_t m : Diffraction::corners(g)) {
                if (m == 0) continue;
                const std::size_t k = 2 * static_cast<std::size_t>(m - 1) + fam;
                if (distance(node_x(p), node_x(m)) + d_p < dd.near_distance[k])
                    dd.near_face[k] = g, dd.near_distance[k] = reached;
            }
            if (paths.pass == 1) {
                paths.counts[static_cast<std::size_t>(g - 1)] += parents;
                continue;
            }
            // The parent's records of this family and step among the command's records of h.
            const std::size_t hi = 2 * static_cast<std::size_t>(h - 1);
            std::int64_t from = dd.first[static_cast<std::size_t>(h - 1)];
            if (step == 1 && fam == 1) from += dd.direct[hi];
            if (step == 2)
                from += dd.direct[hi] + dd.direct[hi + 1] + (fam == 1 ? dd.diffracted[hi] : 0);
            const double* centre = ptr(ip_face_center) + 3 * std::int64_t{g - 1};
            const double* n_g = ptr(ip_face_norm) + 3 * std::int64_t{g - 1};
            double u_out[3], out_length = 0.0;
            for (int k = 0; k < 3; ++k)
                u_out[k] = centre[k] - node_x(p)[k];
            vec_normalize(u_out, out_length);
            for (std::int32_t j = 0; j < parents; ++j) {
                const double* parent =
                    ptr(ip_load_rface) + std::int64_t{kFaceLoadWords} * (from + j);
                const double r = parent[1] + out_length;
                for (const std::int32_t m : Diffraction::corners(g))
                    if (m != 0 && dd.near_distance[2 * static_cast<std::size_t>(m - 1) + fam] > r)
                        previous[static_cast<std::size_t>(m - 1)] = p;
                const std::int32_t before = previous[static_cast<std::size_t>(p - 1)];
                const double* behind = before != 0 ? node_x(before) : c.position;
                double u_in[3], in_length = 0.0;
                for (int k = 0; k < 3; ++k)
                    u_in[k] = node_x(p)[k] - behind[k];
                vec_normalize(u_in, in_length);
                const double scale = parent[0] * 0.5 * (1.0 + vec_dot(u_in, u_out));
                const double theta = std::acos(std::clamp(-vec_dot(u_out, n_g), -1.0, 1.0));
                paths.add(c, g, scale, r, theta, false);
            }
        }
        for (const std::int32_t f : list)
            path[static_cast<std::size_t>(f - 1)] = kNever;
    }
}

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
    Diffraction dd;
    SensorSlots slots;
    slots.open();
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

        dd.reset(node_total, nf);
        if (pass == 2) dd.first = paths.next;

        // The charge itself.
        std::vector<std::int32_t> seen = list;
        double source[3] = {c.position[0], c.position[1], c.position[2]};
        double axis[3] = {ground_normal[0], ground_normal[1], ground_normal[2]};
        double r_min = kNever;
        SensorSlotUpdate sensors = slots.next();
        load_face_geometry(0, source, seen, r_min, 0, origin, axis, c.back_limit, 0.0, &sensors);
        const double s = charge_root(c, 0.82207);
        t_min = std::min(t_min, air_blast_arrival(r_min / (s * f_len), s) * f_time);
        double u[3], r = 0.0, theta = 0.0;
        for (const std::int32_t f : seen) {
            if (f <= 0) continue;
            face_view(f, source, u, r, theta);
            dd.reach(f, 0, r);
            paths.add(c, f, 1.0, r, theta, true);
        }
        slots.fill(c);

        // Its mirror image under the ground.
        if (c.ground != 0) {
            seen = list;
            std::copy(c.position, c.position + 3, source);
            std::copy(ground_normal, ground_normal + 3, axis);
            sensors = slots.next();
            load_face_geometry(0, source, seen, r_min, 1, origin, axis, c.back_limit, 0.0,
                               &sensors);
            for (const std::int32_t f : seen) {
                if (f <= 0) continue;
                face_view(f, source, u, r, theta);
                dd.reach(f, 0, r);
                paths.add(c, f, 1.0, r, theta, false);
            }
            slots.fill(c);
        }

        // Images in the reflecting rectangles, of the charge and of its ground image; a charge
        // behind a plane has none.
        for (const Plane& p : planes) {
            for (int image = 0; image < (c.ground != 0 ? 2 : 1); ++image) {
                sensors = slots.next();
                double rel[3];
                for (int k = 0; k < 3; ++k)
                    rel[k] = c.position[k] - p.origin[k];
                if (vec_dot(rel, p.e3) < 0.0) continue;
                seen = list;
                std::copy(c.position, c.position + 3, source);
                if (image == 1) source[c.ground - 1] = -source[c.ground - 1];
                std::copy(p.e3, p.e3 + 3, axis);
                load_face_geometry(0, source, seen, r_min, 1, p.origin, axis, 0.0, 0.0, &sensors);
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
                    dd.reach(f, 1, r);
                    paths.add(c, f, scale, r, theta, false);
                }
                slots.fill(c);
            }
        }
        // A sensor that sees the first charge of the call (or its ground image) takes nothing
        // from later sources.
        slots.mark(1);
        if (c.ground != 0) slots.mark(2);

        // A table of two rows or more gives the images their own diffraction; one without rows
        // gives none.
        const int families =
            c.table == 0 ? 1 : static_cast<int>(std::min<std::size_t>(planes.size(), 2));
        for (int fam = 0; fam < families && c.diffraction > 0; ++fam)
            diffract(c, list, fam, c.diffraction, dd, paths, slots);

        if (pass == 2) {
            echo_command(c, t_min);
            table_write(c, t_min);
        }
    }
    std::int64_t total = 0;
    for (std::int32_t f = 1; f <= nf; ++f)
        total += work[static_cast<std::size_t>(f - 1)];
    faces = static_cast<std::int32_t>(total);
    slots.close(t_min);
    if (pass == 2) {
        face_load_count = static_cast<std::int32_t>(first + total);
        for (const std::int64_t k : paths.shifted)
            at(ip_load_rface, std::int64_t{kFaceLoadWords} * k + 9) += t_min;
    }
}

} // namespace tervane
