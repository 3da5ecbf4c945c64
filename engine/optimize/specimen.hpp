#pragma once
// The *SPECIMEN set-up: a part, a load curve measured on it and the start of a flow-stress
// law. The set-up finds a starting hardening slope from the curve, fills the specimen table
// (flow stress against strain, steps of 0.01) with a straight line, writes the header lines of
// "specimen_slope.out" and "specimen_voce.out" in the working folder and lists the part's
// solid elements. The expression function "specimen" reads the table (specimen_table_value).
//
//   ip_specimen_idata  i  1000: 1 id, 2 part index, 3..5 curve indices, 6 highest table entry
//                         read so far, 7 2, 8 entries filled (500), 9 number of elements
//   ip_specimen_rdata  r  1000: 1 sigma_y, 2 strain step, 3 sigma_y, 5 strain of the slope
//                         measurement, 6 curve value there, 9 and 10 the slope, 13 real 6 (10
//                         when 0), 14 as 6
//   ip_specimen_val    r  10000: entry i the flow stress at strain (i - 1) x 0.01
//   ip_specimen_element i 2 per element: element index, element type
//
// Command (keyword 155): ints id, part, curve, two further curves; reals sigma_y, slope,
// gauge length (0: no slope search), area, strain interval of the slope, rdata word 13.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kSpecimenKeyword = 155;
inline constexpr std::int32_t kSpecimenWords = 1000;
inline constexpr std::int32_t kSpecimenTableEntries = 10000;
inline constexpr std::int32_t kSpecimenFilledEntries = 500;
inline constexpr int kSpecimenSlopeUnit = 335;
inline constexpr int kSpecimenVoceUnit = 336;

// The whole set-up of one *SPECIMEN command: arrays, fit set-up and the element list. An unknown
// part or curve stops the run with message 1 or 10 under keyword 155.
void specimen_setup();

// The fit set-up from the command's fields into the specimen arrays (already sized).
void specimen_fit_output(const std::int32_t* ints, const double* reals);

// Pass 1 counts the specimen's solid elements into n, pass 2 also stores the pairs; both store
// n in idata word 9.
void specimen_elements(std::int32_t pass, std::int32_t& n);

// The table at strain x, linear between entries; raises idata word 6. Strains outside the table
// take its ends.
double specimen_table_value(double x);

// The table convention: strain of entry i, the step, and the entries around x with the
// fraction between them.
double specimen_table_strain(std::int32_t i);
double specimen_table_step();
void specimen_table_locate(double x, std::int32_t& i, std::int32_t& next, double& fraction);

// True once the specimen arrays exist.
bool specimen_present();

} // namespace tervane
