/*
 * Turns the grid counts and geometry of an assessment into the constant block its kernels read,
 * and formats the text that echoes the model and reports progress. fillConstantRecord derives the
 * length of the shot lines and their step from the box and the target, so that samplePoint can
 * place a sample from the block alone. The echo rows share a label column of 30 characters;
 * vaaEchoLines builds the whole block from the row functions and vaaWriteEcho sends the finished
 * lines out. Nothing here keeps state between calls.
 */
#include "gpu/vaa_constant_record.hpp"

#include "core/unit_labels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tervane::gpu::vaa {

// Fields not set here stay zero, among them row0, rows and faceProperties. The frame loop later
// overwrites the three axes per frame and the row fields per slice.
dp_params fillConstantRecord(const VaaGridCounts& counts, const VaaGridGeometry& geometry) {
    const auto& c = counts.w;
    const auto& g = geometry.w;
    dp_params p{};
    for (int a = 0; a < 3; ++a) {
        p.boxMin[a] = g[static_cast<std::size_t>(8 + a)];
        p.boxMax[a] = g[static_cast<std::size_t>(11 + a)];
        p.centre[a] =
            static_cast<float>((static_cast<double>(g[static_cast<std::size_t>(14 + a)]) +
                                static_cast<double>(g[static_cast<std::size_t>(17 + a)])) /
                               2.0);
        const float extent = p.boxMax[a] - p.boxMin[a];
        p.cell[a] =
            static_cast<float>(static_cast<double>(extent) / c[static_cast<std::size_t>(5 + a)]);
        p.n[a] = static_cast<std::uint32_t>(c[static_cast<std::size_t>(5 + a)]);
    }
    p.direction[0] = 1.0F;
    p.axisU[1] = 1.0F;
    p.axisV[2] = 1.0F;
    p.lines = static_cast<std::uint32_t>(c[2]);
    // The counts number curves from 1 with 0 for none; the block numbers them from 0, so none
    // becomes -1.
    for (int k = 0; k < 4; ++k)
        p.curve[k] = c[static_cast<std::size_t>(20 + k)] - 1;

    double diagonal = 0.0, target = 0.0;
    float offset = 0.0F;
    for (int a = 0; a < 3; ++a) {
        const double d = static_cast<double>(p.boxMax[a] - p.boxMin[a]);
        diagonal += d * d;
        const double e = static_cast<double>(g[static_cast<std::size_t>(17 + a)]) -
                         static_cast<double>(g[static_cast<std::size_t>(14 + a)]);
        target += e * e;
        const float middle = (p.boxMin[a] + p.boxMax[a]) / 2.0F;
        const float shift = p.centre[a] - middle;
        offset += shift * shift;
    }
    // Half the box diagonal plus the distance from the box middle to the target centre: by the
    // triangle inequality the box then lies within R of the target centre, and lines of length 2R
    // span it from any direction. A 3 x 4 x 12 box with the target in its middle gives 13 / 2 =
    // 6.5.
    const double radius = 0.5 * std::sqrt(diagonal) + static_cast<double>(std::sqrt(offset));
    const double s = 0.25 * static_cast<double>(g[20] * g[21]);
    // One more than the whole steps that fit, so the step set below comes out shorter than s: 2R =
    // 13 with s = 2 gives 7 samples 13 / 7 = 1.857 apart. Sample 0 lies at the shooter's end, the
    // last one a step short of the far end.
    p.steps = static_cast<std::uint32_t>(std::floor(2.0 * radius / s) + 1.0);
    p.radius = static_cast<float>(radius);
    // Half the target's diagonal, so the square of lines covers the target however the frame is
    // turned.
    p.halfWidth = static_cast<float>(0.5 * std::sqrt(target));
    p.step = static_cast<float>(2.0 * radius / p.steps);
    p.capacity = g[21];
    p.edgeSwitch = g[26];
    p.tieBreak = static_cast<std::uint32_t>(c[15]);
    return p;
}

} // namespace tervane::gpu::vaa

namespace tervane::gpu {

namespace {

std::string padded(std::string_view label, bool negative) {
    std::string s(label.substr(0, 30));
    s.resize(30, ' ');
    // The minus sign takes the label's last column, which keeps the first digit in column 31 for
    // either sign.
    if (negative) s.pop_back();
    return s;
}

std::string scientific(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.4E", v);
    return text;
}

} // namespace

std::string vaaEchoIntegerRow(std::string_view label, std::int64_t value) {
    return padded(label, value < 0) + std::to_string(value);
}

std::string vaaEchoRealRow(std::string_view label, double value) {
    const double m = std::fabs(value);
    std::string text;
    // Plain notation serves zero and magnitudes strictly between 1e-5 and 10000; the rest, NaN
    // included, takes the scientific form.
    if ((m > 1.0e-5 && m < 10000.0) || value == 0.0) {
        // Larger values get fewer decimals: 1234.5 gives 6 - 3.09, cut to 2, and 0.5 gives 6. Zero
        // is measured as 1e-5, which keeps the logarithm finite, and is then held at 8.
        int digits = static_cast<int>(6.0 - std::log10(std::max(m, 1.0e-5)));
        if (digits < 2) digits = 1;
        if (digits > 8) digits = 8;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
        text = buffer;
        // Trailing zeros go, but one digit stays after the point: 1234.50 becomes 1234.5 and
        // 5.00000 becomes 5.0.
        while (text.size() > 2 && text.back() == '0' && text[text.size() - 2] != '.')
            text.pop_back();
    } else {
        text = scientific(value);
    }
    return padded(label, value < 0.0) + text;
}

std::string vaaEchoVectorRow(std::string_view label, const double* value) {
    std::string text;
    for (int k = 0; k < 3; ++k) {
        char cell[48];
        std::snprintf(cell, sizeof cell, "%12s", scientific(value[k]).c_str());
        text += cell;
    }
    // Dropping the first cell's leading blanks starts the row in column 31, or with the minus sign
    // there, since the label is not shortened here. The second and third values keep their cells
    // of 12.
    const std::size_t first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return padded(label, false) + text;
}

std::string vaaEntityTypeName(std::int32_t type) {
    switch (type) {
    case -11:
        return "Path";
    case -9:
        return "SPH";
    case -7:
        return "Discrete particle";
    case 0:
        return "Node";
    case 1:
        return "Node set";
    case 2:
        return "Material";
    case 3:
        return "Face set";
    case 4:
        return "Element";
    case 5:
        return "Element set";
    case 6:
        return "Part";
    case 7:
        return "Part set";
    case 8:
        return "Geometry set";
    case 9:
        return "Geometry";
    case 100:
        return "ALL";
    default:
        return "";
    }
}

std::vector<std::string> vaaEchoLines(const std::int32_t* ci, const double* cr, const char* title,
                                      const VaaGridCounts& counts,
                                      const VaaGridGeometry& geometry) {
    const auto& c = counts.w;
    const auto& g = geometry.w;
    const auto entity = [](std::int32_t id) { return id == -100 ? 0 : id; };
    std::string name = "-no title-";
    if (title) {
        // Takes exactly 160 characters without looking for a terminator, so the buffer must be
        // that long. A title of blanks alone keeps the default name.
        std::string t(title, 160);
        const std::size_t a = t.find_first_not_of(' ');
        if (a != std::string::npos) name = t.substr(a, t.find_last_not_of(' ') - a + 1);
    }
    const double a = 3.5 * static_cast<double>(g[27]);
    // The echoed step cuts the length a into k + 1 equal parts, which keeps it below 0.25 g[20]
    // cr[0]: a = 35 with a limit of 2 gives k = 17 and a step of 35 / 18 = 1.94. It is worked out
    // apart from the step of the constant block.
    const std::int64_t k =
        static_cast<std::int64_t>(a / (0.25 * static_cast<double>(g[20]) * cr[0]));
    const double extent[3] = {static_cast<double>(g[11]) - g[8], static_cast<double>(g[12]) - g[9],
                              static_cast<double>(g[13]) - g[10]};
    const double cell[3] = {extent[0] / c[5], extent[1] / c[6], extent[2] / c[7]};
    return {
        "[ VULNERABLE AREA ASSESSMENT ]",
        "",
        vaaEchoIntegerRow("  COMMAND ID", ci[0]),
        padded("  TITLE", false) + name,
        vaaEchoIntegerRow("  Geoemtry ID", ci[1]),
        padded("  Armour type", false) + vaaEntityTypeName(ci[2]),
        vaaEchoIntegerRow("  Armour entity ID", entity(ci[3])),
        padded("  Protected volume type", false) + vaaEntityTypeName(ci[4]),
        vaaEchoIntegerRow("  Protected volume entity ID", entity(ci[5])),
        vaaEchoIntegerRow("  Material table ID", ci[6]),
        vaaEchoRealRow("  Reference material capacity", cr[0]),
        vaaEchoRealRow("  Trajectory grid size", g[7]),
        vaaEchoRealRow("  Trajectory step size", a / static_cast<double>(k + 1)),
        vaaEchoRealRow("  Horizontal start angle", g[22]),
        vaaEchoRealRow("  Horizontal end angle", g[23]),
        vaaEchoIntegerRow("  Horizontal frames", c[0]),
        vaaEchoRealRow("  Vertical start angle", g[24]),
        vaaEchoRealRow("  Vertical end angle", g[25]),
        vaaEchoIntegerRow("  Vertical frames", c[1]),
        vaaEchoIntegerRow("  Face property table ID", ci[9]),
        vaaEchoIntegerRow("  Angle dependency curve ID", ci[10]),
        vaaEchoRealRow("  Reference density", cr[9]),
        vaaEchoVectorRow("  Global domain size", extent),
        vaaEchoVectorRow("  Cell size", cell),
        vaaEchoIntegerRow("  Number of cells", std::int64_t{c[5]} * c[6] * c[7]),
        vaaEchoIntegerRow("  Number of trajectories", std::int64_t{c[14]} * c[2] * c[2]),
        "",
    };
}

void vaaWriteEcho(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const std::string text = line + "\n";
        echo_text_(text.c_str(), static_cast<std::int32_t>(text.size()));
    }
}

std::string vaaFrameProgressLine(std::int32_t frame, std::int32_t frames, float milliseconds) {
    char time[48];
    if (milliseconds > 1000.0F)
        std::snprintf(time, sizeof time, "%.2f s", static_cast<double>(milliseconds) / 1000.0);
    else
        std::snprintf(time, sizeof time, "%.0f ms", static_cast<double>(milliseconds));
    const float share = static_cast<float>(frame) * 100.0F / static_cast<float>(frames);
    // The percentage is cut and the bar is a third of it, rounded: frame 1 of 2 gives 50 and 17
    // signs, and 100 fills all 33.
    const std::int32_t pct = static_cast<std::int32_t>(share);
    const std::int32_t bar =
        static_cast<std::int32_t>(std::floor(static_cast<float>(pct) * 0.33333334F + 0.5F));
    std::string bars(33, ' ');
    std::fill_n(bars.begin(), std::clamp(bar, 0, 33), '=');
    char line[160];
    std::snprintf(line, sizeof line, " %3d%% |%s| Frame %3d (%s)\r", pct, bars.c_str(), frame,
                  time);
    return line;
}

} // namespace tervane::gpu
