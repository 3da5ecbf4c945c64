# A free steel cube of 2 x 2 x 2 hexahedra, 1 cm wide (7.85 g). The tests add the time, the
# motion and the command under test, and the end.
*UNIT_SYSTEM
SI
*OUTPUT
1.0e-4, 1.0e-6
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.01, 0.01, 0.01
*MAT_ELASTIC
1, 7850.0, 2.1e11, 0.3
*PART
1, 1
