# A bar of four copper hexahedra whose damage splits nodes, stretched at 100 /s about x = 0.2.
# One element through the thickness needs the smaller time-step scale to stay stable; the
# Cockcroft-Latham constant lets the bar yield for a few cycles before its three inner planes
# open, and the run goes on long enough for the pieces to fly apart.
*UNIT_SYSTEM
SI
*TIME
3.0e-4, 0.6
*OUTPUT
1.0e-5, 1.0e-6, 1.0
*COMPONENT_BOX
1, 1, 4, 1, 1
0, 0, 0, 0.4, 0.1, 0.1
*MAT_JC
1, 8960, 117e9, 0.355, 1
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PROP_DAMAGE_CL
1, 2
3.0e5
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
