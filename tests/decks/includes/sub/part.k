*node
1, 0.0, 0.0, 0.0
*INCLUDE
deeper\x.k
1,2,3,1,1,1,1,1
