# A silicon-carbide tile of Johnson-Holmquist ceramic, 20 x 20 x 4 hexahedra (50 x 50 x 10 mm),
# hit at its centre by a steel cylinder (10 mm across, 20 mm long) at 900 m/s. Fully damaged
# ceramic fails its element (failure type 1), so the tile loses most of its elements.
*UNIT_SYSTEM
SI
*TIME
1.0e-5
*OUTPUT
5.0e-6, 5.0e-7, 1.0
*COMPONENT_BOX
1, 1, 20, 20, 4
-0.025, -0.025, -0.01, 0.025, 0.025, 0.0
*COMPONENT_CYLINDER
2, 2, 8, 4, 0, 0
0, 0, 0.0002, 0, 0, 0.0202, 0.005
*MAT_JH_CERAMIC
1, 3215, 1.935e11, 0, 0, 0, 0
0.96, 0.35, 0, 1.0, 0.65, 1.0, 3.7e8, 0
1.17e10, 0, 1.0, 0.48, 0.48, 2.204e11, 3.61e11, 0
1, 0, 0, 0, 0
*MAT_JC
2, 7850, 2.1e11, 0.3
792e6, 510e6, 0.26, 0.014, 1.03, 293, 1793, 1
*PART
1, 1
*PART
2, 2
*INITIAL_VELOCITY
P, 2, 0.0, 0.0, -900.0
*CONTACT
1
P, 2, P, 1
*END
