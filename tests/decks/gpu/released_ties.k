# The merge-tied bar of two halves set moving: part 2, the masters' side, stops being active at
# 2e-4 s, so every tie lets go and the merged nodes of part 1 move on by themselves.
*UNIT_SYSTEM
SI
*TIME
4.0e-4
*OUTPUT
2.0e-5, 5.0e-6, 1.0
*COMPONENT_BOX
1, 1, 5, 1, 1
0, 0, 0, 0.5, 0.1, 0.1
*COMPONENT_BOX
2, 2, 5, 1, 1
0.5, 0, 0, 1.0, 0.1, 0.1
*MAT_ELASTIC
1, 7800, 2.0e11, 0.0
*PART
1, 1
*PART
2, 1
*MERGE
P, 1, P, 2
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.5, 0, 0, 10.0, 0, 0
*INITIAL_VELOCITY
P, 2, 0, 0, 0, 0, 0, 0
0.5, 0, 0, 10.0, 0, 0
*ACTIVATE_ELEMENT
1, P, 2, 0, 2.0e-4, 0
0, 0
*END
