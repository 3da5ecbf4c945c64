#pragma once
// The CUDA launch layer (engine/gpu/cuda/*.cu), built where nvcc is found: grid shapes, the
// kernels of the shared item bodies, and the thrust and cub calls. The host-side wrappers call
// these only while the CUDA backend is in use; they check launches themselves.

#include "core/gpu_scratch.hpp"
#include "gpu/device_code.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>

namespace tervane::gpu {
struct DeviceLists;
struct KinematicsArrays;
struct ForceArrays;
struct SmoothingIndexArrays;
struct SmoothingSumArrays;
struct SmoothingAverageArrays;
struct SmoothingApplyArrays;
struct StressWorkArrays;
struct DampingArrays;
struct CriteriaArrays;
struct PointFailureArrays;
struct CgDirectionArrays;
} // namespace tervane::gpu

namespace tervane::gpu::cuda_launch {

using platform::GpuStream;

void blas_axpy(double alpha, const double* x, double* y, std::uint64_t n);
void blas_dot(double* out, const double* x, const double* y, std::uint64_t n);
void blas_scal(double alpha, double* x, std::uint64_t n);
void set_index(unsigned* p, std::uint64_t n);
void subtract(int* p, int sub, int stride, int offset, int fill, std::uint64_t n);
void vector_mult(double* x, const int* w, std::uint64_t n);
void set_mem(double* p, double value, std::uint64_t n, GpuStream stream);
void set_mem_float(float* p, float value, std::uint64_t n, GpuStream stream);
void set_mem_uint(unsigned* p, unsigned value, std::uint64_t n, GpuStream stream);
void vector_add_float(float* x, const float* y, std::uint64_t n, GpuStream stream);
void vector_add_int(int* x, const int* y, std::uint64_t n, GpuStream stream);
// Returns the label of the last kernel launched (the safe path launches two).
const char* vector_add(double* x, const double* y, int maxGridX, std::uint64_t n, GpuStream stream);
void reorder_from_stride(const double* src, double* dst, int ncomp, int offset, int stride,
                         int maxGridX, std::uint64_t count, GpuStream stream);
// Returns the label of the kernel launched.
const char* spmv_csr(const float* values, const int* rowOffsets, const int* columns,
                     const double* x, double* y, int maxGridX, std::uint32_t ndof);
const char* spmv_csr_one(const float* values, const int* rowOffsets, const int* columns,
                         const double* x, double* y, int maxGridX, std::uint32_t rows);

// One direction of the selective-mass-scaling solve taken into its work vectors and its
// solution put back (gpu/conjugate_gradient_bodies.hpp), on the default stream.
void cg_gather(const CgDirectionArrays& a);
void cg_scatter(const CgDirectionArrays& a);

// The force-assembly index on the default stream (gpu/node_index.hpp).
void find_node_start(std::int32_t* start, std::int32_t* end, const std::int32_t* keys,
                     const std::int32_t* values, std::int32_t* positions, std::uint64_t n);
// The keys and slot numbers of a solid family's force slots (gpu/force_key_index.hpp).
void key_index(const std::int32_t* connectivity, std::uint32_t* keys, std::uint32_t* values,
               std::uint32_t m, std::uint64_t s, std::int32_t family, std::int32_t n,
               std::int32_t p);
// The strains-and-rotations phase of a solid family (gpu/element_kinematics.hpp) on the
// default stream; false for a family without a CUDA launch.
bool strains_rotations(std::uint32_t family, const KinematicsArrays& a);
// The slot forces of a solid family and the per-node slot sums (gpu/element_forces.hpp) on
// the default stream; compute_forces is false for a family without a CUDA launch.
bool compute_forces(std::uint32_t family, const ForceArrays& a);
void sum_forces(const std::int32_t* start, const std::int32_t* end, const std::uint32_t* keys,
                const double* slotForces, double* nodal, std::uint64_t m);
// The pressure smoothing passes of a solid family (gpu/element_smoothing_bodies.hpp) on the
// default stream: corner keys and ranges, node sums, node averages, one receiving block's
// interpolation (its weight table read from the host record and copied to constant memory).
void smoothing_keys(const SmoothingIndexArrays& a);
void smoothing_ranges(const SmoothingIndexArrays& a);
void smoothing_sums(const SmoothingSumArrays& a);
void smoothing_average(const SmoothingAverageArrays& a);
void smoothing_apply(const SmoothingApplyArrays& a);
// The stress work booking before or after the material updates (gpu/element_energy_bodies.hpp)
// on the default stream.
void element_energy(const StressWorkArrays& a);
// The stiffness damping of one mode (gpu/element_damping_bodies.hpp) on the default stream.
void stiffness_damping(const DampingArrays& a);
// Each element's sum of its point energies (gpu/element_energy_sums.hpp) on the default stream.
void sum_energy(const float* energy, float* sums, std::uint64_t elements, std::uint64_t p);
// One erosion criterion of a block and the point-failure hand-over codes after its update
// (gpu/element_criteria_bodies.hpp) on the default stream.
void element_criterion(const CriteriaArrays& a);
void point_failure(const PointFailureArrays& a);

// The nodal update over n nodes (gpu/nodal_kernels.hpp), on the stream last given to
// nodal_stream (at first the default stream).
void nodal_stream(void* stream);
void node_accelerations(std::uint64_t n, const std::int32_t* free_flag, const double* ef,
                        const double* df, const double* mf, const double* mass, const double* added,
                        const float* cm, std::int64_t contacts, const double* vecmass,
                        double* force, double* acc);
void node_velocities(std::uint64_t n, const std::int32_t* bc, const std::int32_t* rigid,
                     const double* acc, double half, double cap, const double* mass, double* velo,
                     float* capEnergy, std::int32_t* capHit);
void list_totals(std::uint64_t n, const std::int32_t* free_flag, const double* ef, const double* df,
                 const double* mf, const double* mass, const double* added, const float* cm,
                 std::int64_t contacts, double* force, double* keep, double* moved);
void level_transfers(const DeviceLists& l, std::int32_t f0, std::int32_t f1, std::int32_t m0,
                     std::int32_t m1, const double* mass, const double* added, const float* cm,
                     std::int64_t contacts, double* rfail, std::int64_t records, const double* keep,
                     double* force, double* moved);
void list_accelerations(std::uint64_t n, const double* force, const double* moved,
                        const double* vecmass, double* acc);
void merge_release(const DeviceLists& l, std::int32_t m0, std::int32_t m1);
void level_merged_coordinates(const DeviceLists& l, std::int32_t m0, std::int32_t m1,
                              const std::int32_t* bc, double* v, double* disp, double* x,
                              double* x0, double dt);
void free_node_coordinates(const DeviceLists& l, std::int32_t f0, std::int32_t f1,
                           const std::int32_t* rigid, const std::int32_t* bc, const double* v,
                           double* disp, double* x, double* x0, double dt);
void node_advance(std::uint64_t n, const std::int32_t* bc, const double* velo, double dt, double* x,
                  double* x0, double* disp);
void symmetry_wall(std::uint64_t n, int plane, const std::int32_t* code, const std::int32_t* rigid,
                   const double* normal, const double* point, const double* x0, double* x,
                   double* velo);
void node_work(std::uint64_t n, const double* x, const double* x0, const double* ef,
               const double* df, double dt, double* speed, float* extWork, float* dampWork);
void petrify(std::uint64_t count, const std::int32_t* list, const double* target, double* x,
             double* mirror);

// Sorting and reductions: the thrust family draws temporary memory from the allocator.
void sort_by_key(unsigned* keys, unsigned* values, std::uint64_t n, CachedAllocator& alloc,
                 GpuStream stream);
int radix_sort_pairs(DeviceDoubleBuffer<unsigned>& keys, DeviceDoubleBuffer<unsigned>& values,
                     CubStorage& storage, int n, GpuStream stream, const char* file, int line);
float sum_float(const float* p, std::uint64_t n, CachedAllocator& alloc, GpuStream stream);
double sum_double(const double* p, std::uint64_t n, CachedAllocator& alloc, GpuStream stream);
// Device address of the largest element (the first of equals).
const float* max_float_position(const float* p, std::uint64_t n, CachedAllocator& alloc,
                                GpuStream stream);
const int* max_int_position(const int* p, std::uint64_t n, CachedAllocator& alloc,
                            GpuStream stream);
// Device addresses of the smallest and largest element.
void minmax_float_positions(const float* p, std::uint64_t n, CachedAllocator& alloc,
                            GpuStream stream, const float*& lo, const float*& hi);

// cub device-wide reductions into `out` (two-phase: size query, reserve, run).
enum class CubOp { sum_float4, sum_float, max_float, min_float, sum_uint, max_uint };
void cub_reduce(CubOp op, const void* p, void* out, CubStorage& storage, std::uint64_t n,
                GpuStream stream, const char* file, int line);

} // namespace tervane::gpu::cuda_launch
