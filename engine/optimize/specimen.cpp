// The *SPECIMEN set-up, its table and the "specimen" look-up.

#include "optimize/specimen.hpp"

#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "optimize/ga_calibration.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tervane {

namespace {

// specimen_table_locate multiplies by a literal 100.0, the inverse of this step, so the two must
// change together.
constexpr double kStep = 0.01;

std::int32_t& idata(std::int64_t w) {
    return at(ip_specimen_idata, w);
}
double& rdata(std::int64_t w) {
    return at(ip_specimen_rdata, w);
}
double& entry(std::int64_t i) {
    return at(ip_specimen_val, i);
}

// Only ever grows an array. The last argument of db_resize is the growth, not the new size: with
// room for 400 and n = 1000 it is 600.
template <Pool P> void size_to(NamedArray<P> a, std::int64_t n) {
    if (room(a) < n) db_resize(a, 0, n - room(a));
}

// The two fit files lie in the working folder; their headers are all the set-up writes.
void fit_file(int unit, const char* name, std::initializer_list<const char*> labels) {
    // A fit the user asked for is never dropped without a word.
    if (!io::unit_open(unit, name, io::OpenMode::Replace))
        ga_error_stop(std::string("Error: cannot open ") + name);
    for (const char* l : labels)
        io::unit_write(unit, l);
    io::unit_flush(unit);
}

// An unknown part or curve is reported at its field of the command's second line.
constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidCurve = 10;

// Unlike curve_of, this makes no exception for an id of 0: the part is a required field.
std::int32_t part_of(std::int32_t id) {
    const std::int32_t p = part_u2i(id, 0);
    if (p == 0) msg_error_entity(kSpecimenKeyword, 1, 2, 1, kMsgInvalidPart, 1, id, 0, 0);
    return p;
}

// An id of 0 means that no curve is given; it passes without a message as index 0, which curve_at
// reads as a curve of constant 0.
std::int32_t curve_of(std::int32_t id, std::int32_t field) {
    if (id == 0) return 0;
    const std::int32_t c = curve_index(id, 0);
    if (c == 0) msg_error_entity(kSpecimenKeyword, 1, 2, field, kMsgInvalidCurve, 1, id, 0, 0);
    return c;
}

double curve_at(std::int32_t c, double x) {
    return c == 0 ? 0.0 : curve_value(c, x);
}

} // namespace

// Entries count from 1, so entry 51 lies at strain 0.5. The detour through float loses nothing, as
// whole numbers of this size are exact in it.
double specimen_table_strain(std::int32_t i) {
    return static_cast<double>(static_cast<float>(i - 1)) * kStep;
}

double specimen_table_step() {
    return kStep;
}

// Gives next = i + 1 with both inside the table in every branch. For x = 0.125, steps is 12, so i
// = 13 (strain 0.12), next = 14 and the fraction is 0.5.
void specimen_table_locate(double x, std::int32_t& i, std::int32_t& next, double& fraction) {
    // Strains below 0 or past the last pair of entries would read outside the table: they
    // take its first or last entry.
    if (!(x > 0.0)) {
        // The negated test also brings a NaN strain here, which x <= 0.0 would let through to the
        // integer cast.
        i = 1;
        next = 2;
        fraction = 0.0;
        return;
    }
    const double steps = std::trunc(100.0 * x);
    // Compared while still a double, so that a huge strain cannot overflow the cast below. The end
    // is reached at strain 99.99, where fraction 1 selects the last entry.
    if (steps >= kSpecimenTableEntries - 1) {
        i = kSpecimenTableEntries - 1;
        next = kSpecimenTableEntries;
        fraction = 1.0;
        return;
    }
    const auto d = static_cast<std::int32_t>(steps);
    i = d + 1;
    next = d + 2;
    // Rounding may put x one entry low: 100.0 * 0.29 falls just under 29, so i is 29 instead of
    // 30. The fraction is then close to 1 and the interpolated value hardly changes.
    fraction = 100.0 * (x - kStep * static_cast<double>(static_cast<float>(d)));
}

// Reading is not free of side effects: each call may raise the shared word 6.
double specimen_table_value(double x) {
    std::int32_t i = 0, next = 0;
    double r = 0.0;
    specimen_table_locate(x, i, next, r);
    std::int32_t& used = idata(6);
    // Entry next counts as used only when it has a share in the result: strain 0.125 raises the
    // mark to 14, strain 0 leaves it at 1.
    used = std::max(used, i + (r != 0.0 ? 1 : 0));
    return entry(i) + (entry(next) - entry(i)) * r;
}

// Judged by size alone; 9 is the highest idata word in use.
bool specimen_present() {
    return room(ip_specimen_val) >= kSpecimenTableEntries && room(ip_specimen_idata) >= 9;
}

// Both arrays are read from index 1, up to ints[5] and reals[6]. The arrays behind idata, rdata
// and entry must be sized before the call.
void specimen_fit_output(const std::int32_t* ints, const double* reals) {
    fit_file(kSpecimenSlopeUnit, "specimen_slope.out", {"#.time", "#!slope"});
    fit_file(kSpecimenVoceUnit, "specimen_voce.out",
             {"#.time", "#!sigy", "#!Q1", "#!Q2", "#!C1", "#!C2", "#!H"});

    const std::int32_t part = part_of(ints[2]);
    const std::int32_t curve = curve_of(ints[3], 2);
    const std::int32_t curve4 = curve_of(ints[4], 3);
    const std::int32_t curve5 = curve_of(ints[5], 4);
    const double sigy = reals[1], slope_given = reals[2], gauge = reals[3], area = reals[4];

    // The given slope stays in force unless the search below finds a crossing.
    double slope = slope_given, e1 = 0.0, f1 = 0.0;
    if (gauge != 0.0) {
        bool found = false;
        double f = 0.0;
        // Scans strains 0 to 0.99 for the first point where the stress (1 + e) * f / area exceeds
        // sigy. The curve is read at the elongation e * gauge: with a gauge length of 50, strain
        // 0.02 reads it at 1.0.
        for (int i = 0; i <= 99 && !found; ++i) {
            const double e = kStep * static_cast<double>(static_cast<float>(i));
            f = curve_at(curve, e * gauge);
            if ((1.0 + e) * f / area > sigy) {
                // The slope is a secant over the second half of the interval: with a crossing at
                // 0.05 and an interval of 0.02, d is 0.01 and the points are 0.06 and 0.07.
                const double d = reals[5] / 2.0;
                e1 = e + d;
                const double e2 = e1 + d;
                f1 = curve_at(curve, e1 * gauge);
                const double f2 = curve_at(curve, e2 * gauge);
                slope = ((1.0 + e2) * f2 - (1.0 + e1) * f1) / (d * area);
                found = true;
            }
        }
        // No crossing: f still holds the curve value of the last round, at strain 0.99, so e1 is
        // set to match it.
        if (!found) {
            e1 = 0.99;
            f1 = f;
        }
    } else if (curve != 0) {
        // Without a gauge length there is no strain to measure at; e1 stays 0 and the curve's
        // maximum stands in for f1.
        f1 = curve_y_max(curve);
    }

    idata(1) = ints[1];
    idata(2) = part;
    idata(3) = curve;
    idata(4) = curve4;
    idata(5) = curve5;
    // Starts the mark of the highest entry read, which specimen_table_value only raises.
    idata(6) = 1;
    idata(7) = 2;
    idata(8) = kSpecimenFilledEntries;
    rdata(1) = sigy;
    rdata(2) = kStep;
    rdata(3) = sigy;
    rdata(5) = e1;
    rdata(6) = f1;
    rdata(9) = slope;
    rdata(10) = slope;
    rdata(13) = reals[6] == 0.0 ? 10.0 : reals[6];
    rdata(14) = f1;
    // A straight line from sigy: with sigy = 300 and slope = 1000, entry 1 is 300, entry 2 is 310
    // and entry 500 is 5290.
    for (std::int32_t k = 0; k < kSpecimenFilledEntries; ++k)
        entry(k + 1) = sigy + k * (kStep * slope);
}

// Reads the part index from idata word 2, so specimen_fit_output has to run first. Pass 2 needs
// the element array sized with the n of pass 1.
void specimen_elements(std::int32_t pass, std::int32_t& n) {
    n = 0;
    const std::int32_t part = idata(2);
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            // Part index 0 matches nothing; otherwise elements that carry part 0 themselves would
            // be listed.
            if (part == 0 || element_part(e, t) != part) continue;
            ++n;
            if (pass == 2) {
                // n is already raised, so the third element found takes words 5 and 6.
                at(ip_specimen_element, 2 * std::int64_t{n} - 1) = e;
                at(ip_specimen_element, 2 * std::int64_t{n}) = t;
            }
        }
    idata(9) = n;
}

void specimen_setup() {
    // With no such command, or more than one, nothing is sized or filled here.
    if (cmd::count(kSpecimenKeyword) != 1) return;
    size_to(ip_specimen_idata, kSpecimenWords);
    size_to(ip_specimen_rdata, kSpecimenWords);
    size_to(ip_specimen_val, kSpecimenTableEntries);
    // The command's fields counted from 1, as the fit reads them; fields not given are 0.
    std::int32_t ints[6] = {};
    double reals[7] = {};
    for (std::int64_t j = 1; j <= 5 && j <= cmd::int_length(kSpecimenKeyword); ++j)
        ints[j] = cmd::int_word(kSpecimenKeyword, j);
    for (std::int64_t j = 1; j <= 6 && j <= cmd::real_length(kSpecimenKeyword); ++j) {
        const double v = cmd::real_word(kSpecimenKeyword, j);
        // Turned into 0 so that the tests for 0 in the fit, on the gauge length and on real 6,
        // treat the field as not given.
        reals[j] = v == -1.0e20 ? 0.0 : v;
    }
    // Stores the part index that both element passes below compare with.
    specimen_fit_output(ints, reals);
    std::int32_t n = 0;
    specimen_elements(1, n);
    size_to(ip_specimen_element, 2 * std::int64_t{n});
    specimen_elements(2, n);
}

} // namespace tervane
