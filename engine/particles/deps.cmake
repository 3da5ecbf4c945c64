# Each face projection is one chain of dependent roots and divisions. GCC's first scheduling
# pass, held to the register budget, places the independent sums around that chain instead
# of spilling them (about 4 % on a four-node face). It only reorders instructions, each with
# the same operands, so every result keeps its bits.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_property(SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/particles/particle_face_projection.cpp"
               APPEND PROPERTY COMPILE_OPTIONS -fschedule-insns -fsched-pressure)
endif()
