/* A user material library with both forms of its model, as a user would ship one for runs on
   the CPU and on devices: user material 3 (type 12) is linear elasticity (E and nu in parameter
   slots 2 and 3) whose equivalent strain increment stands in as the plastic strain increment
   (history 1) and its sum as the plastic strain (history 0), so that a strain-driven damage
   property grows; the damage step keeps D and D2 in history 2 and 3. Both forms call one point
   body, so any difference between the runs comes from the solver, not from the library. */

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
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

/* The first word is the device's stiffness codes: largest shear and bulk values of the
   element's points into its record (the CPU keeps the last point's, the same for this model). */
typedef struct {
    int codes, plastic_strain, plastic_increment, strain_rate, temperature, volumetric_strain,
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

struct Device {
    int32_t *point_failed, *element_status;
    const int32_t* curve_records;
    const double *curve_pairs, *strain;
    double *strain_increment, *stress;
    const double *fmat, *umat;
    double *d17, *d16, *history, *eos_pressure;
    void* unused;
    double *shear, *bulk, *stiff2, *stiff3;
    int32_t eos_id, history_count, points_per_element, pad;
    uint64_t point_count, soa_stride;
    double dt_prev, dt, time;
};

struct Host {
    double* param_block;
};

/* A test may name a gate variable for the damage step (the step runs only while it is above
   0) in BOTH_PATHS_UMAT_GATE; without it there is none. */
static int gate(void) {
    const char* g = getenv("BOTH_PATHS_UMAT_GATE");
    return g != NULL && g[0] != '\0' ? atoi(g) : -1;
}

static void moduli(const double* parm, double* G, double* K) {
    const double E = parm[1], nu = parm[2];
    *G = E / (2.0 * (1.0 + nu));
    *K = E / (3.0 * (1.0 - 2.0 * nu));
}

/* A test may have the model fail a point itself, once its strain sum reaches the value of
   BOTH_PATHS_UMAT_FAIL_STRAIN: the stress goes to 0 and the point is reported failed at every
   update from then on. */
static double fail_strain(void) {
    const char* f = getenv("BOTH_PATHS_UMAT_FAIL_STRAIN");
    return f != NULL && f[0] != '\0' ? atof(f) : 0.0;
}

/* 1 when the point is failed. */
static int point(const double* parm, const double* d, double* stress, double* history,
                 double* G, double* K) {
    moduli(parm, G, K);
    const double mean = (d[0] + d[1] + d[2]) / 3.0;
    for (int k = 0; k < 3; ++k) stress[k] += 2.0 * *G * (d[k] - mean) + 3.0 * *K * mean;
    for (int k = 3; k < 6; ++k) stress[k] += *G * d[k];
    double s = 0.0;
    for (int k = 0; k < 3; ++k) s += (d[k] - mean) * (d[k] - mean);
    for (int k = 3; k < 6; ++k) s += 0.5 * d[k] * d[k];
    history[1] = sqrt(2.0 / 3.0 * s);
    history[0] += history[1];
    static double limit = -1.0;
    if (limit < 0.0) limit = fail_strain();
    if (limit > 0.0 && history[0] >= limit) {
        for (int k = 0; k < 6; ++k) stress[k] = 0.0;
        return 1;
    }
    return 0;
}

void mat_user_3_config(Config* c, Prop* p) {
    c->gpu = 1;
    c->history_count = 4;
    c->plastic_strain = 0;
    c->damage = 2;
    /* A model that fails its points itself declares no failure type for the damage step. */
    c->failure_type = fail_strain() > 0.0 ? 0 : 1;
    p->codes = (2 << 6) | (2 << 4);
    p->plastic_strain = 0;
    p->plastic_increment = 1;
    p->damage = 2;
    p->damage2 = 3;
    p->gate = gate();
}

void init_mat_user_3(InitArgs* a) {
    double G, K;
    moduli(a->parm, &G, &K);
    a->stiffness[0] = G;
    a->stiffness[1] = K;
}

void mat_user_3(UpdateArgs* a) {
    double G, K;
    if (point(a->parm, a->deps, a->stress, a->history, &G, &K)) ++*a->failed_points;
    a->stiffness[0] = G;
    a->stiffness[1] = K;
}

void init_mat_user_3_gpu(void) {}

void mat_user_3_gpu(struct Host host, struct Device d, void* stream) {
    (void)stream;
    const uint64_t ppe = (uint64_t)d.points_per_element;
    for (uint64_t i = 0; i < d.point_count; ++i) {
        /* An element out of the computation is not updated, as on the CPU. */
        if (d.element_status[i / ppe] > 0) continue;
        if (point(host.param_block, d.strain_increment + 6 * i, d.stress + 6 * i,
                  d.history + i * (uint64_t)d.history_count, &d.shear[i], &d.bulk[i]))
            d.point_failed[i] = 1;
    }
}
