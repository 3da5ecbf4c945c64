*TIME
1.0
*OUTPUT
0.1
*PART
"not in a continuation"
1, 1
*END
