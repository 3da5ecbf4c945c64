# A bar of four glass hexahedra stretched at 100 /s about x = 0.2: glass fails at once when its
# largest principal stress passes sig_c (t_c 0) and cracks by node splitting across that stress.
*UNIT_SYSTEM
SI
*TIME
3.0e-4, 0.6
*OUTPUT
1.0e-5, 1.0e-6, 1.0
*COMPONENT_BOX
1, 1, 4, 1, 1
0, 0, 0, 0.4, 0.1, 0.1
*MAT_GLASS
1, 2500, 7.0e10, 0.22
0, 0, 50.0e6, 0, 0, 2.0
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.2, 0.05, 0.05, 100, 0, 0
*OUTPUT_ELEMENT
4, 1
4, 2
4, 3
4, 4
*SET_NODE
1
1, 2, 3, 4, 5, 6, 7, 8
9, 10, 11, 12, 13, 14, 15, 16
17, 18, 19, 20, 21, 22, 23, 24
25, 26, 27, 28, 29, 30, 31, 32
*OUTPUT_NODE
1, 1
*END
