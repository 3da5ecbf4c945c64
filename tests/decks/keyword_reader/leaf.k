*NODE
5, 1.0, 2.0, 3.0
*PART
"web"
2, 1
*LOAD_FORCE
0, 5, 1, 2, 1.0, 3
*END
