# The same solids read plainly and through an include that mirrors z.
*INCLUDE
solids.k
*INCLUDE
solids.k
1.0, 1.0, 1.0, 0, 0, 0, 0, 0
0, 0, 0, 0, 0, 0
1, 0, 0, 0, 1, 0, 1
*END
