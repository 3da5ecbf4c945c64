/*
 * Builds the keyword text for K placed components in memory, then puts it on disk through a
 * temporary file. Shared values are written first as named parameters, and the component lines
 * refer to them in square brackets. Every type but the sphere draws its orientation while the text
 * is made, so building the text advances the shared random generator, and a second call with the
 * same arguments gives other orientations.
 */
#include "components/component_list.hpp"

#include "components/component_util.hpp"
#include "core/fortran_format.hpp"
#include "core/result_files.hpp"
#include "core/text.hpp"
#include "core/vector_tensor.hpp"
#include "functions/random_generator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tervane {

namespace {

std::string e12(double v) {
    return ffmt::E(v, 12, 5);
}
std::string trimmed(const std::string& s) {
    return std::string(text::trim(s));
}
std::string id_text(std::int32_t i) {
    return trimmed(ffmt::I(i, 8));
}

void line(std::string& out, const std::string& s) {
    out += s;
    out += '\n';
}

// A unit axis of random direction in the upper half space.
void random_axis(double u[3]) {
    // The third draw is discarded but still moves the generator on; dropping it would change every
    // orientation drawn later.
    const double r1 = random_draw_double();
    const double r2 = random_draw_double();
    (void)random_draw_double();
    const double phi = static_cast<double>(6.2832f) * r1;
    // Squaring r2 gathers the axes towards the x-y plane: r2 = 0.5 gives about 0.39 rad, not 0.79.
    // The result has unit length by construction, so it needs no normalising.
    const double theta = static_cast<double>(1.5708f) * r2 * r2;
    u[0] = std::cos(phi) * std::cos(theta);
    u[1] = std::sin(phi) * std::cos(theta);
    u[2] = std::sin(theta);
}

// Gives a point in a cube, not a unit vector, so a caller that needs a direction must normalise
// it.
void random_triple(double v[3]) {
    for (int c = 0; c < 3; ++c)
        v[c] = 2.0 * random_draw_double() - 1.0;
}

} // namespace

std::string component_list_text(const std::vector<float>& centres, std::int32_t K,
                                const double d[6], std::int32_t type, std::int32_t id) {
    std::string out;
    line(out, "*PARAMETER");
    switch (type) {
    case 1:
        line(out, "%N   = 2");
        line(out, "%pid = " + id_text(id));
        line(out, "%R   = " + trimmed(e12(d[0] / 2.0)));
        break;
    case 2:
        line(out, "%N1  = 2");
        line(out, "%N2  = 2");
        line(out, "%pid = " + id_text(id));
        line(out, "%R   = " + trimmed(e12(d[1] / 2.0)));
        break;
    case 3:
        line(out, "%N1  = 2");
        line(out, "%N2  = 8");
        line(out, "%N3  = 1");
        line(out, "%pid = " + id_text(id));
        // The two diameters may come in either order: d[1] = 6 and d[2] = 4 give R1 = 2 and R2 =
        // 3.
        line(out, "%R1  = " + trimmed(e12(std::min(d[1], d[2]) / 2.0)));
        line(out, "%R2  = " + trimmed(e12(std::max(d[1], d[2]) / 2.0)));
        break;
    default:
        line(out, "%N1  = 1");
        line(out, "%N2  = 1");
        line(out, "%N3  = 1");
        line(out, "%pid = " + id_text(id));
        break;
    }
    // With K of 0 the loop is skipped, leaving just the parameters and *END.
    for (std::int32_t i = 1; i <= K; ++i) {
        const float* c = &centres[3 * static_cast<std::size_t>(i - 1)];
        const double p[3] = {c[0], c[1], c[2]};
        const std::string n = id_text(i);
        if (type == 1) {
            line(out, "*COMPONENT_SPHERE");
            line(out, n + ", [%pid], [%N]");
            line(out, e12(p[0]) + "," + e12(p[1]) + "," + e12(p[2]) + ", [%R]");
        } else if (type == 2 || type == 3) {
            double u[3];
            random_axis(u);
            const double h = d[0] / 2.0;
            std::string ends;
            // The end at -h comes first; the trailing comma lets the radius reference follow
            // directly.
            for (const double s : {-h, h})
                for (int k = 0; k < 3; ++k)
                    ends += e12(p[k] + s * u[k]) + ",";
            if (type == 2) {
                line(out, "*COMPONENT_CYLINDER");
                line(out, n + ", [%pid], [%N1], [%N2]");
                line(out, ends + " [%R]");
            } else {
                line(out, "*COMPONENT_PIPE");
                line(out, n + ", [%pid], [%N1], [%N2], [%N3]");
                line(out, ends + " [%R1], [%R2]");
            }
        } else {
            double e1[3], e2[3], e3[3], v[3], length = 0.0;
            random_triple(e1);
            vec_normalize(e1, length);
            // A v parallel to e1 has a zero cross product and so no usable normal; it is drawn
            // again, so the number of draws per box varies.
            do {
                random_triple(v);
                vec_cross(e1, v, e3);
                vec_normalize(e3, length);
            } while (length == 0.0);
            // e3 and e1 are perpendicular unit vectors, so e2 is already of unit length.
            vec_cross(e3, e1, e2);
            line(out, "*COMPONENT_BOX");
            line(out, n + ", [%pid], [%N1], [%N2], [%N3], " + n);
            // The corners are relative to the box's own centre: d = 2, 4, 6 gives -1, -2, -3 to 1,
            // 2, 3. Position and rotation come from the coordinate system below, which shares the
            // component's number.
            line(out, e12(-d[0] / 2.0) + "," + e12(-d[1] / 2.0) + "," + e12(-d[2] / 2.0) + "," +
                          e12(d[0] / 2.0) + "," + e12(d[1] / 2.0) + "," + e12(d[2] / 2.0));
            line(out, "*COORDINATE_SYSTEM_FIXED");
            line(out, ffmt::I(i, 8) + "," + e12(p[0]) + "," + e12(p[1]) + "," + e12(p[2]));
            line(out, e12(e1[0]) + "," + e12(e1[1]) + "," + e12(e1[2]) + "," + e12(e2[0]) + "," +
                          e12(e2[1]) + "," + e12(e2[2]));
        }
    }
    line(out, "*END");
    return out;
}

void component_list_write(const std::vector<float>& centres, std::int32_t K, const double d[6],
                          std::int32_t type, std::int32_t id) {
    const std::string text = component_list_text(centres, K, d, type, id);
    const std::string name =
        output_file_path(OutputFile::OutputFolder) + "glist_" + id_text(id) + ".k";
    const std::string temporary = name + ".tmp";
    bool ok = false;
    {
        std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
        f << text;
        // Flushing before the test brings buffered write errors into the stream state; the
        // enclosing scope then closes the file before it is renamed.
        f.flush();
        ok = static_cast<bool>(f);
    }
    std::error_code error;
    if (ok) std::filesystem::rename(temporary, name, error);
    if (!ok || error) {
        // This overwrites the rename's error code, which is harmless as the failure branch is
        // already taken.
        std::filesystem::remove(temporary, error);
        component_util::component_stop("GENERATE_COMPONENT_DISTRIBUTION",
                                       "the component list " + name + " could not be written");
    }
}

} // namespace tervane
