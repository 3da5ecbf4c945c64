# One hexahedron of a Steinberg-Guinan metal without pressure, temperature or hardening
# terms, stretched along x and squeezed along y: elastic-perfectly plastic at Y0.
*UNIT_SYSTEM
SI
*TIME
4.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*PROP_THERMAL
3, 1.2e-5, 477, 0, 0.9, 300, 0, 1
*EOS_GRUNEISEN
2, 1.49, 2.0
*MAT_SG
1, 7850, 7.7e10, 1.6e11, 0, 3, 2
3.4e8, 2.5e9, 0, 0.1, 0, 0, 0, 0
300, 1790, 1.5
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, 5000, -5000, 0
*OUTPUT_ELEMENT
4, 1
*END
