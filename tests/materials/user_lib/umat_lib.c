/* A user material library as a user would build it: plain C, the records declared here from
   their documented layout. User material 1 is linear elasticity (E and nu in parameter slots
   2 and 3); user material 2 lacks its device initialisation; user material 3 declares what
   umat_test_mode asks for, so that the host's checks of a declaration can be tried. */

#include <math.h>
#include <string.h>

typedef struct {
    int index;
    char name[40];
} Output;

typedef struct {
    unsigned char gpu;
    int history_count, plastic_strain, temperature, direction, damage, failure_type,
        failure_type_parm, curve_parms[50];
    Output outputs[50];
} Config;

typedef struct {
    int unused, plastic_strain, plastic_increment, strain_rate, temperature, volumetric_strain,
        damage, damage2, gate;
} Prop;

typedef struct {
    const int* lc_idat;
    const double* lc_val;
    double *strain, *stress, *coord, *history, *parm, *stiffness;
    int element, point, element_type, part;
    int* faces;
    double *face_area, *face_normal;
} InitArgs;

typedef struct {
    int *failed_points, *mesh_changed;
    const int* lc_idat;
    const double* lc_val;
    double *strain, *deps, *stress, *fmat, *umat, *history, *parm, *stiffness;
    double element_volume0, element_volume, point_volume0, point_volume;
    int element, point, element_type, pad1;
    double dt, time;
    int part, pad2;
    int* faces;
    double *face_area, *face_normal;
} UpdateArgs;

int umat_test_mode = 0;

void umat_test_set_mode(int mode) { umat_test_mode = mode; }

static void moduli(const double* parm, double* G, double* K) {
    const double E = parm[1], nu = parm[2];
    *G = E / (2.0 * (1.0 + nu));
    *K = E / (3.0 * (1.0 - 2.0 * nu));
}

/* History: 0 damage, 1 updates seen. */
void mat_user_1_config(Config* c, Prop* p) {
    c->history_count = 2;
    c->damage = 0;
    p->damage = 0;
    c->outputs[0].index = 1;
    strcpy(c->outputs[0].name, "updates");
}

void init_mat_user_1(InitArgs* a) {
    double G, K;
    moduli(a->parm, &G, &K);
    a->stiffness[0] = G;
    a->stiffness[1] = K;
    /* Neither is the host's to take back. */
    a->stress[0] = 999.0;
    a->strain[0] = 999.0;
}

void mat_user_1(UpdateArgs* a) {
    double G, K;
    moduli(a->parm, &G, &K);
    const double* d = a->deps;
    const double mean = (d[0] + d[1] + d[2]) / 3.0;
    for (int k = 0; k < 3; ++k) a->stress[k] += 2.0 * G * (d[k] - mean) + 3.0 * K * mean;
    for (int k = 3; k < 6; ++k) a->stress[k] += G * d[k];
    a->history[1] += 1.0;
    a->stiffness[0] = G;
    a->stiffness[1] = K;
    a->parm[1] = -1.0; /* the host never takes parameters back from an update */
}

void init_mat_user_1_gpu(void) {}
void mat_user_1_gpu(void) {}

void mat_user_2_config(Config* c, Prop* p) {
    (void)p;
    c->history_count = 1;
}
void init_mat_user_2(InitArgs* a) { (void)a; }
void mat_user_2(UpdateArgs* a) { (void)a; }
void mat_user_2_gpu(void) {}

/* Mode 0: a sound declaration that leaves the three leading indices untouched and names a
   long output; 1..5: one field out of the host's range each. */
void mat_user_3_config(Config* c, Prop* p) {
    c->history_count = 60;
    c->damage = 4;
    c->failure_type = 3;
    c->curve_parms[0] = 6;
    c->curve_parms[1] = 9;
    c->outputs[0].index = 49;
    strcpy(c->outputs[0].name, "a name of thirty-eight characters long");
    p->damage = 4;
    switch (umat_test_mode) {
    case 1: c->plastic_strain = 60; break;
    case 2: c->outputs[1].index = 50; strcpy(c->outputs[1].name, "late"); break;
    case 3: c->curve_parms[2] = 200; break;
    case 4: c->history_count = 1 << 30; break;
    case 5: p->gate = 75; break;
    case 6: c->failure_type_parm = 200; break;
    default: break;
    }
}
void init_mat_user_3(InitArgs* a) { (void)a; }
void mat_user_3(UpdateArgs* a) { (void)a; }
void init_mat_user_3_gpu(void) {}
void mat_user_3_gpu(void) {}

/* User material 4: the elasticity of user material 1 with its damage property (failure type
   1), the damage in history variable 0; the equivalent strain increment stands in as the
   plastic strain increment (variable 3) and its sum as the plastic strain (variable 2), so
   that a strain-driven damage grows. */
void mat_user_4_config(Config* c, Prop* p) {
    mat_user_1_config(c, p);
    c->history_count = 4;
    c->failure_type = 1;
    p->plastic_strain = 2;
    p->plastic_increment = 3;
}
void init_mat_user_4(InitArgs* a) { init_mat_user_1(a); }
void mat_user_4(UpdateArgs* a) {
    mat_user_1(a);
    const double* d = a->deps;
    const double mean = (d[0] + d[1] + d[2]) / 3.0;
    double s = 0.0;
    for (int k = 0; k < 3; ++k) s += (d[k] - mean) * (d[k] - mean);
    for (int k = 3; k < 6; ++k) s += 0.5 * d[k] * d[k];
    a->history[3] = sqrt(2.0 / 3.0 * s);
    a->history[2] += a->history[3];
}
void init_mat_user_4_gpu(void) {}
void mat_user_4_gpu(void) {}
