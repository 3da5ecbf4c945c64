# The CUDA runtime backend, linked statically where nvcc is found. The switch and the CUDA
# headers stay private to the two folders that use them, so that every other object compiles
# as it does without nvcc.
if(TERVANE_CUDA)
  target_sources(${lib} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/platform/cuda/cuda_runtime_backend.cu")
  target_compile_definitions(${lib} PRIVATE TERVANE_HAVE_CUDA=1)
  target_link_libraries(${lib} PRIVATE CUDA::cudart_static)
  tervane_cuda_target(${lib})
endif()
