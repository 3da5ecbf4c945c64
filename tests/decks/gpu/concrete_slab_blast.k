# A concrete slab (concrete 2018), 0.5 m square and 0.1 m thick in 10 x 10 x 2 hexahedra, its
# top face at z = 0, loaded by the air blast of 1 kg of TNT 0.5 m above its centre; the slab
# is free, so the blast's impulse shows as its momentum.
*UNIT_SYSTEM
SI
*TIME
1.0e-3
*OUTPUT
2.5e-4, 1.0e-5, 1.0
*COMPONENT_BOX
1, 1, 10, 10, 2
-0.25, -0.25, -0.1, 0.25, 0.25, 0.0
*MAT_CONCRETE_2018
1, 2400, 1.2e10
1.5e10, 3e10, 40e6, 400e6, 0.05, 0, 3e6, 30e6
0, 0, 0.01, 0.05, 0, 0, 0, 0
0, 1.0, 0, 0.5, 1
*PART
1, 1
*LOAD_AIR_BLAST
1
P, 1, 1.0, 0.0, 0.0, 0.5, 0, 0
0, 0, 0.0, 0.0, 0, 0.0
*END
