# A light rigid block at 1 m/s hits the free end of a steel bar (no concrete around it) under
# rebar contact: the bar is pushed along and takes the momentum the block loses.
*NODE
1, 0.010, -0.050, -0.050
2, 0.110, -0.050, -0.050
3, 0.110, 0.050, -0.050
4, 0.010, 0.050, -0.050
5, 0.010, -0.050, 0.050
6, 0.110, -0.050, 0.050
7, 0.110, 0.050, 0.050
8, 0.010, 0.050, 0.050
17, -0.300, 0.000, 0.000
18, 0.000, 0.000, 0.000
*ELEMENT_SOLID
1, 1, 1, 2, 3, 4, 5, 6, 7, 8
*MAT_RIGID
1, 780
*PART
1, 1
*CURVE
1
0, 1.0e9
1, 1.0e9
*MAT_REBAR
2, 7800, 2.0e11
1
*PART
3, 2, 0, 0.01
*ELEMENT_REBAR
1, 3, 17, 18, 0
*CONTACT_REBAR
1
*TIME
0.02, 0.9, 0, 1.0e-5
*INITIAL_VELOCITY
P, 1, -1, 0, 0, 0, 0, 0
0, 0, 0
*OUTPUT
0.01, 1.0e-4
*END
