*PARAMETER
a = 1
~if [%a == 1]
*OUTPUT_DEBUG
"never closed"
*END
