# Four gravity loads: the gravity table has three slots.
*TIME
1.0e-4
*LOAD_GRAVITY
"g1"
0, 3, 0, 0, -9.81
*LOAD_GRAVITY
"g2"
0, 3, 0, 0, -9.81
*LOAD_GRAVITY
"g3"
0, 3, 0, 0, -9.81
*LOAD_GRAVITY
"g4"
0, 3, 0, 0, -9.81
*END
