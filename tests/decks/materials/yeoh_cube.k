# The energy test's cube in Yeoh rubber.
*UNIT_SYSTEM
SI
*TIME
1.0e-5
*OUTPUT
1.0e-6, 1.0e-6, 1.0
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.02, 0.02, 0.02
*MAT_YEOH
1, 1100, 2.0e9
0.5e6
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 10.0
*END
