// The blast-load export's defaults and its peak sampler: a sample once the interval has
// elapsed, the mean pressure over the time since the last one, only a larger one a new peak.
#include "particles/blast_export.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tervane;

TEST(BlastExportSettings, ZeroFieldsTakeTheirDefaults) {
    const struct {
        std::int32_t classes;
        double interval, t_end;
        std::int32_t want_classes;
        double want_interval;
    } cases[] = {
        {0, 0.0, 5.0e-4, 100, 5.0e-6},
        {7, 2.0e-6, 5.0e-4, 7, 2.0e-6},
        {0, 0.0, 0.0, 100, 0.0},
    };
    for (const auto& c : cases) {
        const BlastExportSettings s = blast_export_settings(1, c.classes, c.interval, 0.3, c.t_end);
        EXPECT_EQ(s.classes, c.want_classes);
        EXPECT_DOUBLE_EQ(s.interval, c.want_interval);
        EXPECT_EQ(s.format, 1);
        EXPECT_EQ(s.distance, 0.3);
    }
}

// Three faces: 0 and 1 watched (areas 2 and 1), 2 not watched.
struct Records {
    std::vector<double> rdata = std::vector<double>(100, 0.0);
    std::vector<std::int32_t> marks{1, 1, 0};
    std::vector<double> rface = std::vector<double>(30, 0.0);
    std::vector<double> area{2.0, 1.0, 1.0};
    double* r(int f) { return rface.data() + 10 * f; }
    void sample(double t) {
        blast_export_track_peak(rdata.data(), marks, rface.data(), area.data(), t);
    }
};

TEST(BlastExportTrackPeak, SamplesFollowTheIntervalAndKeepTheLargestRate) {
    Records s;
    s.rdata[0] = 1.0e-3;
    s.r(0)[1] = 4.0e-3; // impulse booked before the first sample
    s.r(2)[1] = 9.0;
    s.sample(0.5e-3); // the interval has not elapsed since 0: nothing changes
    EXPECT_EQ(s.rdata[1], 0.0);
    EXPECT_EQ(s.r(0)[0], 0.0);
    EXPECT_EQ(s.r(0)[3], 0.0);

    s.sample(2.0e-3); // a late sample averages over its whole elapsed time
    EXPECT_EQ(s.rdata[1], 2.0e-3);
    EXPECT_DOUBLE_EQ(s.r(0)[3], 4.0e-3 / (2.0 * 2.0e-3));
    EXPECT_EQ(s.r(0)[2], 2.0e-3);
    EXPECT_EQ(s.r(0)[0], 4.0e-3);
    // A face never hit keeps its record at 0; an unwatched face is not touched.
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(s.r(1)[w], 0.0);
    EXPECT_EQ(s.r(2)[0], 0.0);
    EXPECT_EQ(s.r(2)[3], 0.0);

    s.sample(2.5e-3); // closer than the interval to the last sample
    EXPECT_EQ(s.rdata[1], 2.0e-3);

    // The same rate again does not move the peak time; no impulse change is rate 0.
    s.r(0)[1] = 8.0e-3;
    s.sample(4.0e-3);
    EXPECT_DOUBLE_EQ(s.r(0)[3], 1.0);
    EXPECT_EQ(s.r(0)[2], 2.0e-3);
    s.sample(5.0e-3);
    EXPECT_EQ(s.r(0)[2], 2.0e-3);

    // A larger rate (of either sign of the change) replaces the peak and its time.
    s.r(0)[1] = -2.0e-3;
    s.sample(6.0e-3);
    EXPECT_DOUBLE_EQ(s.r(0)[3], 1.0e-2 / (2.0 * 1.0e-3));
    EXPECT_EQ(s.r(0)[2], 6.0e-3);
}

// A negative interval, or none with a termination time of 0, would divide by an elapsed time
// of 0 on a second call at the same time: that call takes no sample.
TEST(BlastExportTrackPeak, NoSampleWithoutElapsedTime) {
    for (const double interval : {-1.0e-3, 0.0}) {
        Records s;
        s.rdata[0] = interval;
        s.r(0)[1] = 1.0;
        s.sample(1.0e-3);
        ASSERT_DOUBLE_EQ(s.r(0)[3], 1.0 / (2.0 * 1.0e-3));
        s.r(0)[1] = 5.0;
        s.sample(1.0e-3);
        EXPECT_DOUBLE_EQ(s.r(0)[3], 1.0 / (2.0 * 1.0e-3)) << interval;
        EXPECT_EQ(s.r(0)[0], 1.0) << interval;
    }
}

} // namespace
