# Sod shock tube: 1 m of gas in 200 cells of 5 mm, 10 kg/m3 at 2.5 MJ/m3 on the left,
# 1.25 kg/m3 at 0.25 MJ/m3 on the right.
*GPU
0, 0, 0, 0, 1
*UNIT_SYSTEM
SI
*TIME
1.0e-4
*CFD_DOMAIN
1, 1
0, 0, 0.005, 0, 0, 0, 0, 0
0, 0, 0, 1.0, 0.005, 0.005, 0
1, 1, 1, 1, 1, 1
0, 0, 0
*GEOMETRY_BOX
1
0, 0, 0, 0.5, 0.005, 0.005
*GEOMETRY_BOX
2
0.5, 0, 0, 1.0, 0.005, 0.005
*CFD_GAS
1
-1, 1, 0
10, 1.4, 2.5e6, 0, 0, 0, 0, 0
0, 0, 0, 0, 0, 0, 0, 0
0, 0, 0, 0, 0, 0, 0, 0
*CFD_GAS
2
-1, 2, 0
1.25, 1.4, 2.5e5, 0, 0, 0, 0, 0
0, 0, 0, 0, 0, 0, 0, 0
0, 0, 0, 0, 0, 0, 0, 0
*END
