# One hexahedron of orthotropic material pulled along its fibres past their strength: the
# fibre failure of type 1 raises the element's flag, which takes it out without listing it.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_ORTHOTROPIC
1, 1600, 140.0e9, 10.0e9, 5.0e9, 0.3, 0.4
0, 0, 5.0e6, 1.0e9, 5.0e6, 1.0e9, 0, 5.0e6
1, 0.1
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, 2000, 0, 0
*INITIAL_MATERIAL_DIRECTION_WRAP
1, 6, 1
0, 0, 0, 0, 0, 1, 0, 1
*OUTPUT_ELEMENT
4, 1
*END
