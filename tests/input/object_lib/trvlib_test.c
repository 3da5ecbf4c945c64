/* An object library for the tests: one model object ("plate": a box of part 1 with a nested
   material object), one material ("steel", its modulus from the parameter "E" when given) and
   an error for every other name. Arguments by reference, texts blank-padded with their
   lengths at the end. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void (*line_cb)(const char*, const int*, void*);
typedef void (*data_cb)(const char*, const int*, const char*, const int*, void*);

static int is_name(const char* field, size_t length, const char* name) {
    size_t n = strlen(name);
    if (length < n || strncmp(field, name, n) != 0) return 0;
    for (size_t k = n; k < length; ++k)
        if (field[k] != ' ') return 0;
    return 1;
}

static void units_si(char* units, size_t length) {
    memset(units, ' ', length);
    memcpy(units, "SI", 2);
}

/* The value of parameter "name =" among the records, or fallback. */
static double parameter(const int* count, const char* records, size_t width, const char* name,
                        double fallback) {
    size_t n = strlen(name);
    for (int k = 0; k < *count; ++k) {
        const char* r = records + (size_t)k * width;
        if (strncmp(r, name, n) == 0 && (r[n] == ' ' || r[n] == '=')) {
            const char* eq = memchr(r, '=', width);
            if (eq != NULL) return strtod(eq + 1, NULL);
        }
    }
    return fallback;
}

void trvlib_object_build(const char* name, const int* i1, const int* i2, line_cb line,
                         void* line_context, data_cb data, void* data_context, char* units,
                         const int* count, const char* parameters, int* error,
                         size_t name_length, size_t units_length, size_t parameter_length) {
    (void)i1;
    (void)i2;
    (void)count;
    (void)parameters;
    (void)parameter_length;
    units_si(units, units_length);
    if (!is_name(name, name_length, "plate")) {
        *error = 7;
        return;
    }
    const char* first = "*COMPONENT_BOX\n1, 1, 2, 2, 1\n0, 0, 0, 0.1, 0.1, 0.01\n";
    const char* second = "*PART\n1, 1\n*MAT_OBJECT\nsteel, 1\n*END\n";
    int n = (int)strlen(first);
    line(first, &n, line_context);
    n = (int)strlen(second);
    line(second, &n, line_context);
    const char* file = "plate_note.bin";
    const char bytes[4] = {1, 2, 3, 4};
    int name_n = (int)strlen(file), bytes_n = 4;
    data(file, &name_n, bytes, &bytes_n, data_context);
    *error = 0;
}

void trvlib_material_build(const char* name, const int* i1, const int* i2, const int* material,
                           const int* id_base, int* length, char* buffer, const int* concealed,
                           char* units, const int* count, const char* parameters, int* error,
                           size_t name_length, size_t buffer_length, size_t units_length,
                           size_t parameter_length) {
    (void)i1;
    (void)i2;
    (void)id_base;
    (void)concealed;
    units_si(units, units_length);
    if (!is_name(name, name_length, "steel")) {
        *error = 7;
        *length = 0;
        return;
    }
    const double E = parameter(count, parameters, parameter_length, "E", 2.1e11);
    char text[200];
    int n = snprintf(text, sizeof text, "*MAT_ELASTIC\n%d, 7800, %.6g, 0.3\n", *material, E);
    if (n < 0 || (size_t)n > buffer_length || n > *length) {
        *error = 8;
        return;
    }
    memcpy(buffer, text, (size_t)n);
    *length = n;
    *error = 0;
}

void trvlib_error_text(const int* code, int* length, char* buffer, size_t buffer_length) {
    const char* text = *code == 7 ? "Unknown object in the test library" : "Test library error";
    size_t n = strlen(text);
    if (n > buffer_length) n = buffer_length;
    memset(buffer, ' ', buffer_length);
    memcpy(buffer, text, n);
    *length = (int)n;
}
