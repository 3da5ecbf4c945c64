#pragma once
// Fields of the part.out and energy.out lines, for the tests that read them.

#include <string>

namespace energytest {

// Column k (from 3) of a part.out line; the time and part id take 13 + 10 characters, and
// column 32 is the 10-character integer at the end.
inline std::string part_col(const std::string& line, int k) {
    if (k == 32) return line.substr(23 + 13 * 29, 10);
    return line.substr(23 + 13 * (k - 3), 13);
}

// Column k (from 2) of an energy.out line; 31 is the 15-character balance.
inline std::string energy_col(const std::string& line, int k) {
    return line.substr(13 + 13 * (k - 2), k == 31 ? 15 : 13);
}

} // namespace energytest
