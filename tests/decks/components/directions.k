# A forming-material block of 4 x 4 x 3 hexahedra, x and y -0.02..0.02, z 0..0.03, whose
# points start with material directions.
*UNIT_SYSTEM
SI
*TIME
1.0e-9
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 4, 4, 3
-0.02, -0.02, 0, 0.02, 0.02, 0.03
*MAT_FORMING
1, 7800, 2.0e11, 0.3
1, 0, 0, 0
*CURVE
1
0, 20e6
1, 40e6
*PART
1, 1
*INITIAL_MATERIAL_DIRECTION_WRAP
1, 6, 1
0, 0, 0, 0, 0, 1, 0, 1
*END
