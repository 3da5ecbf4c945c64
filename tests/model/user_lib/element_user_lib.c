/* A user material library in miniature: it calls the element functions that the executable
 * loading it exports, with every argument by reference, as such libraries do. */

extern void element_nodes_(const int* index, const int* type, int* nodes);
extern void ip_coord_(const int* index, const int* type, const int* point, double* xyz);
extern int element_i2u_(const int* index, const int* type);

/* Nodes of the element and the position of one of its integration points; returns the
 * element's user id. */
int user_probe_element(int index, int type, int point, int* nodes, double* xyz) {
    element_nodes_(&index, &type, nodes);
    ip_coord_(&index, &type, &point, xyz);
    return element_i2u_(&index, &type);
}
