# One steel block: nodes, a hexahedron, its part and material, time and output
*PARAMETER
t_end = 2.5e-3 "termination time"
*NODE
1, 0.0, 0.0, 0.0
2, 1.0, 0.0, 0.0
3, 1.0, 1.0, 0.0
4, 0.0, 1.0, 0.0
5, 0.0, 0.0, 1.0
6, 1.0, 0.0, 1.0
7, 1.0, 1.0, 1.0
8, 0.0, 1.0, 1.0
*ELEMENT_SOLID
$ id, part, nodes
       1       1       1       2       3       4       5       6       7       8
*PART
"Steel block"
1, 1
*MAT_ELASTIC
"Steel"
1, 7.85e-9, 210000.0, 0.3
*TIME
%t_end, 0.9
*OUTPUT
[%t_end/10], 1.0d-4
*END
