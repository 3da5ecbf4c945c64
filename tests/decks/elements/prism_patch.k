# A patch of 2 x 2 x 2 cells of two linear pentahedra each, its inner node moved off the grid by
# up to a fifth of a cell, raised to cubic pentahedra and started with a translation and a
# uniform stretch rate (10, -4, 2.5) 1/s. The run stops after its second cycle, whose stresses
# come from the first step of motion.
*UNIT_SYSTEM
SI
*TIME
3.0e-5
*OUTPUT
1.0, 1.0, 1.0
*NODE
1, 0, 0, 0
2, 0.5, 0, 0
3, 1, 0, 0
4, 0, 0.5, 0
5, 0.5, 0.5, 0
6, 1, 0.5, 0
7, 0, 1, 0
8, 0.5, 1, 0
9, 1, 1, 0
10, 0, 0, 0.5
11, 0.5, 0, 0.5
12, 1, 0, 0.5
13, 0, 0.5, 0.5
14, 0.57, 0.41, 0.56
15, 1, 0.5, 0.5
16, 0, 1, 0.5
17, 0.5, 1, 0.5
18, 1, 1, 0.5
19, 0, 0, 1
20, 0.5, 0, 1
21, 1, 0, 1
22, 0, 0.5, 1
23, 0.5, 0.5, 1
24, 1, 0.5, 1
25, 0, 1, 1
26, 0.5, 1, 1
27, 1, 1, 1
*ELEMENT_LPRISM
1, 1, 1, 5, 14, 10, 2, 11
2, 1, 1, 4, 13, 10, 5, 14
3, 1, 2, 6, 15, 11, 3, 12
4, 1, 2, 5, 14, 11, 6, 15
5, 1, 4, 8, 17, 13, 5, 14
6, 1, 4, 7, 16, 13, 8, 17
7, 1, 5, 9, 18, 14, 6, 15
8, 1, 5, 8, 17, 14, 9, 18
9, 1, 10, 14, 23, 19, 11, 20
10, 1, 10, 13, 22, 19, 14, 23
11, 1, 11, 15, 24, 20, 12, 21
12, 1, 11, 14, 23, 20, 15, 24
13, 1, 13, 17, 26, 22, 14, 23
14, 1, 13, 16, 25, 22, 17, 26
15, 1, 14, 18, 27, 23, 15, 24
16, 1, 14, 17, 26, 23, 18, 27
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*PART
1, 1
*CHANGE_P-ORDER
P, 1, 3
*INITIAL_VELOCITY
P, 1, 100.0, 50.0, -30.0, 0.0, 0.0, 0.0
0.0, 0.0, 0.0, 10.0, -4.0, 2.5, 0, 0
*OUTPUT_ELEMENT
4, 1
*OUTPUT_ELEMENT
4, 8
*OUTPUT_ELEMENT
4, 16
*END
