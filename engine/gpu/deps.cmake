# The CUDA launch layer of the kernels, built where nvcc is found.
if(TERVANE_CUDA)
  target_sources(${lib} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/vector_kernels.cu"
                                "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/sort_reduce.cu"
                                "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/node_index.cu"
                                "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/nodal_kernels.cu"
                                "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/force_key_index.cu"
                                "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/material_steps.cu"
                                "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/kernel_eos.cu"
                                "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/kernel_user_damage.cu"
                                "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/kernel_strains_rotations.cu"
                                "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/kernel_compute_forces.cu"
                                "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/kernel_conjugate_gradient.cu")
  # The element phases beyond kinematics and forces.
  file(GLOB element_phase_units "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/kernel_element_*.cu")
  target_sources(${lib} PRIVATE ${element_phase_units})
  file(GLOB particles_mat_units "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/kernel_particles_mat_*.cu")
  target_sources(${lib} PRIVATE ${particles_mat_units})
  file(GLOB material_units "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/kernel_mat_*.cu")
  target_sources(${lib} PRIVATE ${material_units})
  file(GLOB contact_surface_units "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/kernel_contact_*.cu")
  target_sources(${lib} PRIVATE ${contact_surface_units})
  file(GLOB cfd_units "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/kernel_cfd_*.cu")
  target_sources(${lib} PRIVATE ${cfd_units})
  file(GLOB particle_contact_units "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/kernel_particle_contact*.cu")
  target_sources(${lib} PRIVATE ${particle_contact_units})
  target_sources(${lib} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/kernel_particle_step.cu")
  # The assessment's grid and line kernels.
  target_sources(${lib} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/kernel_vaa_grid.cu"
                                "${CMAKE_CURRENT_SOURCE_DIR}/gpu/cuda/kernel_vaa_frame.cu")
  target_compile_definitions(${lib} PRIVATE TERVANE_HAVE_CUDA=1)
  target_link_libraries(${lib} PRIVATE CUDA::cudart_static)
  tervane_cuda_target(${lib})
endif()
