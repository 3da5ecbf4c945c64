# The bar of detonation_bar.k detonated later: td is a function that turns positive at 5 us,
# the point's y a function. The stress of the first and the last element is written.
*GPU
0, 1
*UNIT_SYSTEM
SI
*TIME
3.0e-5
*OUTPUT
1.0e-6, 1.0e-6, 1.0
*COMPONENT_BOX
1, 1, 20, 1, 1
0, 0, 0, 0.2, 0.01, 0.01
*MAT_EXPLOSIVE_JWL
1, 1630, 8.0e9, 0.3, 0, 0, 0
5.0e6, 5.0e6, 20, 0, 0, 0, 0, 0
3.712e11, 3.231e9, 4.15, 0.95, 0.30, 7.0e9, 8000, 0
*PART
1, 1
*FUNCTION
7
t - 5.0e-6
*FUNCTION
8
0.005
*DETONATION
1
6, 1, 0, fcn(8), 0.005, fcn(7), 0, 0
0
*SET_ELEMENT
3
1, 20
*OUTPUT_ELEMENT
5, 3
*END
