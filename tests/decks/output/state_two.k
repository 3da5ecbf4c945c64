# Two boxes of copper, parts 1 and 2; the state files of every dump hold part 1.
*UNIT_SYSTEM
SI
*TIME
2.0e-3
*OUTPUT
2.0e-5, 2.0e-5, 1.0e-3
*OUTPUT_STATE
6, 1
*COMPONENT_BOX
1, 1, 4, 2, 2
0, 0, 0, 1, 0.5, 0.5
*COMPONENT_BOX
2, 2, 4, 2, 2
0, 0, 1, 1, 0.5, 1.5
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PART
1, 1
2, 1
*INITIAL_VELOCITY
P, 1, 10.0
*END
