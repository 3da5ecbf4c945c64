# One hexahedron of a battery cell hardening along the curve 20e6 (1 + ep), stretched along x
# and squeezed along y; its triggers lie beyond anything the run reaches. The small heat
# capacity makes the plastic heating, 0.9 sigma_y dep / (rho cp), large enough to read the
# plastic strain back from the temperature column.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*PROP_THERMAL
3, 1.2e-5, 9, 0, 0.9, 300, 0, 1
*CURVE
4
0, 20e6
1, 40e6
*MAT_BATTERY
1, 2500, 2.0e10, 0.3, 0, 3, 0
4, 1.0e4, 10, 5.0e8, 1.0e6, 2.0, 1.0e-3
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, 5000, -5000, 0
*OUTPUT_ELEMENT
4, 1
*END
