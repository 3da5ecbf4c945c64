# The element functions for user material libraries must stay in the executable (and be
# exported by it) even where nothing in the program calls them yet.
target_link_options(${lib} INTERFACE
  "LINKER:--undefined=element_i2u_,--undefined=element_neighbor_list_"
  "LINKER:--undefined=element_nodes_,--undefined=ip_coord_")
