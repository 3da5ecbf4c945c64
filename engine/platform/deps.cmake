# The CUDA runtime backend, linked statically where nvcc is found.
if(TERVANE_CUDA)
  target_sources(${lib} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/platform/cuda/cuda_runtime_backend.cu")
  target_compile_definitions(${lib} PUBLIC TERVANE_HAVE_CUDA=1)
  target_link_libraries(${lib} PUBLIC CUDA::cudart_static)
  tervane_cuda_target(${lib})
endif()
