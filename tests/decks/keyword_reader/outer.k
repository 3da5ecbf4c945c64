*INCLUDE
"outer"
inner.k
,,,100,200,300,400,500
*NODE
1, 0.0, 0.0, 0.0
*END
