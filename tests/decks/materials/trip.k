# One hexahedron of TRIP steel, 30 per cent transformed, at 600 K above the transformation
# start, stretched along x and squeezed along y: transformation plasticity below yield, then
# plastic flow of the mixture.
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
3, 1.2e-5, 500, 45, 0.9, 0
*PROP_THERMAL
4, 1.0e-5, 480, 30, 0.9, 0
*MAT_TRIP
1, 7800, 2.0e11, 0.3
0, 2.3, 1e-8, 0, 7.3, 1e-8, 20, 0
0, 3.0, 1e-8, 0, 7.6, 1e-8, 15, 0
550, 0.002, 1, 1, 1, 0, 3, 4
0.3
*CURVE
1
0, 1
2000, 1
*PART
1, 1
*INITIAL_TEMPERATURE
6, 1, 0, 600.0
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, 5000, -5000, 0
*OUTPUT_ELEMENT
4, 1
*END
