# Two rigid 0.1 m steel cubes, facing faces 0.2 apart, tied corner to corner by four
# springs and flying apart at 1 m/s each: the springs oscillate about their free length.
*NODE
1, -0.200, -0.050, -0.050
2, -0.100, -0.050, -0.050
3, -0.100, 0.050, -0.050
4, -0.200, 0.050, -0.050
5, -0.200, -0.050, 0.050
6, -0.100, -0.050, 0.050
7, -0.100, 0.050, 0.050
8, -0.200, 0.050, 0.050
9, 0.100, -0.050, -0.050
10, 0.200, -0.050, -0.050
11, 0.200, 0.050, -0.050
12, 0.100, 0.050, -0.050
13, 0.100, -0.050, 0.050
14, 0.200, -0.050, 0.050
15, 0.200, 0.050, 0.050
16, 0.100, 0.050, 0.050
*ELEMENT_SOLID
1, 1, 1, 2, 3, 4, 5, 6, 7, 8
2, 2, 9, 10, 11, 12, 13, 14, 15, 16
*MAT_RIGID
1, 7800
*PART
1, 1
2, 1
*CONNECTOR_SPRING
$ id, node 1, node 2, mass, stiffness, damping, failure, direction, free length
1, 2, 9, 0.01, 1.0e5, 0, 0, 0, 0
2, 3, 12, 0.01, 1.0e5, 0, 0, 0, 0
3, 6, 13, 0.01, 1.0e5, 0, 0, 0, 0
4, 7, 16, 0.01, 1.0e5, 0, 0, 0, 0
*TIME
0.05, 0.9, 0, 1.0e-5
*INITIAL_VELOCITY
P, 1, -1, 0, 0, 0, 0, 0
0, 0, 0
P, 2, 1, 0, 0, 0, 0, 0
0, 0, 0
*OUTPUT
0.01, 1.0e-4
*END
