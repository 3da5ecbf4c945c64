*PARAMETER
a = 2.0
*FUNCTION
"f of t"
7
sin(%a*t)
*END
