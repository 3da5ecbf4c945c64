# Settings, parameters, a curve, a function, a table, parts and node sets: everything the
# model build sets up before the time loop, with nodes but no elements.
*PARAMETER
term = 1.0e-4
load = 2.5
*UNIT_SYSTEM
SI
*TIME
[%term]
*OUTPUT
[%term/10], [%term/100], [%term*2]
*CURVE
"Load curve"
12
0.0, 0.0
1.0, [%load]
*FUNCTION
"Ramp"
5
min(t*1000, 1.0)
*TABLE
"Grid"
7, 3
0.0, 1.0, 2.0
1.0, 10.0, 20.0
*NODE
1, 0.0, 0.0, 0.0
2, 1.0, 0.0, 0.0
3, 1.0, 1.0, 0.0
*PART
"Plate"
4, 0, 0, 0.002
*PART
"Beam"
9, 0, 0
*SET_NODE
"Edge"
20
1, 2
*SET_PART
"Both"
30
4, 9
*END
