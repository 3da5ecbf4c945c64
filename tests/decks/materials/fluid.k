# One hexahedron of a viscous fluid without an equation of state, its pressure from the bulk
# modulus, squeezed along x and sheared in y; a small artificial shear stiffness.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_FLUID
1, 1000, 2.25e9, 1.0e-3, -1.0e5, 0, 0
1.0e6
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, -2000, 500, 500
*OUTPUT_ELEMENT
4, 1
*END
