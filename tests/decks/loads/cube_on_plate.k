# A steel cube of 2 x 2 x 2 hexahedra, 1 cm wide (part 1), resting on a held steel plate of
# 2 x 2 x 1 hexahedra, 2 cm x 2 cm x 5 mm (part 2), with no gap between them. The tests add
# the contacts, the loads and the end; the run lasts 5e-4 s.
*UNIT_SYSTEM
SI
*TIME
5.0e-4
*OUTPUT
5.0e-4, 1.0e-6
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.01, 0.01, 0.01
*COMPONENT_BOX
2, 2, 2, 2, 1
-0.005, -0.005, -0.005, 0.015, 0.015, 0.0
*MAT_ELASTIC
1, 7850.0, 2.1e11, 0.3
*PART
1, 1
*PART
2, 1
*BC_MOTION
P, 2, XYZ, 0
