# The CUDA launch layer of the kernels, built where nvcc is found.
if(TERVANE_CUDA)
  target_sources(${lib} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/vector_kernels.cu"
                                "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/sort_reduce.cu"
                                "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/node_index.cu"
                                "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/nodal_kernels.cu"
                                "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/force_key_index.cu")
  target_compile_definitions(${lib} PRIVATE TERVANE_HAVE_CUDA=1)
  target_link_libraries(${lib} PRIVATE CUDA::cudart_static)
  tervane_cuda_target(${lib})
endif()
