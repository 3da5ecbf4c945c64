// The particle-domain writer over one SPH sub-domain of 10^6 particles with every quantity
// switched on, written to a discarding stream: time per particle, to set against
// BM_ElementWriteData's time per integration point (bench_element_results).
#include "output/particle_domain_writer.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace {

using namespace trv_output;

// Accepts every byte and keeps none, so the timing holds the writer's formatting but no disk work.
// No put area is set up, so single characters go through overflow and blocks through xsputn.
// Positions are not tracked: tellp on this stream gives -1.
class NullBuffer : public std::streambuf {
  protected:
    // Returning the full count reports success; a smaller one would make the stream set its bad
    // bit.
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int overflow(int c) override { return c; }
};

constexpr std::int32_t kParticles = 1000000;

// Owns the arrays and a view of raw pointers into them, so it must not be copied and its vectors
// must not be resized after construction. Each particle takes 49 floats and one flag, 200 bytes,
// so the model holds about 200 MB.
struct SphModel {
    SphModel()
        : removed(kParticles, 0), coord(8 * std::size_t{kParticles}),
          initial(3 * std::size_t{kParticles}), vout(4 * std::size_t{kParticles}),
          scalars(std::size_t{kParticles}), hist(23 * std::size_t{kParticles}),
          stress(6 * std::size_t{kParticles}), surface(4 * std::size_t{kParticles}) {
        for (std::size_t i = 0; i < coord.size(); ++i)
            coord[i] = float(std::sin(0.001 * double(i)));
        for (std::size_t i = 0; i < initial.size(); ++i)
            initial[i] = float(std::cos(0.002 * double(i)));
        for (std::size_t i = 0; i < vout.size(); ++i)
            vout[i] = float(i % 97);
        // Runs through -6 to 6. With 23 values per particle the pattern shifts from one to the
        // next: particle 0 starts at -6, particle 1 at 23 % 13 - 6 = 4.
        for (std::size_t i = 0; i < hist.size(); ++i)
            hist[i] = float(i % 13) - 6.0f;
        for (std::size_t i = 0; i < stress.size(); ++i)
            stress[i] = float(i % 7) - 3.0f;
        for (std::size_t i = 0; i < surface.size(); ++i)
            surface[i] = float(i % 5) * 0.3f;
        for (std::size_t i = 0; i < scalars.size(); ++i)
            scalars[i] = float(i % 11);
        // Flags 58,824 of the 10^6 particles, so the writer meets both states of the flag.
        for (std::size_t i = 0; i < removed.size(); i += 17)
            removed[i] = 1;
        view.particleCount = kParticles;
        view.subdomainCount = 1;
        view.subdomains = records;
        view.removed = removed.data();
        view.coordinateStride = 8;
        view.initialStride = 3;
        view.coordinates = coord.data();
        view.initialCoordinates = initial.data();
        view.velocities = vout.data();
        // Three quantities read the same array, one value per particle.
        view.surfacePressure = view.burnFraction = view.temperature = scalars.data();
        view.sphHistory = hist.data();
        view.sphStress = stress.data();
        view.surfaceDetection = surface.data();
        for (AttributeSetting s :
             {AttributeSetting::SphScalarStrainRate, AttributeSetting::SphScalarMerge,
              AttributeSetting::SphScalarCrack, AttributeSetting::SphScalarYieldStress,
              AttributeSetting::SphScalarLodeAngle, AttributeSetting::SphScalarTriaxiality})
            settings[s] = AttributeState::Enabled;
    }
    std::int32_t records[10] = {1, 4001, kParticles, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::int32_t> removed;
    std::vector<float> coord, initial, vout, scalars, hist, stress, surface;
    PdomainView view;
    OutputAttributeSettings settings;
    OutputAttributeTable attributes;
};

void BM_ParticleWriteData(benchmark::State& state) {
    // Static, because the benchmark function is entered again while the iteration count is being
    // chosen; the arrays are filled once, outside the timed loop.
    static SphModel m;
    NullBuffer sink;
    std::ostream os(&sink);
    ParticleDomainWriter writer(kFormatVersion, 0, m.settings, m.attributes);
    RangeTable ranges(1);
    for (auto _ : state) {
        // Each iteration starts from an empty entry for the one sub-domain.
        ranges[0].clear();
        writer.writeData(os, 1, ranges, m.view);
        benchmark::DoNotOptimize(ranges.data());
    }
    // The inverted rate is seconds per particle: 50 ms per iteration gives 50 ns.
    state.counters["particle"] =
        benchmark::Counter(double(kParticles), benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParticleWriteData)->Unit(benchmark::kMillisecond);

} // namespace
