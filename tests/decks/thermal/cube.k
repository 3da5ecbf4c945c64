# One conducting hexahedron of 1 cm (part 1, rho c V = 1 J/K, emissivity 1) at 1000 K, with
# its x = 0 face as face set 1. The tests add *TIME and their load commands.
*UNIT_SYSTEM
SI
*OUTPUT
1.0, 0.1
*NODE
1, 0.0, 0.0, 0.0
2, 0.01, 0.0, 0.0
3, 0.01, 0.01, 0.0
4, 0.0, 0.01, 0.0
5, 0.0, 0.0, 0.01
6, 0.01, 0.0, 0.01
7, 0.01, 0.01, 0.01
8, 0.0, 0.01, 0.01
*ELEMENT_SOLID
1, 1, 1, 2, 3, 4, 5, 6, 7, 8
*PROP_THERMAL
1, 0.0, 1000.0, 1.0e4, 0.9, 0.0, 1.0, 1
*MAT_ELASTIC
1, 1000, 1.0e7, 0.0, 0, 1
*PART
1, 1
*SET_FACE
1
1, 4, 8, 5
*INITIAL_TEMPERATURE
6, 1, 0, 1000.0
*CURVE
1
0.0, 1.0
100.0, 1.0
*END
