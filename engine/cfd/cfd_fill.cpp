// Filling the CFD cells: ambient air, the *CFD_GAS / *CFD_HE sub-domains with their echo, the
// chemical and afterburn energies and the impermeability of porous blocked cells.
#include "cfd/cfd_domain_internal.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace tervane {

using namespace cfd;

namespace {

// Sets the starting gas state of the CFD grid and the energy totals derived from it. cfd_fill_air
// writes the ambient state into every cell; cfd_fill_subdomains then lays the commands over it in
// ascending ID order. An explosive is mixed with whatever its cell already holds, so the ambient
// state has to be there first. The state is shared through per-cell float arrays and the domain
// words behind rw, which content_of, e2c and content_echo also read or write. The energy sums and
// the impermeability step work on the cells as these fills leave them.
constexpr std::int32_t kMsgPart = 1, kMsgMaterial = 3, kMsgGeometry = 5, kMsgValue = 171;
constexpr std::int32_t kMsgExplosiveType = 128, kMsgGasType = 293, kMsgModel = 319;
constexpr std::int32_t kJwlType = 71;
constexpr std::int32_t kPorousType = 70;

// Built-in explosives, SI: rho0, A, B, R1, R2, omega, E0, D, as single-precision constants.
struct Explosive {
    const char* name;
    float v[8];
};
// The position of a row is its input selector: material word -k picks row k counted from one, so
// -2 is TNT and -17 is LX-14-0. Reordering or inserting rows changes what existing input means,
// and the -17 limit in content_of has to follow the number of rows.
constexpr Explosive kExplosives[] = {
    {"USER", {0, 0, 0, 0, 0, 0, 0, 0}},
    {"TNT", {1630.f, 3.712e11f, 3.23e9f, 4.15f, 0.95f, 0.30f, 7.0e9f, 6930.f}},
    {"C4", {1601.f, 6.098e11f, 1.295e10f, 4.5f, 1.4f, 0.25f, 9.0e9f, 8193.f}},
    {"PETN", {1770.f, 6.17e11f, 1.693e10f, 4.4f, 1.2f, 0.25f, 1.01e10f, 8300.f}},
    {"ANFO", {782.f, 7.52e10f, -8.2e8f, 4.1f, 1.25f, 0.44f, 2.9e9f, 5000.f}},
    {"M46", {1500.f, 7.599e11f, 1.256e10f, 5.1f, 1.5f, 0.29f, 7.05e9f, 7680.f}},
    {"HMX", {1891.f, 7.783e11f, 7.07e9f, 4.2f, 1.0f, 0.30f, 1.05e10f, 9110.f}},
    {"COMPA", {1650.f, 6.113e11f, 1.065e10f, 4.4f, 1.2f, 0.32f, 8.9e9f, 8300.f}},
    {"COMPB", {1717.f, 5.242e11f, 7.68e9f, 4.2f, 1.1f, 0.34f, 8.5e9f, 7980.f}},
    {"OCTOL", {1821.f, 7.486e11f, 1.338e10f, 4.5f, 1.2f, 0.38f, 9.6e9f, 8480.f}},
    {"LX-10-1", {1865.f, 8.807e11f, 1.836e10f, 4.62f, 1.32f, 0.38f, 1.04e10f, 8820.f}},
    {"PBXN-9010", {1787.f, 5.814e11f, 6.8e9f, 4.1f, 1.0f, 0.35f, 9.0e9f, 8390.f}},
    {"TETRYL", {1730.f, 5.868e11f, 1.067e10f, 4.4f, 1.2f, 0.28f, 8.2e9f, 7910.f}},
    {"PBXN-110", {1672.f, 9.504e11f, 1.098e10f, 5.0f, 1.4f, 0.40f, 8.7e9f, 8330.f}},
    {"MCX-6100", {1710.f, 7.598e11f, 7.0e9f, 4.88f, 1.1f, 0.35f, 7.6e9f, 7486.f}},
    {"NSP-711", {1500.f, 7.599e11f, 1.256e10f, 5.1f, 1.5f, 0.29f, 7.05e9f, 7680.f}},
    {"LX-14-0", {1835.f, 8.261e11f, 1.724e10f, 4.55f, 1.32f, 0.38f, 1.02e10f, 8800.f}},
};
// Unit quantity of each value of a row.
constexpr std::int32_t kExplosiveQuantity[8] = {4, 5, 5, 0, 0, 0, 5, 7};

float* cells(NamedArray<Pool::s> a) {
    return ptr(a);
}
// The property array stores one whole column of cells after another. Both the column c and the
// cell k count from 1, so loops that run k from 0 pass k + 1. With 1000 cells, column 13 of cell 5
// is entry 12005.
float& prop(const CfdGrid& g, std::int32_t c, std::int64_t k) {
    return at(ip_cfd_prop, (c - 1) * g.cells() + k);
}

struct Geometry {
    std::int32_t id = 0, kind = 0;
    GeometryShape shape{};
    // Tests with zero tolerance, and a result other than exactly 1 counts as outside.
    bool inside(const double* p) const {
        std::int32_t in = 0;
        geometry_contains(p, shape, kind, in, 0.0);
        return in == 1;
    }
};

// Part real record word w.
double& part_word(std::int32_t p, std::int32_t w) {
    return at(ip_part_rdata, std::int64_t{p - 1} * kPartRealWords + w);
}

// The content of a sub-domain command once its material is resolved.
struct Content {
    std::int32_t kind = 1; // 1 gas, 2 explosive
    // The energy e is per unit volume, so the gas pressure is simply e * gm1, with gm1 being gamma
    // minus one.
    double rho = 0, gm1 = 0, e = 0, cv = 0, b = 0;
    double jwl[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // rho0, A, B, R1, R2, omega, E0, D
    // Afterburn values: a user explosive fills the first two, a material fills five, and a
    // built-in explosive leaves them at zero.
    double ab[5] = {0, 0, 0, 0, 0};
    std::string type_name;
};

// Resolves the material word of a command into numbers. For a gas, -1 takes the values from the
// command and -2 the ambient air. For an explosive, -1 takes the command's values, -2 to -17 a
// built-in row, and a positive number is the user ID of a material. Messages are filed under 9101
// for gas and 9102 for explosive.
Content content_of(const Command& c) {
    Content s;
    s.kind = c.i[2] == 2 ? 2 : 1;
    const std::int32_t id = c.i[4];
    const std::int32_t family = 9100 + s.kind;
    if (s.kind == 1) {
        if (id >= 0 || id < -2) msg_error(family, c.number, c.line(2), 1, kMsgGasType, 1);
        if (id == -1) {
            s.rho = c.r[1];
            // The command gives gamma but the cells work with gamma minus one: an input of 1.4 is
            // kept as 0.4, and content_echo adds the one back.
            s.gm1 = c.r[2] - 1.0;
            if (s.gm1 < 0.0) msg_error(family, c.number, c.line(3), 2, kMsgValue, 1);
            s.e = c.r[3];
            s.cv = c.r[4] == 0.0 ? air_cv() : c.r[4];
            s.b = c.r[5];
        } else {
            // The same numbers cfd_fill_air uses: an energy of 2.5 times the pressure with gm1 0.4
            // gives the ambient pressure back.
            s.rho = rw(10);
            s.e = 2.5 * rw(9);
            s.cv = air_cv();
            s.gm1 = 0.4;
        }
        return s;
    }
    if (id == 0 || id < -17) msg_error(family, c.number, c.line(2), 1, kMsgExplosiveType, 1);
    if (id == -1) {
        for (int j = 0; j < 8; ++j)
            s.jwl[j] = c.r[1 + j];
        s.ab[0] = c.r[9];
        s.ab[1] = c.r[10];
        // A user explosive leaves its Cv in domain word 54. The end of this method reads that word
        // for explosives of every kind, so a nonzero value also reaches the explosives handled
        // later.
        rw(54) = static_cast<float>(c.r[11]);
        s.type_name = "USER";
    } else if (id < 0) {
        const Explosive& x = kExplosives[-id - 1];
        // R1, R2 and omega have no dimension (quantity 0) and are copied as they stand; the other
        // values go through si with their own quantity.
        for (int j = 0; j < 8; ++j)
            s.jwl[j] = kExplosiveQuantity[j] == 0
                           ? static_cast<double>(x.v[j])
                           : si(static_cast<double>(x.v[j]), kExplosiveQuantity[j]);
        s.type_name = x.name;
    } else {
        const std::int32_t m = mat_u2i(id);
        if (m == 0) msg_error(family, c.number, c.line(2), 1, kMsgMaterial, 1);
        if (mat_type(m) != kJwlType) msg_error(family, c.number, c.line(2), 1, kMsgModel, 1);
        const double* block = ptr(ip_mat_parm) + std::int64_t{kMatParmWords} * (m - 1);
        s.jwl[0] = block[0];
        // The material block is indexed from 0 here: density at 0, A to D at 14 to 20 and the five
        // afterburn values at 22 to 26.
        for (int j = 1; j < 8; ++j)
            s.jwl[j] = block[14 + j - 1];
        for (int j = 0; j < 5; ++j)
            s.ab[j] = block[22 + j];
    }
    s.rho = s.jwl[0];
    s.cv = rw(54) != 0.0f ? rw(54) : air_cv();
    return s;
}

// Besides printing, this stores the afterburn pair in domain words 51 and 52, so leaving out the
// echo would also leave those words unset. It runs per command in sorted order, and the last
// explosive decides what remains.
void content_echo(const Command& c, const Content& s, double volume) {
    const std::int32_t id = c.i[4];
    echo_word("Material type", s.kind == 1 ? "gas" : "explosive");
    echo_int("COMMAND ID", std::abs(c.i[1]));
    echo_word("TITLE", c.title);
    echo_int("Geometry ID", c.i[5]);
    double mass = 0.0, e = 0.0;
    if (s.kind == 1) {
        echo_num("Density", s.rho);
        echo_num("gamma", s.gm1 + 1.0);
        echo_num("e0", s.e);
        if (s.cv > 0.0) {
            echo_num("Cv", s.cv);
        } else {
            echo_word("Cv", "not defined");
        }
        echo_num("b", s.b);
        mass = s.rho * volume;
        e = s.e;
    } else {
        echo_word("E2C", c.i[6] != 0 ? "yes" : "no");
        if (id < 1) {
            echo_word("Explosive type", text_field10(s.type_name));
            const char* names[8] = {"Density", "A", "B", "R1", "R2", "ohm", "e0", "D"};
            for (int j = 0; j < 8; ++j)
                echo_num(names[j], s.jwl[j]);
            echo_num("eab", s.ab[0]);
            echo_num("tab", s.ab[1]);
            echo_num("Cv", s.cv);
        } else {
            echo_int("Material ID", id);
        }
        mass = s.jwl[0] * volume;
        // The afterburn energy joins the echoed energy for a user explosive alone; other
        // explosives report E0 by itself and put zeros in words 51 and 52.
        e = id == -1 ? s.jwl[6] + s.ab[0] : s.jwl[6];
        rw(51) = static_cast<float>(id == -1 ? s.ab[0] : 0.0);
        rw(52) = static_cast<float>(id == -1 ? s.ab[1] : 0.0);
    }
    echo_num("Volume", volume);
    echo_num("Mass", mass);
    echo_num("Internal energy", volume * e);
    echo_blank();
}

// Hands the content to the part of a part geometry (E2C); true when it did.
bool e2c(const Command& c, const Geometry& geo, const Content& s) {
    if (c.i[5] == 0 || c.i[6] != 1 || geo.kind != geo_kind::part) return false;
    // For a part geometry the first shape value carries the user ID of the part, stored as a
    // double and therefore rounded back to an integer.
    const std::int32_t uid = static_cast<std::int32_t>(std::lround(geo.shape[0]));
    const std::int32_t p = part_u2i(uid, 0);
    if (p <= 0) msg_error_entity(9100 + s.kind, c.number, c.line(2), 2, kMsgPart, 1, uid, 0, 0);
    if (s.kind == 1) {
        part_word(p, 300) = 1.0;
        const double v[4] = {s.rho, s.gm1, s.e, s.cv};
        for (int j = 0; j < 4; ++j)
            part_word(p, 301 + j) = v[j];
    } else {
        part_word(p, 300) = 2.0;
        // Copies domain words 1 to 8, not s.jwl. The caller has to write this explosive's values
        // there before calling, otherwise the part would receive those of the previous explosive.
        for (int j = 0; j < 8; ++j)
            part_word(p, 301 + j) = rw(1 + j);
        for (int j = 0; j < 7; ++j)
            part_word(p, 322 + j) = c.r[17 + j];
    }
    return true;
}

} // namespace

// Counts rows from 1 and returns false for row 1, whose USER entry holds only zeros, and beyond
// the table; v is then untouched. The values come back in SI, without the conversion content_of
// applies.
bool cfd_builtin_explosive(std::int32_t k, double v[8]) {
    if (k < 2 || k > static_cast<std::int32_t>(std::size(kExplosives))) return false;
    for (int j = 0; j < 8; ++j)
        v[j] = static_cast<double>(kExplosives[k - 1].v[j]);
    return true;
}

// Cuts or pads with blanks to exactly ten characters, so "TNT" gains seven blanks.
std::string text_field10(std::string_view s) {
    std::string t(s.substr(0, std::min<std::size_t>(s.size(), 10)));
    t.resize(10, ' ');
    return t;
}

// Blends a volume fraction f of unburnt explosive into the gas of a cell and returns the
// explosive's mass fraction. The order matters, because the pressure uses the already blended ohm
// and energy. With f = 1 the energy is p0 / omega and the pressure comes out as p0. With f = 0.5,
// rho0 = 1600 and gas at 1.2, the density is 800.6 and the result 800 / 800.6 = 0.999. omega must
// not be zero.
double cfd_explosive_mix(CfdCellGas& c, double f, double rho0, double omega, double p0) {
    c.ohm = f * omega + (1.0 - f) * c.ohm;
    c.enrg = f * p0 / omega + (1.0 - f) * c.enrg;
    c.pres = f * c.ohm * c.enrg + (1.0 - f) * c.pres;
    c.densg = f * rho0 + (1.0 - f) * c.densg;
    return f * rho0 / c.densg;
}

void cfd_fill_air(std::int32_t air_filling, const CfdGrid& g) {
    const std::int64_t n = g.cells();
    const double p0 = rw(9), rho_air = rw(10);
    const bool air = air_filling == 1;
    float *pres = cells(ip_cfd_pres), *enrg = cells(ip_cfd_enrg), *densg = cells(ip_cfd_densg);
    float *ohm = cells(ip_cfd_ohm), *eta = cells(ip_cfd_eta);
    const float cv = air ? static_cast<float>(air_cv()) : 0.0f;
    for (std::int64_t k = 0; k < n; ++k) {
        pres[k] = air ? static_cast<float>(p0) : 0.0f;
        enrg[k] = air ? static_cast<float>(2.5 * p0) : 0.0f;
        // Without air the cell keeps a trace of density rather than zero: an ambient 1.2 becomes
        // about 1e-6, while pressure and energy are zero.
        densg[k] = static_cast<float>(air ? rho_air : rho_air * 8.3333333e-7);
        ohm[k] = air ? 0.4f : 0.0f;
        eta[k] = 0.0f;
        prop(g, 13, k + 1) = cv;
    }
}

void cfd_fill_subdomains(const CfdGrid& g) {
    const std::int32_t count = cmd::count(kGasKeyword);
    if (count == 0) return;
    const std::int64_t n = g.cells();
    // Holds the sorted position, counted from 1, of the last command that took the cell; 0 means
    // no command did. The echo derives its volumes from it.
    std::vector<std::int32_t> owner(static_cast<std::size_t>(n), 0);
    std::vector<float> fraction(static_cast<std::size_t>(n), 0.0f);
    std::vector<Command> commands;
    for (std::int32_t k = 1; k <= count; ++k)
        commands.push_back(command_read(kGasKeyword, k, kGasInts, kGasReals));
    // Ascending command ID, input order among equal IDs; the stored commands stay as read.
    std::vector<std::size_t> order(commands.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return commands[a].i[1] < commands[b].i[1];
    });
    std::vector<Content> contents(commands.size());
    float *pres = cells(ip_cfd_pres), *enrg = cells(ip_cfd_enrg), *densg = cells(ip_cfd_densg);
    float *ohm = cells(ip_cfd_ohm), *eta = cells(ip_cfd_eta), *eoff = cells(ip_cfd_eoff);
    float *edet = cells(ip_cfd_edet), *vdet = cells(ip_cfd_vdet);
    const double p0 = rw(9);
    bool first_explosive = true;
    for (std::size_t pos = 0; pos < order.size(); ++pos) {
        const Command& c = commands[order[pos]];
        const std::int32_t number = static_cast<std::int32_t>(pos) + 1;
        Geometry geo;
        float bmin[3] = {0, 0, 0}, bmax[3] = {0, 0, 0};
        std::int64_t sampling = 10;
        double l_min = 0.0;
        if (c.i[5] != 0) {
            geo.id = c.i[5];
            geometry_fetch(geo.id, geo.kind, geo.shape, 0);
            if (geo.id < 0)
                msg_error_entity(9100 + (c.i[2] == 2 ? 2 : 1), c.number, c.line(2), 2, kMsgGeometry,
                                 1, c.i[5], 0, 0);
            geometry_bounding_box(geo.shape, geo.kind, bmin, bmax, 0);
            double v_box = 1.0;
            l_min = 1.0e30;
            for (int a = 0; a < 3; ++a) {
                const double e = static_cast<double>(bmax[a]) - bmin[a];
                v_box *= e;
                l_min = std::min(l_min, e);
            }
            const double dmin = std::min({g.d[0], g.d[1], g.d[2]});
            const double ratio = v_box > 0.0 ? dmin / std::cbrt(v_box) : 1.0e30;
            // Finer sampling for shapes that are small against a cell. With cells of 10 and a
            // cubic box of side 4 the ratio is 2.5, giving 200; a box of side 50 gives 0, raised
            // to 10. A flat box or a huge ratio takes the fixed 2^40, which keeps the conversion
            // to an integer in range.
            sampling = ratio < 1.0e9 ? 100 * static_cast<std::int64_t>(std::trunc(ratio))
                                     : std::int64_t{1} << 40;
            if (sampling < 11) sampling = 10;
        }
        Content s = content_of(c);
        if (s.kind == 2) {
            // Domain words 1 to 8 follow the current explosive, while 61 to 68 keep the first one
            // in sorted order. This happens before the hand-over to a part, which reads words 1 to
            // 8, and also for commands that fill no cells.
            for (int j = 0; j < 8; ++j)
                rw(1 + j) = static_cast<float>(s.jwl[j]);
            if (first_explosive)
                for (int j = 0; j < 8; ++j)
                    rw(61 + j) = rw(1 + j);
            first_explosive = false;
        }
        contents[pos] = s;
        // A command that goes to a part, has no geometry or asks for E2C leaves the cells alone.
        // Its content is already stored, so it still shows up in the echo, with zero volume.
        if (e2c(c, geo, s) || c.i[5] == 0 || c.i[6] == 1) continue;

        std::int32_t first[3], last[3];
        for (int a = 0; a < 3; ++a) {
            // Widened by one cell on both sides, since a cell whose centre lies outside the box
            // can still be partly covered.
            const double lo = bmin[a] - g.d[a], hi = bmax[a] + g.d[a];
            // The index range is a generous first guess, clamped to the grid and then trimmed by
            // centre. With lower 0, width 1 and a widened box from 2.2 to 6.1 it starts as 2 to 8;
            // if the centres lie at 0.5, 1.5 and so on, 3 to 6 remain. A box off the grid leaves
            // first above last and the loops do nothing.
            first[a] =
                std::max(1, static_cast<std::int32_t>(std::floor((lo - g.lower[a]) / g.d[a])));
            last[a] = std::min(
                g.n[a], static_cast<std::int32_t>(std::ceil((hi - g.lower[a]) / g.d[a])) + 1);
            // Only cells whose centre lies in the widened box.
            while (first[a] <= last[a] && g.centre(a, first[a]) < lo)
                ++first[a];
            while (last[a] >= first[a] && g.centre(a, last[a]) > hi)
                --last[a];
        }
        const double dmax = std::max({g.d[0], g.d[1], g.d[2]});
        for (std::int32_t iz = first[2]; iz <= last[2]; ++iz)
            for (std::int32_t iy = first[1]; iy <= last[1]; ++iy)
                for (std::int32_t ix = first[0]; ix <= last[0]; ++ix) {
                    const double cc[3] = {g.centre(0, ix), g.centre(1, iy), g.centre(2, iz)};
                    const std::int64_t k = g.cell(ix, iy, iz) - 1;
                    if (s.kind == 1) {
                        // Gas is all or nothing by cell centre. It replaces the state outright and
                        // zeroes eta, so explosive put there by an earlier command is gone.
                        if (!geo.inside(cc)) continue;
                        owner[k] = number;
                        eta[k] = 0.0f;
                        densg[k] = static_cast<float>(s.rho);
                        enrg[k] = static_cast<float>(s.e);
                        ohm[k] = static_cast<float>(s.gm1);
                        pres[k] = static_cast<float>(s.e * s.gm1);
                        eoff[k] = 0.0f;
                        prop(g, 12, k + 1) = static_cast<float>(s.b);
                        prop(g, 13, k + 1) = static_cast<float>(s.cv);
                        continue;
                    }
                    std::int32_t corners = 0;
                    // The three bits of m choose the side along x, y and z: m = 5 is the corner at
                    // +x, -y, +z.
                    for (int m = 0; m < 8; ++m) {
                        const double p[3] = {cc[0] + ((m & 1) ? 0.5 : -0.5) * g.d[0],
                                             cc[1] + ((m & 2) ? 0.5 : -0.5) * g.d[1],
                                             cc[2] + ((m & 4) ? 0.5 : -0.5) * g.d[2]};
                        if (geo.inside(p)) ++corners;
                    }
                    // No corner inside rules a cell out only when the box is more than two cells
                    // thick in its thinnest direction; a smaller shape may sit between the corners
                    // and has to be sampled.
                    if (corners == 0 && l_min > 2.0 * dmax) continue;
                    const auto inside = [&geo](const double* q) { return geo.inside(q); };
                    const double f = corners == 8
                                         ? 1.0
                                         : cfd_cell_fraction(inside, cc, g.d, sampling, bmin, bmax);
                    if (f == 0.0) continue;
                    const double rho0 = s.jwl[0];
                    owner[k] = number;
                    fraction[k] = static_cast<float>(f);
                    // Starts from the present content of the cell, so overlapping explosives are
                    // mixed one after the other in command order.
                    CfdCellGas gas{densg[k], enrg[k], pres[k], ohm[k]};
                    const double eta_k = cfd_explosive_mix(gas, f, rho0, s.jwl[5], p0);
                    ohm[k] = static_cast<float>(gas.ohm);
                    enrg[k] = static_cast<float>(gas.enrg);
                    pres[k] = static_cast<float>(gas.pres);
                    densg[k] = static_cast<float>(gas.densg);
                    prop(g, 1, k + 1) = static_cast<float>(rho0);
                    prop(g, 2, k + 1) = static_cast<float>(si(kPropPressure, kQuantityStress));
                    for (int j = 0; j < 4; ++j)
                        prop(g, 3 + j, k + 1) = static_cast<float>(s.jwl[1 + j]);
                    // Stored per unit mass of explosive, as is eoff below, whereas edet stays per
                    // unit volume. For TNT eoff is 7.0e9 / 1630, about 4.29e6 J/kg.
                    prop(g, 7, k + 1) = static_cast<float>(s.ab[0] / rho0);
                    // A nonzero fifth value scales the second by a power law: 2 with a fifth value
                    // of 4 and an exponent of 0.5 gives 2 * 4^-0.5 = 1. At zero the second value
                    // is used unscaled.
                    prop(g, 8, k + 1) = static_cast<float>(
                        s.ab[4] != 0.0 ? s.ab[1] * std::pow(s.ab[4], -s.ab[3]) : s.ab[1]);
                    prop(g, 9, k + 1) = static_cast<float>(s.ab[2]);
                    prop(g, 10, k + 1) = static_cast<float>(s.ab[3]);
                    prop(g, 13, k + 1) = static_cast<float>(s.cv);
                    eta[k] = static_cast<float>(eta_k);
                    eoff[k] = static_cast<float>(s.jwl[6] / rho0);
                    edet[k] = static_cast<float>(s.jwl[6]);
                    vdet[k] = static_cast<float>(s.jwl[7]);
                }
    }
    echo_header("[ CFD SUB-DOMAINS ]");
    const double v_cell = g.d[0] * g.d[1] * g.d[2];
    for (std::size_t pos = 0; pos < order.size(); ++pos) {
        const std::int32_t number = static_cast<std::int32_t>(pos) + 1;
        const bool explosive = contents[pos].kind == 2;
        double w = 0.0;
        // A cell counts for its last owner alone, so a command partly covered by a later one
        // reports less than the volume of its geometry.
        for (std::int64_t k = 0; k < n; ++k)
            if (owner[k] == number) w += explosive ? fraction[k] : 1.0 - fraction[k];
        content_echo(commands[order[pos]], contents[pos], v_cell * w);
    }
}

// densg * eta is the explosive mass per cell volume, which turns the per-mass energies back into
// energy per volume. Cells with eta zero add nothing. The sum runs in double because the arrays
// are single precision.
void cfd_chemical_energy(const CfdGrid& g) {
    const std::int64_t n = g.cells();
    const float *densg = cells(ip_cfd_densg), *eta = cells(ip_cfd_eta), *eoff = cells(ip_cfd_eoff);
    double sum = 0.0;
    for (std::int64_t k = 0; k < n; ++k)
        sum += static_cast<double>(densg[k]) * eta[k] *
               (prop(g, 7, k + 1) + static_cast<double>(eoff[k]));
    cfd_undetonated_energy = g.d[0] * g.d[1] * g.d[2] * sum;
}

// Scales energy and density in place to the share of the cell left open, so a second call would
// scale them again. With factor 0.8, blocked fraction 0.5 and damage 0.25 the impermeability is
// 0.8 * 0.5 * 0.75 = 0.3, and both drop to 70 percent. The pressure array is not touched.
void cfd_impermeability(const CfdGrid& g) {
    const std::int64_t n = g.cells();
    float *frac = cells(ip_cfd_fracblock), *imperm = cells(ip_cfd_imperm);
    float *porosity = cells(ip_cfd_porosity), *enrg = cells(ip_cfd_enrg),
          *densg = cells(ip_cfd_densg);
    for (std::int64_t k = 0; k < n; ++k) {
        if (frac[k] == 0.0f) {
            imperm[k] = 0.0f;
            continue;
        }
        const std::int32_t e = at(ip_cfd_sint_eid, 2 * k + 1), t = at(ip_cfd_sint_eid, 2 * k + 2);
        double damage = 0.0;
        if (e > 0 && t >= 1 && t <= 9 && element_mat_type(e, t) == kPorousType)
            damage = ip_history_get(e, t, 1, 2);
        porosity[k] = static_cast<float>(damage);
        const std::int32_t p = e > 0 ? element_part(e, t) : 0;
        const std::int32_t l = p > 0 ? at(ip_cfd_sint_pdata, p) : 0;
        // A cell without an owning element, or whose part has no interaction record, gets factor 0
        // and keeps its energy and density.
        const double factor =
            l > 0 ? at(ip_cfd_sint_rdata, std::int64_t{kRecordWords} * (l - 1) + 5) : 0.0;
        const double im = factor * frac[k] * (1.0 - damage);
        imperm[k] = static_cast<float>(im);
        enrg[k] = static_cast<float>(enrg[k] * (1.0 - im));
        densg[k] = static_cast<float>(densg[k] * (1.0 - im));
    }
}

// The same sum as cfd_chemical_energy without the detonation energy eoff, kept in domain word 37.
void cfd_afterburn_energy(const CfdGrid& g) {
    const std::int64_t n = g.cells();
    const float *densg = cells(ip_cfd_densg), *eta = cells(ip_cfd_eta);
    double sum = 0.0;
    for (std::int64_t k = 0; k < n; ++k)
        sum += static_cast<double>(densg[k]) * prop(g, 7, k + 1) * eta[k];
    rw(37) = static_cast<float>(g.d[0] * g.d[1] * g.d[2] * sum);
}

} // namespace tervane
