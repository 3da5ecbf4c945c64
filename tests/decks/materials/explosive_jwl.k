# One hexahedron of a JWL explosive that nobody lights, stretched along x and squeezed along
# y: an elastic-plastic solid hardening from s0 towards s0 + Q. The GPU request lets the
# host update run on a machine without a device.
*GPU
1, 1, 1, 1
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_EXPLOSIVE_JWL
1, 1630, 8.0e9, 0.3, 0, 0, 0
5.0e6, 5.0e6, 20, 0, 0, 0, 0, 0
3.712e11, 3.231e9, 4.15, 0.95, 0.30, 7.0e9, 6930, 0
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, 5000, -5000, 0
*OUTPUT_ELEMENT
4, 1
*END
