*SET_NODE
"second title"
7
1, 2, 3
# a comment between list lines
4
*DEBUG
12345678901234567890
*SMP
   42
*GPU_MEMORY
1, -5
*LOAD_PRESSURE
$ the id line, then the data line
12
6, 1, 3, 2.0, 0.0, 1.0
*LOAD_PRESSURE
6, 2, 3
*SPRINGBACK
1.5d2, 2.5D+1, 1e2, 1.0-3
*SET_FACE
9
*END
