# Two part sets with the id 10
*PART
"Plate"
[1, 2], 1
*SET_PART
10
1
*SET_PART
10
2
*END
