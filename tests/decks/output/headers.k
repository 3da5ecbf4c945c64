# Run settings, a material and one part: the text result files every model has get their
# headers.
*UNIT_SYSTEM
SI
*TIME
1.0e-4
*OUTPUT
1.0e-5, 1.0e-6, 1.0
*MAT_ELASTIC
"Steel"
1, 7800.0, 2.1e11, 0.3
*PART
"Plate"
4, 1, 0
*END
