# A light rigid block at 1 m/s pushes a steel bar through an elastic concrete block under rebar
# contact; the bar's bond strength of 1.0e4 lets its inner nodes slip. Dumps every 5 ms.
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
19, -0.200, 0.001, 0.000
20, -0.100, 0.000, 0.001
18, 0.000, 0.000, 0.000
*ELEMENT_SOLID
1, 1, 1, 2, 3, 4, 5, 6, 7, 8
*MAT_RIGID
1, 780
*PART
1, 1
*COMPONENT_BOX
1, 4, 5, 3, 3
-0.25, -0.05, -0.05, 0.2, 0.1, 0.1
*MAT_ELASTIC
4, 2400, 3.0e10, 0.2
*PART
4, 4
*CURVE
1
0, 1.0e9
1, 1.0e9
*MAT_REBAR
2, 7800, 2.0e11
1, 0, 0, 0, 1.0e4, 1
*PART
3, 2, 0, 0.01
*ELEMENT_REBAR
1, 3, 17, 19, 0
2, 3, 19, 20, 0
3, 3, 20, 18, 0
*CONTACT_REBAR
1
*TIME
0.02, 0.9, 0, 1.0e-5
*INITIAL_VELOCITY
P, 1, -1, 0, 0, 0, 0, 0
0, 0, 0
*OUTPUT
0.01, 1.0e-4, 0.005
*OUTPUT_SENSOR
5, -8, -0.1, 0, 0
6, -8, -0.2, 0, 0
*END
