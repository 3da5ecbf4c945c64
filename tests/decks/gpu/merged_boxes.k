# Two boxes whose shared nodes are merged, thrown at a symmetry plane.
*UNIT_SYSTEM
SI
*TIME
3.0e-4
*OUTPUT
1.5e-5, 3.0e-6, 1.0
*COMPONENT_BOX
1, 1, 4, 4, 4
0, 0, 0, 0.2, 0.2, 0.2
*COMPONENT_BOX
2, 2, 4, 4, 4
0.2, 0, 0, 0.4, 0.2, 0.2
*MERGE_DUPLICATED_NODES
P, 2, P, 1, 1.0e-4
*MAT_ELASTIC
1, 7850, 2.0e11, 0.3
*PART
1, 1
*PART
2, 1
*INITIAL_VELOCITY
P, 2, -300.0, 40.0, 0.0
*BC_SYMMETRY
X, 0, 0, 0, 0.0
*END
