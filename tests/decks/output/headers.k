# Run settings and one part: the text result files every model has get their headers.
*UNIT_SYSTEM
SI
*TIME
1.0e-4
*OUTPUT
1.0e-5, 1.0e-6
*PART
"Plate"
4, 0, 0
*END
