# A block of 6 x 6 x 6 conducting hexahedra, 6 cm wide (part 1), whose temperature starts at
# 1000 x (0 to 60 K across it); sensors at two corners. The tests add *TIME and their commands.
*UNIT_SYSTEM
SI
*OUTPUT
1.0, 0.05
*COMPONENT_BOX
1, 1, 6, 6, 6
0, 0, 0, 0.06, 0.06, 0.06
*PROP_THERMAL
1, 0.0, 1000.0, 1.0e4, 0.9, 0.0, 0.0, 1
*MAT_ELASTIC
1, 1000, 1.0e7, 0.0, 0, 1
*PART
1, 1
*FUNCTION
1
1000*x
*INITIAL_TEMPERATURE
6, 1, 1, 0
*CURVE
2
0.0, 1.0
100.0, 1.0
*OUTPUT_SENSOR
1, 1, 0.005, 0.005, 0.005
*OUTPUT_SENSOR
2, 1, 0.055, 0.055, 0.055
*END
