// *CFD_BLAST_1D_MAPPING: a radial profile written by the one-dimensional blast, mapped onto the
// CFD cells around the charge centre at set-up.
#include "cfd/blast_1d.hpp"

#include "cfd/cfd_domain_internal.hpp"
#include "core/echo.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

using namespace cfd;

namespace {

// Each instance takes three integers and 161 text words; the reader below uses two of the integers
// and 160 of the characters.
constexpr std::int32_t kInts = 3, kTitleWords = 161;
constexpr std::int32_t kMsgValue = 171;
// A value below this in the radius place ends an instance's table, so the rows need no stored
// count.
constexpr double kTableEnd = -1.0e10;

// One command as the reader stored it.
struct Mapping {
    std::int32_t id = 0, include = 0;
    double c[11] = {};       // dens_he, A, B, R1, R2, ohm_he, E0, Cv_he, ohm_air, Cv_air, b
    std::vector<float> rows; // L rows of r, rho, u, E, Y
    std::int32_t L = 0;
    std::string title;
};

// Reads every instance; reals run on from one instance to the next past the closing value.
std::vector<Mapping> mappings_read() {
    std::vector<Mapping> all;
    const std::int32_t n = cmd::count(kBlast1dMappingKeyword);
    const std::int64_t reals = cmd::real_length(kBlast1dMappingKeyword);
    // Real words consumed so far; command words count from 1, so the next one is w + 1.
    std::int64_t w = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        Mapping m;
        const std::int64_t iw = std::int64_t{kInts} * (k - 1);
        if (iw + 2 <= cmd::int_length(kBlast1dMappingKeyword)) {
            m.id = cmd::int_word(kBlast1dMappingKeyword, iw + 1);
            m.include = cmd::int_word(kBlast1dMappingKeyword, iw + 2);
        }
        // Constants past the end of the stored reals read as zero, which cfd_blast_1d_map replaces
        // by a default for the two heat capacities.
        for (int j = 0; j < 11; ++j)
            m.c[j] = w + 1 + j <= reals ? cmd::real_word(kBlast1dMappingKeyword, w + 1 + j) : 0.0;
        w += 11;
        // Only the radius is compared with the end mark, so a row is taken whole once its radius
        // passes; a row cut short is filled up with zeros.
        while (w + 1 <= reals && cmd::real_word(kBlast1dMappingKeyword, w + 1) >= kTableEnd) {
            for (int j = 0; j < 5; ++j)
                m.rows.push_back(static_cast<float>(
                    w + 1 + j <= reals ? cmd::real_word(kBlast1dMappingKeyword, w + 1 + j) : 0.0));
            w += 5;
        }
        // An instance of 2 rows takes 11 + 10 + 1 = 22 words, so the next instance starts at word
        // 23.
        ++w; // the closing value
        m.L = static_cast<std::int32_t>(m.rows.size() / 5);
        std::int32_t flag = 0;
        m.title = title_normalize(
            cmd::text(kBlast1dMappingKeyword, std::int64_t{kTitleWords} * (k - 1) + 1, 160), 160,
            flag);
        all.push_back(std::move(m));
    }
    return all;
}

// The card is counted as if there were no title; a title that is not blank moves it down by one,
// so card 4 is reported as 5.
void mapping_error(const Mapping& m, std::int32_t k, std::int32_t card, std::int32_t field) {
    const std::int32_t line = card + (m.title.find_first_not_of(' ') != std::string::npos ? 1 : 0);
    msg_error(kBlast1dMappingKeyword, k, line, field, kMsgValue, 1);
}

} // namespace

// The row count is tested first, so an empty table is never indexed. cfd_blast_1d_map reads the
// first and last rows without a test of its own and relies on this check having passed.
void cfd_blast_1d_mapping_check() {
    const std::vector<Mapping> all = mappings_read();
    for (std::size_t k = 0; k < all.size(); ++k) {
        const Mapping& m = all[k];
        // The row lookup divides by the profile's radial span.
        if (m.L < 2 || m.rows[5 * (m.L - 1)] == m.rows[0])
            mapping_error(m, static_cast<std::int32_t>(k + 1), 4, 1);
    }
}

void cfd_blast_1d_map() {
    if (cmd::count(kBlast1dMappingKeyword) == 0) return;
    const std::vector<Mapping> all = mappings_read();
    const CfdGrid g = cfd_grid();
    const std::int64_t cells = g.cells();
    float* densg = ptr(ip_cfd_densg);
    float* enrg = ptr(ip_cfd_enrg);
    float* pres = ptr(ip_cfd_pres);
    float* ohm = ptr(ip_cfd_ohm);
    float* eta = ptr(ip_cfd_eta);
    float* velo = ptr(ip_cfd_velo);
    float* prop = ptr(ip_cfd_prop);
    // The property array holds one component for all cells, then the next; c counts from 1 and k
    // from 0.
    const auto component = [&](std::int32_t c, std::int64_t k) -> float& {
        return prop[(c - 1) * cells + k];
    };
    constexpr std::string_view kBlock = "[ CFD BLAST 1D MAPPING ]";
    echo_title(kBlock, 0, static_cast<std::int32_t>(kBlock.size()), 0);
    echo_blank();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Mapping& m = all[i];
        const double cv_default = air_cv();
        const double cv_he = m.c[7] == 0.0 ? cv_default : m.c[7];
        const double cv_air = m.c[9] == 0.0 ? cv_default : m.c[9];
        double centre[3] = {0.0, 0.0, 0.0};
        // The charge sits at the origin of its include, so the transformed origin is the centre in
        // the model.
        include_point_transform(centre, m.include);
        const float* row = m.rows.data();
        const std::int32_t L = m.L;
        double k1 = 0.0, i1 = 0.0;
        // Energies of the profile as a sum over spherical shells, starting at row 2 because each
        // thickness needs the radius before it. A shell at r = 2 with dr = 0.5 has the volume 4 pi
        // * 4 * 0.5 = 25.1.
        for (std::int32_t k = 2; k <= L; ++k) {
            const float* a = row + 5 * (k - 1);
            const double r = a[0], dr = r - static_cast<double>(row[5 * (k - 2)]);
            const double dv = 12.566370614356 * r * r * dr;
            const double kin = 0.5 * a[1] * a[2] * a[2];
            k1 += kin * dv;
            i1 += (a[3] - kin) * dv;
        }
        double k3 = 0.0, i3 = 0.0;
        const double r1 = row[0], rL = row[5 * (L - 1)];
        for (std::int32_t iz = 1; iz <= g.n[2]; ++iz)
            for (std::int32_t iy = 1; iy <= g.n[1]; ++iy)
                for (std::int32_t ix = 1; ix <= g.n[0]; ++ix) {
                    const double d[3] = {g.centre(0, ix) - centre[0], g.centre(1, iy) - centre[1],
                                         g.centre(2, iz) - centre[2]};
                    const double s = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    // Cells outside the profile keep the state of the earlier fill; where two
                    // mappings overlap, the later one overwrites the first.
                    if (s < r1 || s > rL) continue;
                    // The span is cut into L equal bins without interpolation, which suits evenly
                    // spaced rows. With r1 = 0, rL = 10 and L = 5, s = 3 gives 1.5, hence row 2; s
                    // = rL would give row 6 and is held at 5.
                    const std::int32_t j =
                        std::min(L, static_cast<std::int32_t>((s - r1) * L / (rL - r1)) + 1);
                    const float* a = row + 5 * (j - 1);
                    const double rho = a[1], u = a[2], y = a[4];
                    const double kin = 0.5 * rho * u * u;
                    const std::int64_t k = g.cell(ix, iy, iz) - 1;
                    // A cell centred on the charge has no radial direction, so its velocity is
                    // left as it was and the division by zero is avoided.
                    if (s > 0.0)
                        for (int x = 0; x < 3; ++x)
                            velo[4 * k + x] = static_cast<float>(d[x] / s * u);
                    component(1, k) = static_cast<float>(m.c[0] * y);
                    component(2, k) = 0.0f;
                    for (int x = 0; x < 4; ++x)
                        component(3 + x, k) = static_cast<float>(m.c[1 + x] * y);
                    // Component 7 holds the afterburn energy; the heat capacity lives in 13.
                    component(13, k) = static_cast<float>(y * cv_he + (1.0 - y) * cv_air);
                    eta[k] = static_cast<float>(y);
                    densg[k] = static_cast<float>(rho);
                    const double e = a[3] - kin;
                    enrg[k] = static_cast<float>(e);
                    // The coefficient is blended by the explosive fraction: y = 0.5 between 0.3
                    // and 0.4 gives 0.35, and e = 1.0e6 then gives a pressure of 3.5e5. A, B, R1
                    // and R2 do not enter this pressure.
                    const double w = m.c[5] * y + m.c[8] * (1.0 - y);
                    ohm[k] = static_cast<float>(w);
                    pres[k] = static_cast<float>(w * e);
                    k3 += kin;
                    i3 += e;
                }
        // The sums so far are energies per volume; one product at the end suffices because the
        // cells share one size.
        const double v = g.d[0] * g.d[1] * g.d[2];
        k3 *= v;
        i3 *= v;
        echo_int("COMMAND ID", m.id);
        echo_word("TITLE", m.title);
        echo_real_list(label("center coordinate"), centre, 30, 3);
        const char* names[] = {"dens_he", "A_he", "B_he", "R1_he", "R2_he", "ohm_he"};
        for (int x = 0; x < 6; ++x)
            echo_num(names[x], m.c[x]);
        echo_num("Cv_he", cv_he);
        echo_num("ohm_air", m.c[8]);
        echo_num("Cv_air", cv_air);
        echo_num("b_air", m.c[10]);
        echo_int("number of cells", L);
        echo_num("Kinetic energy (1D)", k1);
        echo_num("Internal energy (1D)", i1);
        echo_num("Kinetic energy (3D)", k3);
        echo_num("Internal energy (3D)", i3);
        echo_blank();
    }
}

} // namespace tervane
