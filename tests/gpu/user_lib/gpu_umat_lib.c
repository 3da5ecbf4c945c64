/* A user GPU material library as a user would build one: model 1 is complete, model 2 has a
   configuration but no device function, model 3 declares itself undefined, and model 9 lies
   beyond the probed range. */

#include <stdint.h>
#include <string.h>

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

void mat_user_1_config(unsigned char* config, int32_t* prop) {
    config[0] = 1;
    (void)prop; /* the defaults stay */
}

void mat_user_1_gpu(struct Host host, struct Device d, void* stream) {
    (void)stream;
    for (uint64_t i = 0; i < d.point_count; ++i) {
        d.stress[6 * i] = host.param_block[0] * d.strain[6 * i] + d.dt;
        d.history[i * (uint64_t)d.history_count] = (double)d.points_per_element;
        d.shear[i] = host.param_block[196];
    }
    host.param_block[0] = -1.0; /* the registry's copy, not the group's block */
}

void mat_user_2_config(unsigned char* config, int32_t* prop) {
    config[0] = 1;
    prop[0] = 130;
    for (int k = 1; k < 8; ++k)
        prop[k] = k + 2;
}

void mat_user_3_config(unsigned char* config, int32_t* prop) {
    (void)config;
    prop[0] = 2;
}

void mat_user_9_config(unsigned char* config, int32_t* prop) {
    config[0] = 1;
    (void)prop;
}
