# Finds nvcc and switches the CUDA language on for the GPU runtime's CUDA backend
# (engine/platform/cuda) and launch layer (engine/gpu/cuda). One device architecture keeps the
# build short; a device build for other cards sets CMAKE_CUDA_ARCHITECTURES.
include(CheckLanguage)
if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES)
  set(CMAKE_CUDA_ARCHITECTURES 75)
endif()
if(NOT DEFINED CMAKE_CUDA_COMPILER AND EXISTS /usr/local/cuda/bin/nvcc)
  find_program(TERVANE_NVCC nvcc)
  if(NOT TERVANE_NVCC)
    set(CMAKE_CUDA_COMPILER /usr/local/cuda/bin/nvcc)
  endif()
endif()
check_language(CUDA)
if(CMAKE_CUDA_COMPILER)
  set(tervane_cuda_default ON)
else()
  set(tervane_cuda_default OFF)
endif()
option(TERVANE_CUDA "Build the CUDA backend and launch layer (on where nvcc is found)"
       ${tervane_cuda_default})
if(TERVANE_CUDA)
  enable_language(CUDA)
  # The material units compile the CPU loop's point bodies, which are C++20. CMake 3.25 knows
  # nvcc's standard flags up to C++17 only; nvcc 12 and later take -std=c++20.
  set(CMAKE_CUDA20_STANDARD_COMPILE_OPTION "-std=c++20")
  set(CMAKE_CUDA20_EXTENSION_COMPILE_OPTION "-std=c++20")
  set(CMAKE_CUDA_STANDARD 20)
  set(CMAKE_CUDA_STANDARD_REQUIRED ON)
  if(CCACHE_PROGRAM)
    set(CMAKE_CUDA_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  endif()
  find_package(CUDAToolkit REQUIRED)
  message(STATUS "CUDA backend and launch layer: on (${CMAKE_CUDA_COMPILER})")
endif()

# The project's warning and code options are g++ options: a target with CUDA sources keeps
# them for its C++ sources only.
function(tervane_cuda_target target)
  get_target_property(opts ${target} COMPILE_OPTIONS)
  if(opts)
    set(wrapped "")
    foreach(o IN LISTS opts)
      list(APPEND wrapped "$<$<COMPILE_LANGUAGE:CXX>:${o}>")
    endforeach()
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${wrapped}")
  endif()
  # A host function reached from device code is an error, not nvcc's warning (the kernel would
  # link and fail on the device). The point bodies keep their GCC unroll pragmas for the CPU.
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CUDA>:--expt-relaxed-constexpr --fmad=false -Xcompiler=-ffp-contract=off
    --diag-error=20011,20014 --diag-suppress=1675>)
endfunction()
