*TIME
2.0e-4
*OUTPUT
5.0e-5, 5.0e-5, 1.0
*INCLUDE
trim_include_cube.k
0, 0, 0, 1000
*END
