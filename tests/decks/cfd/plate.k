# A steel plate closes the end of a gas-filled box: 1 x 0.1 x 0.1 m of 5 cm cells, gas at
# 2.0e5 Pa at rest against the ambient 1.0e5 Pa, the plate over x 0.9..1.0, held in place.
*GPU
0, 0, 0, 0, 1
*UNIT_SYSTEM
SI
*TIME
1.0e-3
*OUTPUT
5.0e-4, 5.0e-5, 5.0e-4
*CFD_DOMAIN
1, 1
0, 0, 0.05, 0, 0, 0, 0, 1
0, 0, 0, 1.0, 0.1, 0.1, 0
1, 1, 1, 1, 1, 1
0, 0, 0
*GEOMETRY_BOX
1
0, 0, 0, 1.0, 0.1, 0.1
*CFD_GAS
1
-1, 1, 0
2.4, 1.4, 5.0e5, 0, 0, 0, 0, 0
0, 0, 0, 0, 0, 0, 0, 0
0, 0, 0, 0, 0, 0, 0, 0
*COMPONENT_BOX
1, 1, 2, 2, 2
0.9, 0, 0, 1.0, 0.1, 0.1
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*PART
1, 1
*CFD_STRUCTURE_INTERACTION
1, 0, 0
6, 1, 0, 0, 0, 0, 0, 0
0
*BC_MOTION
P, 1, XYZ, 0
*END
