# A copper bar onto a symmetry plane: plastic flow at the impact end; the state files of
# its dump hold part 1.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-5, 1.0e-5, 1.0e-5
*OUTPUT_STATE
6, 1
*OUTPUT_NODE
0, 1
*OUTPUT_ELEMENT
4, 1
*COMPONENT_BOX
1, 1, 2, 2, 6
-0.005, -0.005, 0.0, 0.005, 0.005, 0.03
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0.0, 0.0, -100.0
*BC_SYMMETRY
Z, 0, 0, 0, 0.0
*END
