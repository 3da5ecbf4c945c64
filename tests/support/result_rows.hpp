#pragma once
// The data rows of a text result file as numbers, comment lines left out.

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::vector<double>> result_rows(const std::string& text) {
    std::vector<std::vector<double>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::vector<double> row;
        for (std::string f; fields >> f;) {
            // A three-digit exponent takes the place of the E: "0.83163-111".
            const std::size_t sign = f.find_last_of("+-");
            if (sign != std::string::npos && sign > 0 && f.find('E') == std::string::npos)
                f.insert(sign, "E");
            row.push_back(std::stod(f));
        }
        out.push_back(row);
    }
    return out;
}
