# A curve with scale factors, a constant function, a table and a path.
*CURVE
"Pressure ramp"
7, 0.001, 1.0e6, 3, 5
0.0, 0.0
10.0, 2.5
*FUNCTION
3
2.5
*TABLE
"Yield table"
7, 3
"rate", 100, 200
1.0, 10, 20
*PATH
4
0, 0, 0
1, 0, 0
1, 1, 0
*END
