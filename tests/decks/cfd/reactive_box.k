# A closed box of air, 0.2 m in cells of 20 mm, holding one burning reactive particle of 5 mm
# radius (1600 kg/m3, 5 MJ/kg) that regresses at 1 m/s from the start.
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
*TABLE
1, 3
0.1, 0.1, 0.1
*CFD_REACTIVE_PARTICLE
1
1, 1600, 0.005, 1.0, 0, 1.3, 5.0e6, 0
1, 0
*END
