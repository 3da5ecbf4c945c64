# A steel cube of eight hexahedra whose elements a function selects for an element set that is
# written when the run ends.
*UNIT_SYSTEM
SI
*TIME
2.0e-7
*OUTPUT
1.0e-7, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.02, 0.02, 0.02
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*PART
1, 1
*FUNCTION
9
1.0 + 0.0*epsp
*DEFINE_ELEMENT_SET
7
P, 1, 9, 0
*END
