# Part 5 defined by two PART commands
*PART
"First"
[7, 3, 5], 1
*PART
"Again"
5, 1
*END
