*INCLUDE
"inner"
leaf.k
*PART
"plate"
1, 1
*END
