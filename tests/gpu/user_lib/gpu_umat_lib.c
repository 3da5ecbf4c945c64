/* A user GPU material library as a user would build one: model 1 is complete, model 2 has a
   configuration but no device function, model 3 declares itself undefined, model 4 is a
   total-strain elastic model that keeps a strain measure for a damage property, and model 9
   lies beyond the probed range. */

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

/* History: 0 the accumulated xx strain increment, 1 the last one, 2 and 3 the damage values
   (written by the damage step). */
void mat_user_4_config(unsigned char* config, int32_t* prop) {
    config[0] = 1;
    const int32_t indices[7] = {0, 1, -1, -1, -1, 2, 3};
    for (int k = 0; k < 7; ++k)
        prop[k + 1] = indices[k];
}

void mat_user_4_gpu(struct Host host, struct Device d, void* stream) {
    (void)stream;
    const double G = host.param_block[196], K = host.param_block[197];
    for (uint64_t i = 0; i < d.point_count; ++i) {
        if (d.element_status[i / (uint64_t)d.points_per_element] > 0) continue;
        const double* e = d.strain + 6 * i;
        const double mean = (e[0] + e[1] + e[2]) / 3.0;
        for (int c = 0; c < 3; ++c) {
            d.stress[6 * i + c] = 2.0 * G * (e[c] - mean) + 3.0 * K * mean;
            d.stress[6 * i + c + 3] = G * e[c + 3];
        }
        double* h = d.history + i * (uint64_t)d.history_count;
        const double de = d.strain_increment[6 * i] < 0 ? -d.strain_increment[6 * i]
                                                          : d.strain_increment[6 * i];
        h[0] += de;
        h[1] = de;
    }
}

void mat_user_9_config(unsigned char* config, int32_t* prop) {
    config[0] = 1;
    (void)prop;
}
