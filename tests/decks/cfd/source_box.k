# A closed box of air, 0.2 m in cells of 20 mm, with a source sphere of 30 mm at its centre
# (the eight cells around it) injecting 1 kg/s and 1 MW.
*GPU
0, 0, 0, 0, 1
*UNIT_SYSTEM
SI
*TIME
1.0e-3
*CFD_DOMAIN
1, 1
0, 0, 0.02, 1, 0, 0, 0, 0
0, 0, 0, 0.2, 0.2, 0.2, 0
1, 1, 1, 1, 1, 1
0, 0, 0
*CURVE
1
0, 1
1, 1
*CURVE
2
0, 1.0e6
1, 1.0e6
*CFD_SOURCE
1
0.1, 0.1, 0.1, 0.03, 0, 1.4, 1, 2
0
*END
