# A propellant cube of 4 x 4 x 4 hexahedra, edge 0.02 m, in a closed air box of 1 cm cells
# reaching 2 cm past every face. An ignition sphere at its corner lights it at once; it burns
# at 1 m/s with no stiffness (a rigid grain), and its burnt mass goes into the air as gas.
*GPU
0, 0, 0, 0, 1
*UNIT_SYSTEM
SI
*TIME
2.0e-4, 0.9, 0, 1.0e-6
*OUTPUT
2.0e-4, 2.0e-5, 2.0e-4
*CFD_DOMAIN
1, 1
0, 0, 0.01, 0, 0, 0, 0, 1
-0.02, -0.02, -0.02, 0.04, 0.04, 0.04, 0
1, 1, 1, 1, 1, 1
0, 0, 0
*GEOMETRY_BOX
1
-0.02, -0.02, -0.02, 0.04, 0.04, 0.04
*CFD_GAS
1
-1, 1, 0
1.2, 1.4, 1.0e5, 0, 0, 0, 0, 0
0, 0, 0, 0, 0, 0, 0, 0
0, 0, 0, 0, 0, 0, 0, 0
*COMPONENT_BOX
1, 1, 4, 4, 4
0, 0, 0, 0.02, 0.02, 0.02
*CURVE
3
0, 1.0
1.0, 1.0
*MAT_POWDER_BURN
1, 1600, 0, 0.3
800, 1.25, 4.0e6, 1.0e-3, 3, 1.0e20, 1.0e20, 0
*PART
1, 1
*CFD_STRUCTURE_INTERACTION
1, 0, 0
6, 1, 0, 0, 0, 0, 0, 0
0
*POWDER_BURN_IGNITE
1
0, 0, 0, 0, 0.001, 600, 1.0, 0
*END
