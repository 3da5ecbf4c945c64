# Two copper blocks, 3 x 3 x 2 hexahedra each, held in place with the upper one (part 2,
# shifted by 5 mm in x) pressed 50 um into the lower one (part 1): the penetration stays, so
# the contact carries the same pressure every cycle and conducts heat from the hot block
# (400 K) into the cold one (300 K) through the contact's conductance (curve 3, 1e8 W/m^2K).
# Both blocks also conduct heat inside (k = 100 W/(m K)).
*UNIT_SYSTEM
SI
*TIME
4.0e-4
*OUTPUT
1.0e-4, 1.0e-5
*COMPONENT_BOX
1, 1, 3, 3, 2
0, 0, 0, 0.03, 0.03, 0.02
*COMPONENT_BOX
2, 2, 3, 3, 2
0.005, 0, 0.01995, 0.035, 0.03, 0.03995
*PROP_THERMAL
1, 0.0, 400.0, 1.0e2, 0.9, 350.0, 0.0, 1
*MAT_ELASTIC
1, 8960, 117e9, 0.3, 0, 1
*PART
1, 1
*PART
2, 1
*BC_MOTION
P, 1, XYZ, 0
*BC_MOTION
P, 2, XYZ, 0
*INITIAL_TEMPERATURE
6, 1, 0, 300.0
*INITIAL_TEMPERATURE
6, 2, 0, 400.0
*CURVE
3
0.0, 1.0e8
1.0e12, 1.0e8
*CONTACT
5
P, 2, P, 1, 0.0, 1.0e12
0, 0, 0, 0, 0, 0, 0
0, 0, 3, 30.0
*OUTPUT_SENSOR
1, 1, 0.015, 0.015, 0.019
*OUTPUT_SENSOR
2, 1, 0.02, 0.015, 0.021
*END
