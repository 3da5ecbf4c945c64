/*
 * Reads CFD results that an earlier run saved and maps them onto the cells of the present grid.
 * The driver at the end walks the include files in order: each is parsed into an OldState, its box
 * is moved and scaled by the include transformation, and its cells are then sampled into the named
 * arrays through the pointers in NewCells. Files are mapped one after another onto the same
 * arrays, so a later file blends over what an earlier one left. A file of another kind is passed
 * over, while a recognised one with a damaged or mismatched record stops the program. The flags in
 * ip_restart_idata keep a file from being mapped again on a later call.
 */
#include "cfd/cfd_state_read.hpp"

#include "cfd/cfd_domain_internal.hpp"
#include "core/echo.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "model/command_words.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

namespace tervane {

namespace cfd {

namespace {

constexpr std::int32_t kIncludeBinary = 108;
constexpr std::int32_t kNameLength = 160;
constexpr std::int32_t kCannotFindFile = 138;
constexpr std::int64_t kMostCells = 400000000; // 13 property floats per cell stay addressable

// Sends the message to both the console and the echo before ending the run. Callers carry on as if
// the check had passed, so this must not return.
[[noreturn]] void file_stop(const std::string& path, const std::string& what) {
    const std::string line = " Error: CFD state file " + path + ": " + what;
    std::cout << '\n' << line << std::endl;
    echo_write_line(line);
    program_exit_(1);
}

// Lets unique_ptr close the file on each early return of the reader. unique_ptr does not call it
// for a null handle, so a failed fopen needs no special case.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Sequential framed records: a 4-byte length, the bytes, the length again.
class Records {
  public:
    Records(std::FILE* f, const std::string& path) : f_(f), path_(path) {}
    // The length of the next record, or -1 at the end of the file.
    std::int64_t head() {
        std::int32_t h = 0;
        if (std::fread(&h, 4, 1, f_) != 1) return -1;
        return h;
    }
    // Record `number` of `bytes` bytes into `to`.
    void body(void* to, std::int64_t bytes, std::int32_t number, const std::string& needs) {
        // The length is compared before anything is read into the destination, so a record of the
        // wrong size can't overrun the buffer. A negative length, which head() also gives at the
        // end of the file, is reported as missing.
        const std::int64_t h = head();
        if (h != bytes)
            file_stop(path_, "record " + std::to_string(number) +
                                 (h < 0 ? std::string(" is missing")
                                        : " holds " + std::to_string(h) + " bytes") +
                                 ", where " + needs + " needs " + std::to_string(bytes));
        tail(to, bytes, number);
    }
    // Reads what follows a length that has already been consumed: the bytes, then the closing
    // length, which must repeat the first. A mismatch there means the framing is lost, so it is
    // treated like a short read.
    void tail(void* to, std::int64_t bytes, std::int32_t number) {
        std::int32_t t = 0;
        if ((bytes > 0 && std::fread(to, 1, static_cast<std::size_t>(bytes), f_) !=
                              static_cast<std::size_t>(bytes)) ||
            std::fread(&t, 4, 1, f_) != 1 || t != bytes)
            file_stop(path_, "record " + std::to_string(number) + " is cut short");
    }

  private:
    // Neither member is owned: the caller closes the file and must keep the path string alive as
    // long as this object.
    std::FILE* f_;
    const std::string& path_;
};

std::int32_t property_components(std::int32_t version) {
    return version == 105 ? 13 : version == 104 ? 10 : 8;
}

// The new property component that file component k (0-based) lands on, -1 for none.
std::int32_t property_target(std::int32_t version, std::int32_t k) {
    // Versions 103 and 105 map straight through. For 104, file components 8 and 9 (0-based) land
    // on 11 and 12, which leaves 8 to 10 of the new array untouched.
    if (version == 104 && k >= 8) return k + 3; // the file's 9 and 10 are components 12 and 13
    return k;
}

// The old cell (0-based) a sample along one axis falls in, -1 outside the old grid; flip is
// set when the sample lies on the mirrored side of a closed minimum face.
struct AxisSample {
    std::int32_t cell = -1;
    bool flip = false;
};

// Works in units of old cells from the lower face. With lower 0, d_old 0.25 and mirror set, a
// sample at -0.3 gives t = -1.2, is reflected to 1.2 and falls in cell 1 with flip set. Without
// mirror the same sample is outside.
AxisSample axis_sample(double s, double lower, double d_old, std::int32_t n_old, bool mirror) {
    AxisSample a;
    double t = (s - lower) / d_old;
    if (t < 0.0 && mirror) {
        t = -t;
        a.flip = true;
    }
    // Written as a negated comparison so that a NaN also counts as outside. A sample exactly on
    // the upper face has t equal to n_old and is outside too.
    if (!(t >= 0.0) || t >= static_cast<double>(n_old)) return a;
    a.cell = std::min(static_cast<std::int32_t>(t), n_old - 1);
    return a;
}

} // namespace

// Returns -1 if the file can't be opened, 0 if its first record is not a known version number, and
// 1 once everything is read. After the version is accepted, a bad record no longer returns but
// ends the run.
std::int32_t state_file_read(const std::string& path, OldState& old) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return -1;
    Records r(file.get(), path);
    // Any other file (a structural or particle state file, a mesh) is left to its reader.
    if (r.head() != 4) return 0;
    std::int32_t version = 0;
    if (std::fread(&version, 4, 1, file.get()) != 1) return 0;
    if (version < 103 || version > 105) return 0;
    std::int32_t t = 0;
    if (std::fread(&t, 4, 1, file.get()) != 1 || t != 4) return 0;
    old.version = version;

    // Six integers: the cell counts along the three axes, then one boundary code per axis.
    std::int32_t head[6];
    r.body(head, sizeof head, 2, "the header");
    for (int a = 0; a < 3; ++a) {
        old.n[a] = head[a];
        old.bc[a] = head[3 + a];
    }
    if (old.n[0] < 1 || old.n[1] < 1 || old.n[2] < 1 || old.cells() > kMostCells)
        file_stop(path, "a grid of " + std::to_string(old.n[0]) + " x " +
                            std::to_string(old.n[1]) + " x " + std::to_string(old.n[2]) +
                            " cells");
    float corners[6];
    r.body(corners, sizeof corners, 3, "the grid box");
    for (int a = 0; a < 3; ++a) {
        old.lower[a] = corners[a];
        old.upper[a] = corners[3 + a];
        // The negated test also rejects NaN corners. A positive extent is needed because the
        // mapping divides by the old cell size.
        if (!(old.upper[a] > old.lower[a]))
            file_stop(path, "the grid box has no extent along axis " + std::to_string(a + 1));
    }
    r.body(old.constants, sizeof old.constants, 4, "the explosive constants");

    const std::int64_t n = old.cells();
    const std::string grid = "version " + std::to_string(version) + " with " +
                             std::to_string(old.n[0]) + " x " + std::to_string(old.n[1]) + " x " +
                             std::to_string(old.n[2]) + " cells";
    // Sizes the array and demands a record of exactly that many floats. For 1000 cells of version
    // 104 the property record must hold 4 * 10 * 1000 = 40000 bytes. The calls below must stay in
    // record order, since the file is read sequentially.
    const auto cells = [&](std::vector<float>& to, std::int64_t per, std::int32_t number) {
        to.assign(static_cast<std::size_t>(per * n), 0.0f);
        r.body(to.data(), 4 * per * n, number, grid);
    };
    cells(old.eta, 1, 5);
    cells(old.densg, 1, 6);
    cells(old.enrg, 1, 7);
    cells(old.ohm, 1, 8);
    cells(old.velo, 4, 9);
    cells(old.prop, property_components(version), 10);
    cells(old.tdet, 1, 11);
    cells(old.pres, 1, 12);
    return 1;
}

// Samples the old grid at evenly spaced points inside each new cell and averages what they hit.
// Values are blended by the share of samples that hit, so new cells outside the old grid keep what
// they had.
void state_map(const OldState& old, NewCells& c) {
    const std::int64_t n_old = old.cells();
    const std::int32_t components = property_components(old.version);
    const std::int64_t n_new = std::int64_t{c.n[0]} * c.n[1] * c.n[2];
    double d_old[3], low_limit[3];
    std::int32_t half[3];
    bool mirror[3];
    for (int a = 0; a < 3; ++a) {
        d_old[a] = static_cast<float>((old.upper[a] - old.lower[a]) /
                                      static_cast<float>(old.n[a]));
        // Sets the samples per axis to 2 * half + 1, an odd count, so one sample sits at the cell
        // centre. New cells of 1.0 over old cells of 0.25 give half = 2 and five samples at
        // offsets -0.4, -0.2, 0, 0.2 and 0.4. Equal sizes give three, and much finer new cells
        // just the centre.
        half[a] = static_cast<std::int32_t>(std::lround(0.5 * c.d[a] / d_old[a]));
        mirror[a] = old.bc[a] == 1;
        // The reflected copy of the old box reaches one box length below its lower face: a box
        // from 0 to 10 gives -10.
        low_limit[a] = old.bc[a] != 0 ? 2.0 * old.lower[a] - old.upper[a] : old.lower[a];
    }
    const double samples = double(2 * half[0] + 1) * (2 * half[1] + 1) * (2 * half[2] + 1);

    // Per axis and new index, the old cell of each sample (2a+1 of them) and whether the cell
    // takes part at all.
    std::vector<AxisSample> along[3];
    // This is just a quick rejection. A cell that passes but gets no sample inside ends with
    // counted = 0 and is left unchanged.
    std::vector<char> overlaps[3];
    for (int a = 0; a < 3; ++a) {
        const std::int32_t m = 2 * half[a] + 1;
        along[a].resize(static_cast<std::size_t>(c.n[a]) * m);
        overlaps[a].resize(static_cast<std::size_t>(c.n[a]));
        for (std::int32_t i = 0; i < c.n[a]; ++i) {
            const double centre = c.lower[a] + (i + 0.5) * c.d[a], h = 0.5 * c.d[a];
            overlaps[a][i] = centre + h >= low_limit[a] && centre - h <= old.upper[a];
            for (std::int32_t k = -half[a]; k <= half[a]; ++k)
                along[a][std::size_t(i) * m + (k + half[a])] =
                    axis_sample(centre + k * c.d[a] / m, old.lower[a], d_old[a], old.n[a],
                                mirror[a]);
        }
    }

    const std::int32_t mx = 2 * half[0] + 1, my = 2 * half[1] + 1, mz = 2 * half[2] + 1;
    for (std::int32_t l = 0; l < c.n[2]; ++l) {
        if (!overlaps[2][l]) continue;
        for (std::int32_t j = 0; j < c.n[1]; ++j) {
            if (!overlaps[1][j]) continue;
            for (std::int32_t i = 0; i < c.n[0]; ++i) {
                if (!overlaps[0][i]) continue;
                const std::int64_t k = i + std::int64_t{c.n[0]} * (j + std::int64_t{c.n[1]} * l);
                double sum[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // eta dens enrg ohm pres vx vy vz
                double props[13] = {};
                std::int64_t counted = 0;
                for (std::int32_t sz = 0; sz < mz; ++sz) {
                    const AxisSample& az = along[2][std::size_t(l) * mz + sz];
                    if (az.cell < 0) continue;
                    for (std::int32_t sy = 0; sy < my; ++sy) {
                        const AxisSample& ay = along[1][std::size_t(j) * my + sy];
                        if (ay.cell < 0) continue;
                        for (std::int32_t sx = 0; sx < mx; ++sx) {
                            const AxisSample& ax = along[0][std::size_t(i) * mx + sx];
                            if (ax.cell < 0) continue;
                            const std::int64_t o =
                                ax.cell +
                                std::int64_t{old.n[0]} * (ay.cell + std::int64_t{old.n[1]} * az.cell);
                            ++counted;
                            sum[0] += old.eta[o];
                            sum[1] += old.densg[o];
                            sum[2] += old.enrg[o];
                            sum[3] += old.ohm[o];
                            sum[4] += old.pres[o];
                            const bool flip[3] = {ax.flip, ay.flip, az.flip};
                            for (int v = 0; v < 3; ++v) {
                                const double u = old.velo[4 * o + v];
                                // Reflection reverses the velocity component normal to the
                                // mirrored face; the other two keep their sign.
                                sum[5 + v] += flip[v] ? -u : u;
                            }
                            // Properties are stored one whole component after another, unlike the
                            // velocities, which are interleaved four to a cell.
                            for (std::int32_t p = 0; p < components; ++p)
                                props[p] += old.prop[p * n_old + o];
                            // This value is copied from the centre sample, not averaged. If the
                            // centre lies outside the old grid, the new cell keeps its own.
                            if (sx == half[0] && sy == half[1] && sz == half[2])
                                c.tdet[k] = old.tdet[o];
                        }
                    }
                }
                // With 27 samples of which 9 hit, U is 1/3 and f is 1/27. If those 9 sum to 54 and
                // the cell held 3, the result is 54/27 + 2/3 * 3 = 4.
                const double U = std::min(counted / samples, 1.0);
                if (U > 0.0) {
                    const double f = U / static_cast<double>(std::max<std::int64_t>(counted, 1));
                    const auto blend = [&](float& q, double s) {
                        q = static_cast<float>(f * s + (1.0 - U) * q);
                    };
                    blend(c.eta[k], sum[0]);
                    blend(c.densg[k], sum[1]);
                    blend(c.enrg[k], sum[2]);
                    blend(c.ohm[k], sum[3]);
                    blend(c.pres[k], sum[4]);
                    // The fourth float of each velocity record is not written.
                    for (int v = 0; v < 3; ++v)
                        blend(c.velo[4 * k + v], sum[5 + v]);
                    for (std::int32_t p = 0; p < components; ++p)
                        blend(c.prop[property_target(old.version, p) * n_new + k], props[p]);
                }
                // Gas that still holds afterburn energy counts as lit.
                if (props[6] > 0.0) c.tdet[k] = std::max(c.tdet[k], 1.0e-20f);
            }
        }
    }
}

} // namespace cfd

using namespace cfd;

namespace {

// The include transformation may move and scale the old grid but not turn or mirror it: the
// cell arrays keep their axes.
bool axis_preserving(std::int32_t transform) {
    // Otherwise each unit vector is sent through the transformation and must come back along its
    // own axis, pointing the same way. A quarter turn about z fails because the x vector comes
    // back with no x part.
    if (transform == 0) return true;
    for (int a = 0; a < 3; ++a) {
        double e[3] = {0, 0, 0};
        e[a] = 1.0;
        include_vector_transform(e, transform);
        for (int b = 0; b < 3; ++b)
            if (b == a ? !(e[b] > 0.0) : std::abs(e[b]) > 1e-9 * std::abs(e[a])) return false;
    }
    return true;
}

} // namespace

void cfd_state_map() {
    const std::int32_t instances = cmd::count(kIncludeBinary);
    if (instances < 1) return;
    const CfdGrid g = cfd_grid();
    NewCells c;
    const std::int64_t n = g.cells();
    for (int a = 0; a < 3; ++a) {
        c.n[a] = g.n[a];
        c.lower[a] = g.lower[a];
        c.d[a] = g.d[a];
    }
    c.eta = ptr(ip_cfd_eta);
    c.densg = ptr(ip_cfd_densg);
    c.enrg = ptr(ip_cfd_enrg);
    c.ohm = ptr(ip_cfd_ohm);
    c.pres = ptr(ip_cfd_pres);
    c.velo = ptr(ip_cfd_velo);
    c.prop = ptr(ip_cfd_prop);
    c.tdet = ptr(ip_cfd_tdet);
    // Leaves everything alone when there are no cells or the property and velocity arrays are too
    // small for the writes in state_map.
    if (n <= 0 || room(ip_cfd_prop) < 13 * n || room(ip_cfd_velo) < 4 * n) return;
    for (std::int32_t m = 1; m <= instances; ++m) {
        if (room(ip_restart_idata) >= m && at(ip_restart_idata, m) == 1) continue;
        // Names sit in fixed fields of kNameLength characters, so the second file's name starts at
        // character 161.
        const std::string name = std::string(text::trim(
            cmd::text(kIncludeBinary, std::int64_t{m - 1} * kNameLength + 1, kNameLength)));
        OldState old;
        const std::int32_t got = state_file_read(name, old);
        if (got < 0) msg_error(kIncludeBinary, m, 1, 1, kCannotFindFile, 1);
        if (got == 0) continue;
        const std::int32_t transform = cmd::int_word(kIncludeBinary, 2 * std::int64_t{m - 1} + 1);
        if (!axis_preserving(transform))
            file_stop(name, "its include transformation turns or mirrors the grid; only moving "
                            "and scaling it can be mapped");
        // Two opposite corners are enough to move the box, and lower stays below upper, because
        // the axis check above has already passed.
        double lo[3] = {old.lower[0], old.lower[1], old.lower[2]};
        double hi[3] = {old.upper[0], old.upper[1], old.upper[2]};
        include_point_transform(lo, transform);
        include_point_transform(hi, transform);
        for (int a = 0; a < 3; ++a) {
            old.lower[a] = static_cast<float>(lo[a]);
            old.upper[a] = static_cast<float>(hi[a]);
        }
        if (room(ip_restart_idata) >= m) at(ip_restart_idata, m) = 1;
        // The constants are overwritten by each mapped file, so those of the last one remain.
        for (int w = 0; w < 8; ++w)
            rw(1 + w) = old.constants[w];
        state_map(old, c);
    }
}

} // namespace tervane
