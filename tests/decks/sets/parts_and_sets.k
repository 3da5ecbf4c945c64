# Parts listed out of order, node sets (one with a blank member, one empty), part sets with
# exclusions and an element set whose members are all blank
*NODE
1, 0.0, 0.0, 0.0
2, 1.0, 0.0, 0.0
4, 1.0, 1.0, 0.0
9, 0.0, 1.0, 0.0
*PART
"Plate"
[7, 3, 5], 1, 0, 0.0, 90.0
*PART
"Beam"
[11, 1], 1, 0, 2.5
*PART

2, 0
*SET_NODE
"Corner"
3
9, 0, 1
*SET_NODE
4
0
*SET_PART
"Odd"
10
1, 2, 3
-2
*SET_PART
12
-11
1..11
*SET_ELEMENT
"Nothing yet"
20
0, 0
*END
