# A tube of air, 0.4 m in 40 cells of 10 mm, made a wind tunnel whose inflow rises from rest
# to 100 m/s over the 2 ms of the run.
*GPU
0, 0, 0, 0, 1
*UNIT_SYSTEM
SI
*TIME
2.0e-3
*CFD_DOMAIN
1, 1
0, 0, 0.01, 1, 0, 0, 0, 0
0, 0, 0, 0.4, 0.01, 0.01, 0
1, 1, 1, 1, 1, 1
0, 0, 0
*CURVE
1
0, 0
2.0e-3, 100
*CFD_WIND_TUNNEL
1, 0, 0, 0, 0, 0, 0
0, 0, 0
*END
