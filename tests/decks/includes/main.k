*PART
# a comment
1, x, ns
*INCLUDE
"plate"
sub/part.k
,,,1000,2000,3000,4000,5000
*INCLUDE
mesh.tbm
*END
*PART
