# A cup-draw style strip of forming steel with R-values 1.8, 1.6 and 2.2 along x, 45 degrees
# and y: 40 x 4 hexahedra of 1 mm in one layer, held along x at one end and pulled along x at
# 1 m/s at the other, through yield to about 1 per cent strain. The sheet thickness is measured
# for the states; element 101 sits in the middle of the strip.
*UNIT_SYSTEM
SI
*TIME
4.0e-04
*OUTPUT
5.0e-05, 5.0e-6, 1.0
*FORMING
1
*COMPONENT_BOX
1, 1, 40, 4, 1
0, 0, 0, 0.04, 0.004, 0.001
*MAT_FORMING_R
1, 7800, 2.0e11, 0.3
1, 0, 1.8, 1.6, 2.2
*CURVE
1
0, 200e6
1, 400e6
*PART
1, 1
*SET_NODE
1
1, 42, 83, 124, 165, 206, 247, 288
329, 370
*SET_NODE
2
41, 82, 123, 164, 205, 246, 287, 328
369, 410
*CURVE
2
0, 1
1, 1
*BC_MOTION
NS, 1, X, 0
*BC_MOTION
NS, 2, 0, 0
V, 1, 2, 1.0
*OUTPUT_ELEMENT
4, 101
*END
