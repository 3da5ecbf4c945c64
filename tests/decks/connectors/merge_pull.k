# The tied bar of two halves at rest, part 1's end x = 0 held and part 2's end x = 1 pulled at
# 1 m/s; the tie breaks once the normal force passes 1000 N (exponent 2).
*UNIT_SYSTEM
SI
*TIME
4.0e-4
*OUTPUT
1.0e-4, 1.0e-5, 1.0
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
P, 1, P, 2, 0, 1
*MERGE_FAILURE_FORCE
1, 1000.0
*SET_NODE
1
1, 7, 13, 19
*SET_NODE
2
30, 36, 42, 48
*CURVE
1
0, 1
1, 1
*BC_MOTION
NS, 1, X, 0
*BC_MOTION
NS, 2, 0, 0
V, 1, 1, 1.0
*END
