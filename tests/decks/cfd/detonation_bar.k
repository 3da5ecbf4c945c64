# A bar of explosive, 20 x 1 x 1 linear hexahedra over 0.2 x 0.01 x 0.01 m, lit at the centre
# of its end face x = 0 at 1 us. D = 8000 m/s without front curvature; the GPU request lets the
# host update run without a device.
*GPU
0, 1
*UNIT_SYSTEM
SI
*TIME
1.0e-6
*OUTPUT
1.0e-6, 1.0e-6, 1.0
*COMPONENT_BOX
1, 1, 20, 1, 1
0, 0, 0, 0.2, 0.01, 0.01
*MAT_EXPLOSIVE_JWL
1, 1630, 8.0e9, 0.3, 0, 0, 0
5.0e6, 5.0e6, 20, 0, 0, 0, 0, 0
3.712e11, 3.231e9, 4.15, 0.95, 0.30, 7.0e9, 8000, 0
*PART
1, 1
*DETONATION
1
6, 1, 0, 0.005, 0.005, 1.0e-6, 0, 0
0
*END
