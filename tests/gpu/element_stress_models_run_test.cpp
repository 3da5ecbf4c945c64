// Whole runs of the forming, ceramic, soil, concrete and soft-solid models with the element
// phases on one host device against the CPU path: the small material decks, pulled, squeezed or
// sheared, run once on the CPU and once through the module.

#include "support/deck_run.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace tervane::testing;

namespace {

const std::string kDecks = TERVANE_TEST_DECKS;

struct ModelDeck {
    const char* name;
    const char* deck; // under tests/decks/materials
    bool onModule;    // the module's stress update takes the run
};

// The models and whether their stress update runs on the module. The elastic bar with a
// strain-dependent shear modulus reckons its elastic energy from the device strain; the foam's
// damping reads the element sizes the host renews after each cycle. The fluid with the
// logarithmic law, the Johnson-Cook cube and the Steinberg-Guinan metal with a Gruneisen
// equation of state take their equation of state, and its point energies, in the module; so
// do the explosives, whose chemical and internal energies the part sums read back from the
// module's history. The battery, cam clay, forming, Ulvmark and function-hyperelastic models keep
// the host update with the element phases on the module: their start states take the modules'
// rotations, as the CPU run's take the first cycle's, and the hyperelastic update reads the
// modules' F.
const ModelDeck kModelDecks[] = {
    {"ElasticStrainEnergy", "elastic_strain_bar.k", true},
    {"Granular", "granular.k", true},
    {"HjcConcrete", "hjc_hydrostatic.k", true},
    {"Creep", "creep.k", true},
    {"MooneyRivlin", "mooney_rivlin_volume.k", true},
    {"FormingR", "forming_r.k", true},
    {"ConcreteLegacy", "concrete_legacy_hydrostatic.k", true},
    {"Cable", "cable_volume.k", true},
    {"Fabric", "fabric_volume.k", true},
    {"Concrete2018", "concrete_2018_hydrostatic.k", true},
    {"HotFormingLegacy", "hot_forming_legacy.k", true},
    {"Mhjc", "mhjc_hydrostatic.k", true},
    {"Concrete", "concrete_cube.k", true},
    {"MmConcrete", "mm_concrete_cube.k", true},
    {"Yeoh", "yeoh_cube.k", true},
    {"FabricIsotropic", "fabric_isotropic_volume.k", true},
    {"ConcreteInternal", "concrete_internal_cube.k", true},
    {"JhCeramic", "jh_ceramic.k", true},
    {"GranularCap", "granular_cap.k", true},
    {"TissueDispersed", "tissue_volume.k", true},
    {"Ceramic", "ceramic.k", true},
    {"HoekBrown", "hoek_brown.k", true},
    {"Hybrix", "hybrix_volume.k", true},
    {"Glass", "glass.k", true},
    {"MmCeramic", "mm_ceramic.k", true},
    {"MmVelCeramic", "mm_vel_ceramic.k", true},
    {"HotForming", "hot_forming.k", true},
    {"CeramicIcoce", "ceramic_icoce.k", true},
    {"Orthotropic", "orthotropic_wrapped.k", true},
    {"OrthotropicFibreFailure", "orthotropic_fibre_failure.k", true},
    {"MultilayerOrthotropic", "multilayer_wrapped.k", true},
    {"Foam", "foam_volume.k", true},
    {"ViscoPlastic", "visco_plastic_volume.k", true},
    {"BergstromBoyceLegacy", "bergstrom_boyce_legacy_volume.k", true},
    {"ViscousFoam", "viscous_foam_volume.k", true},
    {"BergstromBoyce", "bb_volume.k", true},
    {"Trip", "trip.k", true},
    {"Fluid", "fluid.k", true},
    {"Battery", "battery.k", false},
    {"CamClay", "cam_clay.k", false},
    {"FluidEos", "fluid_eos.k", true},
    {"JcGruneisen", "jc_gruneisen.k", true},
    {"SteinbergGuinan", "sg.k", true},
    {"Forming", "forming.k", false},
    {"Ulvmark", "ulvmark.k", false},
    {"FunctionHyper", "function_hyper_stretch.k", false},
    {"LeeTarver", "lee_tarver.k", true},
    {"ExplosiveJwl", "explosive_jwl.k", true},
    // Lit by a detonation armed during the run: its lighting times reach the modules.
    {"DeferredDetonation", "../cfd/detonation_deferred.k", true},
    // The initiation explosive's pressure from a Gruneisen equation of state.
    {"InitiationGruneisen", "initiation_gruneisen.k", true},
};

// The decks' one-element boxes become 2×2×2 unless their loads name nodes.
std::string with_a_few_elements(std::string deck) {
    const std::string one = "*COMPONENT_BOX\n1, 1, 1, 1, 1\n";
    const std::size_t at = deck.find(one);
    if (at != std::string::npos && deck.find("*SET_NODE") == std::string::npos)
        deck.replace(at, one.size(), "*COMPONENT_BOX\n1, 1, 2, 2, 2\n");
    return deck;
}

// Every result file of the CPU run (logs and dt.out's wall clock apart) has the same bytes
// in the module's run; the run wrote energies and at least two states.
void expect_same_files(const DeckRun& cpu, const DeckRun& gpu) {
    std::size_t states = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cpu.dir.path() / "out")) {
        const std::string name = entry.path().filename().string();
        // The run's logs, its launcher record and the database index hold times and paths.
        if (name == "gpu.info" || name == "dt.out" || name.rfind("tervane.", 0) == 0) continue;
        EXPECT_TRUE(cpu.file(name) == gpu.file(name)) << name << " differs";
        if (entry.path().extension() == ".trv") ++states;
    }
    // No file of its own either (an element the CPU takes out unlisted is no eroded element).
    for (const auto& entry : std::filesystem::directory_iterator(gpu.dir.path() / "out")) {
        const std::string name = entry.path().filename().string();
        if (name == "gpu.info") continue;
        EXPECT_TRUE(std::filesystem::exists(cpu.dir.path() / "out" / name)) << name << " is extra";
    }
    EXPECT_GE(states, 2u);
    EXPECT_GT(data_lines(cpu.file("energy.out")).size(), 2u);
}

class ModelStressUpdateRun : public ::testing::TestWithParam<ModelDeck> {
  protected:
    ScopedEnv moduleElements{"TERVANE_CPU_ELEMENT_PHASES", std::nullopt};
    ScopedEnv deviceSearch{"TERVANE_CPU_CONTACT_SEARCH", std::nullopt};
};

} // namespace

// The module takes a model's stress update only where its whole run gives the CPU's files (on
// four threads the same energy bytes); the others keep the host update (no stress row in
// gpu.info) and, with the element phases on the module, give the CPU's files too.
TEST_P(ModelStressUpdateRun, GivesTheCpuResults) {
    const ModelDeck& c = GetParam();
    const std::string deck = with_a_few_elements(slurp(kDecks + "/materials/" + c.deck));
    ASSERT_FALSE(deck.empty()) << c.deck;
    // The nodal module sums the work of prescribed motions in single precision: such decks
    // keep the nodal update on the CPU, so that the energy balance compares to the last digit.
    const bool prescribed = deck.find("*BC_MOTION") != std::string::npos;
    const std::string request = deck.find("*GPU") != std::string::npos ? ""
                                : prescribed                           ? "*GPU\n0, 1\n"
                                                                       : "*GPU\n1, 1\n";
    DeckRun cpu, gpu, four;
    {
        // Some decks ask for their phases on a device themselves: the CPU run is forced.
        const ScopedEnv cpuElements("TERVANE_CPU_ELEMENT_PHASES", std::string("1"));
        const ScopedEnv cpuSearch("TERVANE_CPU_CONTACT_SEARCH", std::string("1"));
        run_deck_text(cpu, deck);
    }
    run_deck_text(gpu, request + "*SMP\n1\n" + deck);
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
    const std::string info = gpu.file("gpu.info");
    EXPECT_NE(info.find("-lhex strains"), std::string::npos) << info;
    EXPECT_EQ(info.find("-lhex stress") != std::string::npos, c.onModule) << info;
    expect_same_files(cpu, gpu);
    if (!c.onModule) return;
    run_deck_text(four, request + "*SMP\n4\n" + deck);
    ASSERT_EQ(four.res.exitCode, 0) << four.res.out << four.res.err;
    EXPECT_TRUE(gpu.file("energy.out") == four.file("energy.out"));
}

INSTANTIATE_TEST_SUITE_P(Models, ModelStressUpdateRun, ::testing::ValuesIn(kModelDecks),
                         [](const ::testing::TestParamInfo<ModelDeck>& info) {
                             return std::string(info.param.name);
                         });
