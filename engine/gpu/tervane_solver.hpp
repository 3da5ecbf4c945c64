#pragma once
// The one object through which a run uses its GPUs: it chooses the devices and writes the
// device report, builds every device module on the host at set-up, sizes them all before
// anything is allocated, places them and splits the solid elements over the element devices,
// drives them per cycle, and at the end writes the timing report and releases everything.
//
// Devices are those of the GPU runtime layer; where the CUDA backend lists none, host devices
// stand in (host_stand_in_setup). Main thread only, except the per-device tasks of the pools.

#include "core/gpu_device_handler.hpp"
#include "core/gpu_errors.hpp"
#include "core/thread_pool.hpp"
#include "gpu/cfd_module.hpp"
#include "gpu/conjugate_gradient.hpp"
#include "gpu/contact_search_module.hpp"
#include "gpu/element_processing.hpp"
#include "gpu/gpu_records.hpp"
#include "gpu/particle_module.hpp"
#include "gpu/polygon_module.hpp"
#include "gpu/time_integration.hpp"
#include "gpu/vaa_module.hpp"
#include "platform/gpu_runtime.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace tervane::gpu {

inline constexpr int kPhaseRows = 7;
inline constexpr int kPhaseColumns = 10;
inline constexpr int kMemoryPairs = 100;

// Solid-family slots: the family codes in slot order.
inline constexpr std::array<std::uint32_t, 9> kFamilySlots = {1, 2, 7, 3, 4, 8, 5, 6, 9};
// The slot of a family code 1 to 9, -1 otherwise.
int family_slot(std::uint32_t family);

// Module kinds of the device choice.
inline constexpr int kKindContact = 2;
inline constexpr int kKindMassScaling = 3;
inline constexpr int kKindTimeIntegration = 4;
inline constexpr int kKindParticles = 5;
inline constexpr int kKindElements = 6;
inline constexpr int kKindAssessment = 7;
inline constexpr int kKindCfd = 8;

// The host devices that stand in for a run without a CUDA device: as many as the run asks
// for or names, each given an equal part of the machine's available memory.
platform::HostDeviceSetup host_stand_in_setup(std::int32_t requestedCount,
                                              const std::int32_t* phaseDevices,
                                              std::int32_t requestedDevice,
                                              std::uint64_t availableMb);
// MemAvailable of /proc/meminfo in MB (0 when it cannot be read).
std::uint64_t host_available_memory_mb();

// The requested-device list of a phase table: the element devices (row 1) first, each once,
// then the devices of rows 0, 2 to 6 not yet listed; elementCount counts row 1's distinct
// devices, so it never exceeds the list.
struct RequestedDevices {
    std::vector<std::int32_t> list;
    std::size_t elementCount = 0;
};
RequestedDevices requested_devices(const std::int32_t* phaseDevices);
// The ordering code of the device choice: devices with peers first (6) for two or four element
// devices, else the run's own.
int device_ordering_code(std::size_t elementDeviceCount, std::int32_t deviceOption);
// The memory caps of a pair list: up to 100 (device, MB) pairs, ending at a device of -1; a
// repeated device keeps the later cap.
std::unordered_map<std::int32_t, std::int32_t> memory_caps(const std::int32_t* pairs);

// The plan's arithmetic over plain figures.
std::int64_t general_memory_mb(std::int64_t nodalLength, std::size_t deviceCount,
                               std::int32_t moduleCount);
struct ShareDevice {
    std::int64_t freeMb = 0;
    std::int32_t kernelTimeout = 0;
};
// The element shares of figure E over the element devices, in device order; a device with no
// room keeps its place with a share of 0.
std::vector<float> element_shares(std::int64_t elementMb, const std::vector<ShareDevice>& devices);
// The batch multiplier of the assessment from the number of levels accepted out of those
// offered; 0 when none was accepted (the cap report).
std::int32_t assessment_multiplier(std::size_t accepted, std::size_t offered);
// " 0 (50%), 1 (50%)": the device list of a report row, with shares from two devices on.
std::string device_share_list(const std::vector<std::int32_t>& devices,
                              const std::vector<float>& shares);
// A report row: label, figure in 5 columns, " MB [device", the list and "]".
std::string memory_row(const char* label, std::int64_t mb, const std::string& deviceList);

class TervaneSolver {
  public:
    TervaneSolver(std::int32_t nodeCount, std::size_t requestedDeviceCount,
                  const std::int32_t* phaseDevices, std::int32_t requestedDevice,
                  std::int32_t deviceOption, const std::int32_t* devicePairs,
                  std::int32_t debugOptions, std::int32_t modelOption, std::int32_t outputSwitch,
                  std::string version, std::string outputFolder, std::string userMaterialLibrary,
                  std::int32_t* stopRequest);
    ~TervaneSolver();
    TervaneSolver(const TervaneSolver&) = delete;
    TervaneSolver& operator=(const TervaneSolver&) = delete;

    void printTimingInfo();
    void flushInfoLog();
    std::vector<ElementProcessingModule*> elementModules(std::uint32_t family) const;

    // Set-up: one module per kind (per family for the elements), on the host only. An element
    // record with the family's arrays sets up as its runtime record does; one without them
    // gives a module holding only the family's memory figure.
    void setupElementProcessing(std::uint32_t family, const ElementSetupParam* record);
    // The family's arrays as the solver core holds them: its set-up module, split over the
    // element devices when memory is allocated.
    void setupElementProcessing(std::uint32_t family, const ElementRuntimeRecord& record);

    // The element phases of one family: one task per element device, each with its run's
    // view of the record, waited for in device order; false when a module of the family has
    // no device form of the phase.
    bool runElementStrainsRotations(std::uint32_t family, const DefgradRuntimeParam& d);
    bool runElementForces(std::uint32_t family, const InternalForcesParam& f);
    // The stress update of every device's module of the family; then, device after device,
    // the modules' stress work added to partReals and their point energies copied to energies.
    // False when one cannot run it.
    bool runElementStressUpdate(std::uint32_t family, const StressParam& s, double* partReals,
                                float* energies);
    // Whether every element module runs its stress update on its device.
    bool elementStressRuns() const;
    // The nodal pressure smoothing of the hexahedra and pentahedra over every element device:
    // the integer nodal vectors cleared, the first pass family after family, with two or more
    // element devices the nodal sums gathered, summed in the fixed order and broadcast, the
    // second pass, and every device's nodal forces cleared for the force phase.
    void runElementPressureSmoothing(const SmoothPressureParam& p);
    // The values of element `element` (from 1) of the family; 0 or past the family reads
    // nothing.
    void getElementValue(std::uint32_t family, std::int32_t code, std::uint64_t element,
                         double* values);
    // One quantity of the whole family (host arrays from the family's first element): every
    // module moves its run, device after device, on the calling thread.
    void getElementData(std::uint32_t family, std::int32_t code, double* host);
    void getElementDataFloat(std::uint32_t family, std::int32_t code, float* host);
    void setElementData(std::uint32_t family, std::int32_t code, const double* host);
    void setElementDataFloat(std::uint32_t family, std::int32_t code, const float* host);

    // Nodal vectors between the host and the devices. E element devices take part in the
    // gathers and sums, all devices in use receive the broadcasts. Sums run in a fixed order:
    // ((d0 + d1) + d2) + ... on the host path; with peer access d0 + d1 on device 0 (two
    // devices) or (d0 + d1) + (d2 + d3), the pair sums on devices 0 and 2 (four).
    enum DataTypes : std::int32_t { kInt32Data = 0, kDoubleData = 2 };
    bool canAccessPeer();
    // Whether the exchange adds partial vectors on the devices (asks canAccessPeer once).
    bool peerMode();
    template <class T>
    void getNodeBasedData(T* host, const std::vector<T*>& deviceVectors,
                          const std::vector<T*>& staging, std::vector<TaskTicket>& tickets,
                          std::size_t n, platform::GpuStream* streamList, DataTypes type);
    template <class T>
    void reduceNodeData(T* host, const std::vector<T*>& staging, std::vector<TaskTicket>& tickets,
                        std::size_t n);
    template <class T>
    void setNodeBasedData(const std::vector<T*>& deviceVectors, const T* host,
                          std::vector<TaskTicket>& tickets, std::size_t n,
                          platform::GpuStream* streamList);
    // The host coordinates (3 per node), or the integer nodal vector, onto every device.
    void setNodeData(const double* host);
    void setNodeIntData(const std::int32_t* host);
    // Zeroes every device's nodal forces.
    void setInitForce();
    // Adds the modules' energy sums to energy and starts gathering the devices' forces into
    // forces; sumNodeForces completes the gather and sums them there.
    void getNodeForces(double* forces, double& energy);
    void sumNodeForces(double* forces);

    ConjugateGradientModule* setupConjugateGradient(const CgSetupParam* record);
    ParticlesModule* setupParticles(const ParticlesSetupParam* record);
    TimeIntegrationModule* setupTimeIntegration(const TimeIntegrationSetupParam* record);
    ContactModule* setupContact(const ContactSetupParam* record);
    PolygonModule* setupPolygons(const PolygonSetupParam* record);
    void setupVaa(const VaaSetupParam* record);
    CfdModule* setupCfd(const CfdSetupParam* record);

    // Device choice and the first report sections.
    void initDevices(std::int32_t requested, std::int32_t ordering);
    // Sizing, the shortage check, node buffers, placement, element split and the report.
    void allocateDeviceMemory();
    int chooseModuleDevice(std::int32_t kind, std::uint64_t needMb);
    void createNodeBuffers();
    void setDeviceMemory();
    void distributeElements(std::uint32_t family, const std::vector<float>& shares,
                            const ElementRuntimeRecord& record,
                            std::vector<ElementProcessingModule*>& modules);
    // A particle module set up after the memory plan (the particle domain hands itself over
    // at its first device cycle): placed on the particle device, allocated and given its
    // initial data; its figure joins the used memory. Nothing for a module already placed.
    void placeParticles();

    // Forwarding to one module; a module that was not set up makes each return at once.
    void solveConjugateGradient(CgSolveParam p);
    void setConjugateGradientData(float* values);
    // One particle step of the particle module (nothing without one).
    void runParticles(ParticlesRunParam p);
    void getParticleSurface(float* out);
    void releaseParticles();
    void setParticleSwitches(std::int32_t a, std::int32_t b);
    void setParticleData(std::int32_t array, std::int32_t size, float* values);
    void runAccelerations(AccelerationParam p);
    void setTimeIntegrationData(TimeIntegrationDataParam p);
    void runTimeIntegration(TimeIntegrationParam p, double* displacement = nullptr);
    void runContactSearch(ContactSearchParam p);
    void updatePolygons(PolygonUpdateParam p);
    // The polygon pre-pass on the contact (or particle) device, the contact pre-pass, and the
    // clearing of the two result arrays on the contact pool beside the cycle.
    void runContactPre(const ContactPreParam& p);
    // From the contact pass: joins the clearing and the contact module's downloads.
    void waitContact();
    // The host's nodal coordinates to the contact device, for runs whose nodal update stays on
    // the CPU.
    void uploadContactCoordinates(const double* coord);
    // Whether the device's nodal update has written the device coordinates yet; until then
    // they hold nothing and the contact device takes the host's.
    bool nodalUpdateStepped() const;
    // New polygon definitions and previous coordinates, to every polygon module.
    void setPolygonActiveList(const std::int32_t* active, const std::int32_t* nodes,
                              const std::int32_t* edges, const float* faceCoordinates);
    void setPolygonPreviousCoordinates(const double* coordinates);
    std::int32_t runVaa(VaaRunParam p);
    void getVaaModelData(float* reals, std::int32_t* a, std::int32_t* b, std::int32_t* c,
                         std::int32_t* d, std::int32_t* e, std::int32_t option);
    void runCfd(CfdRunParam p);
    void runCfdSphCoupling(CfdSphCouplingParam p);
    void getCfdCellData(float* cells);
    void setCfdCellData(float* cells);
    void getCfdCouplingData(CfdCouplingDataParam p);
    void setCfdCouplingData(CfdCouplingDataParam p);
    std::int32_t getUsedMemory() const { return static_cast<std::int32_t>(usedMemoryMb); }

    // Waits for every ticket in order, then raises the first failure again.
    static void waitAll(std::vector<TaskTicket>& tickets);
    static void waitAll(TaskTicket* tickets, std::size_t count);
    // body(i) for i = 0 .. count - 1, one task each on the device pool, queued in ascending
    // order and waited for in that order; a single one runs on the calling thread (host device
    // launches then use the *SMP threads). The first failure is raised after all have ended.
    template <class Body> void onDevices(std::size_t count, Body&& body) {
        using B = std::remove_reference_t<Body>;
        runDeviceJobs(
            count, [](void* b, std::size_t i) { (*static_cast<B*>(b))(i); },
            const_cast<void*>(static_cast<const void*>(&body)));
    }

    // Fields, in the order of the object's description.
    std::int64_t availableDevices = 0;
    std::size_t deviceCount = 0;
    std::size_t elementDeviceCount = 0;
    std::int64_t usedMemoryMb = 0;
    std::int32_t moduleCount = 0;
    std::int32_t nodalLength = 0;
    std::int32_t nodeCount = 0;
    std::uint64_t contextMemoryMb = 0;
    std::int32_t phaseCount = 0;
    std::int32_t requestedDevice = -1;
    std::int32_t deviceOption = 0;
    std::int32_t* phaseDevices = nullptr; // 7 rows of 10
    std::int32_t* stopRequest = nullptr;
    std::int32_t debugOptions = 0;
    std::int32_t modelOption = 0;
    bool writeReports = false;
    bool peerAccess = false;
    bool peerAccessChecked = false;
    std::string version;
    std::string outputFolder;
    std::string infoFilePath;
    std::string userMaterialLibrary;
    std::vector<double*> hostNodeVectors;
    std::vector<std::int32_t*> hostNodeIntVectors;
    std::vector<GpuDeviceInfo> deviceInfos;
    std::vector<double*> deviceNodeVectors;
    std::vector<double*> deviceNodeForces;
    std::vector<std::int32_t*> deviceNodeInts;
    std::vector<std::int32_t*> deviceNodeIntResults;
    std::array<std::vector<ElementProcessingModule*>, 9> elementModuleLists;
    std::vector<PolygonModule*> polygonModules;
    std::array<ElementProcessingModule*, 9> familyModules{};
    ConjugateGradientModule* conjugateGradientModule = nullptr;
    ParticlesModule* particlesModule = nullptr;
    TimeIntegrationModule* timeIntegrationModule = nullptr;
    ContactModule* contactModule = nullptr;
    PolygonModule* polygonModule = nullptr;
    VaaModule* vaaModule = nullptr;
    CfdModule* cfdModule = nullptr;
    std::int32_t conjugateGradientDevice = -1;
    std::int32_t particlesDevice = -1;
    std::int32_t timeIntegrationDevice = -1;
    std::int32_t contactDevice = -1;
    std::int32_t vaaDevice = -1;
    std::int32_t cfdDevice = -1;
    std::vector<std::int32_t> devices;
    std::vector<std::int32_t> polygonDevices;
    TaskTicket contactFuture;
    std::vector<TaskTicket> pendingTasks;
    std::unique_ptr<ThreadPool> devicePool;
    std::unique_ptr<ThreadPool> contactPool;
    std::unique_ptr<GpuTimer> getSetTimer;
    std::unique_ptr<GpuTimer> forcesTimer;
    std::unordered_map<std::int32_t, std::int32_t> memoryCaps;
    std::ostringstream infoLog;
    platform::GpuStream* streams = nullptr;

    // Taken by the element phases and the element-data methods: the contact pass may ask for
    // element data from its own thread while the main thread runs a phase.
    std::mutex elementLock;
    bool coordinatesPinned = false, nodeIntsPinned = false, forcesPinned = false;
    // Nodal trace sums and counts carried between the smoothing's cycles when it distributes
    // only every few cycles (the passes borrow the nodal vectors, which the forces reuse).
    std::vector<double> smoothCarry;
    std::vector<std::int32_t> smoothCarryCounts;

  private:
    struct DeviceJob {
        void (*run)(void* body, std::size_t index) = nullptr;
        void* body = nullptr;
        std::size_t index = 0;
    };
    // The context of an exchange task; lives from its gather to the sum that joins it.
    struct ExchangeJob {
        TervaneSolver* solver = nullptr;
        std::size_t slot = 0;
        void* source = nullptr;
        void* target = nullptr;
        void* destination = nullptr;
        std::size_t bytes = 0;
        std::size_t count = 0;
        DataTypes type = kDoubleData;
    };
    void runDeviceJobs(std::size_t count, void (*run)(void*, std::size_t), void* body);
    static void runDeviceJob(void* context);
    const std::vector<ElementProcessingModule*>& familyList(std::uint32_t family) const;
    std::vector<DeviceJob> deviceJobs;
    std::vector<TaskTicket> deviceTickets;
    std::vector<ExchangeJob> gatherJobs, scatterJobs;
    // What the contact pool's clearing task works on; lives until waitContact joins it.
    struct ContactClear {
        const ContactModule* module = nullptr;
        float* force = nullptr;
        float* distance = nullptr;
    } contactClear;
    void appendLog(); // infoLog to the information file, then emptied
    PolygonModule* placePolygonModule(int position);
    std::int64_t elementFigure() const;
};

// Creates the run's solver object and hands it to gpu_solver_adopt with its destroy routine.
TervaneSolver* gpu_solver_make(std::int32_t nodeCount, std::size_t requestedDeviceCount,
                               const std::int32_t* phaseDevices, std::int32_t requestedDevice,
                               std::int32_t deviceOption, const std::int32_t* devicePairs,
                               std::int32_t debugOptions, std::int32_t modelOption,
                               std::int32_t outputSwitch, std::string version,
                               std::string outputFolder, std::string userMaterialLibrary,
                               std::int32_t* stopRequest);

} // namespace tervane::gpu
