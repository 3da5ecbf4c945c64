/* An object library for the tests: one model object ("plate": a box of part 1 with a nested
   material object), one material ("steel", its modulus from the parameter "E" when given) and
   an error for every other name. Both sets of entry points deliver the same content: the
   trvlib_* ones (arguments by reference, texts blank-padded with their lengths at the end) and
   loadObject/loadMaterialObject (zero-terminated texts, a text sink and a file sink). */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <stdint.h>

typedef void (*line_cb)(const char*, const int*, void*);
typedef void (*data_cb)(const char*, const int*, const char*, const int*, void*);

/* Each object entry point hands out this piece and the next in two separate calls, so a caller has
   to join them in order. Every line inside a piece carries its own line end. */
static const char* const first = "*COMPONENT_BOX\n1, 1, 2, 2, 1\n0, 0, 0, 0.1, 0.1, 0.01\n";
/* The nested *MAT_OBJECT asks for "steel" as material 1, the number the *PART line refers to, so
   the part gets its material only when the caller fetches that one in turn. */
static const char* const second = "*PART\n1, 1\n*MAT_OBJECT\nsteel, 1\n*END\n";

/* The material text of "steel" into buffer (capacity *length); 0, or 8 when it does not fit. */
static int steel_text(int material, double E, char* buffer, int* length, size_t capacity) {
    char text[200];
    int n = snprintf(text, sizeof text, "*MAT_ELASTIC\n%d, 7800, %.6g, 0.3\n", material, E);
    /* snprintf returns the length without the terminator, and that is the count checked here. On
       refusal neither buffer nor *length is changed. On entry *length is a limit, on return the
       number of characters used: material 5 with 2.1e11 gives 35. */
    if (n < 0 || (size_t)n > capacity || n > *length) return 8;
    /* The terminator is not copied, so the caller must go by *length. */
    memcpy(buffer, text, (size_t)n);
    *length = n;
    return 0;
}

/* Compares a blank-padded field with a zero-terminated name: "plate   " matches "plate", "plates"
   does not. The length test comes first so that a field shorter than the name is never compared
   beyond its end. */
static int is_name(const char* field, size_t length, const char* name) {
    size_t n = strlen(name);
    if (length < n || strncmp(field, name, n) != 0) return 0;
    for (size_t k = n; k < length; ++k)
        if (field[k] != ' ') return 0;
    return 1;
}

/* The field needs room for at least two characters, as "SI" is copied whatever the length. */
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
        /* The character after the name must be a blank or the equals sign, so that looking up "E"
           passes over a record such as "Eta = 3". The first record that matches and has an equals
           sign decides. */
        if (strncmp(r, name, n) == 0 && (r[n] == ' ' || r[n] == '=')) {
            const char* eq = memchr(r, '=', width);
            /* strtod skips leading blanks and stops at the first character that is not part of a
               number, so blank padding after the value does no harm. */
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
    /* The units are set before the name is checked, so they are filled in on a refusal too. */
    units_si(units, units_length);
    /* A refusal returns before any callback runs, so the caller gets no partial object. Code 7 is
       the one trvlib_error_text turns into the "Unknown object" text. */
    if (!is_name(name, name_length, "plate")) {
        *error = 7;
        return;
    }
    int n = (int)strlen(first);
    line(first, &n, line_context);
    n = (int)strlen(second);
    line(second, &n, line_context);
    const char* file = "plate_note.bin";
    /* The bytes have no terminator; the count passed along is the only mark of their end. */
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
    /* parameter_length is the width of one record, and so the step from one parameter to the next.
       Without an "E" record the modulus is 2.1e11. */
    const double E = parameter(count, parameters, parameter_length, "E", 2.1e11);
    *error = steel_text(*material, E, buffer, length, buffer_length);
}

void trvlib_error_text(const int* code, int* length, char* buffer, size_t buffer_length) {
    const char* text = *code == 7 ? "Unknown object in the test library" : "Test library error";
    size_t n = strlen(text);
    /* A text longer than the buffer is cut, and *length then reports the cut length. The rest of
       the buffer is blank, which *length does not count. */
    if (n > buffer_length) n = buffer_length;
    memset(buffer, ' ', buffer_length);
    memcpy(buffer, text, n);
    *length = (int)n;
}

typedef void (*text_sink)(const char*, int32_t*, void*);
typedef void (*file_sink)(const char*, const char*, int32_t*);

/* The packed records are 160 characters each. */
enum { kRecordWidth = 160 };

void loadMaterialObject(const char* id, int32_t* calibration, int32_t* revision,
                        int32_t* material_id, int32_t* id_base, int32_t* length, char* buffer,
                        int32_t* zero, char* scratch, int32_t* count, const char* records,
                        int32_t* status) {
    (void)calibration;
    (void)revision;
    (void)id_base;
    (void)zero;
    (void)scratch;
    if (strcmp(id, "steel") != 0) {
        *status = 7;
        *length = 0;
        return;
    }
    /* This entry point has no separate buffer size, so the incoming *length serves as both limits
       in steel_text and must hold the capacity at the call. */
    const double E = parameter(count, records, kRecordWidth, "E", 2.1e11);
    *status = steel_text(*material_id, E, buffer, length, (size_t)*length);
}

void loadObject(const char* id, int32_t* calibration, int32_t* revision, text_sink text,
                void* context, file_sink file, void* none, char* scratch, int32_t* count,
                const char* records, int32_t* status) {
    (void)calibration;
    (void)revision;
    (void)none;
    (void)scratch;
    (void)count;
    (void)records;
    if (strcmp(id, "plate") != 0) {
        *status = 7;
        return;
    }
    int32_t n = (int32_t)strlen(first);
    text(first, &n, context);
    n = (int32_t)strlen(second);
    text(second, &n, context);
    int32_t bytes_n = 4;
    /* The literal has a fifth byte, its terminator, which the count of 4 leaves out. The content
       thus equals what trvlib_object_build delivers. */
    file("plate_note.bin", "\1\2\3\4", &bytes_n);
    *status = 0;
}
