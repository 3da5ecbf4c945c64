#pragma once
// Point bodies that the CUDA units compile as well as g++: marked TV_HD they are host and
// device functions under nvcc and plain inline functions elsewhere.

#if defined(__CUDACC__)
#define TV_HD __host__ __device__
#else
#define TV_HD
#endif
