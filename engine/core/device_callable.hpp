#pragma once
// Point bodies that the CUDA units compile as well as g++: marked TV_HD they are host and
// device functions under nvcc and plain inline functions elsewhere.

#if defined(__CUDACC__)
#define TV_HD __host__ __device__
#else
#define TV_HD
#endif

// A constant table that host and device bodies both index at run time: one initialiser, a host
// copy and, under nvcc, a device copy (device code may not read a host array). TV_TABLE_READ
// names the copy of the side that compiles the call.
#if defined(__CUDACC__)
#define TV_TABLE(type, name, dims, ...)                                                            \
    inline constexpr type name dims = __VA_ARGS__;                                                 \
    static __device__ constexpr type name##_device dims = __VA_ARGS__
#else
#define TV_TABLE(type, name, dims, ...) inline constexpr type name dims = __VA_ARGS__
#endif
#if defined(__CUDA_ARCH__)
#define TV_TABLE_READ(name) name##_device
#else
#define TV_TABLE_READ(name) name
#endif
