# A tetrahedron whose termination time is a parameter read from the position of node 2 while
# the command file is read.
*UNIT_SYSTEM
SI
*NODE
1, 0.0, 0.0, 0.0
2, 1.0e-5, 0.0, 0.0
3, 0.0, 1.0, 0.0
4, 0.0, 0.0, 1.0
*PARAMETER
tend = xn(2)
*TIME
%tend
*OUTPUT
1.0e-6, 1.0e-6, 1.0
*ELEMENT_LTET
1, 1, 1, 2, 3, 4
*MAT_ELASTIC
1, 6000, 2.0e15, 0.3
*PART
1, 1
*END
