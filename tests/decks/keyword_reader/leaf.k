*NODE
5, 1.0, 2.0, 3.0
*PART
"web"
2, 1
*END
