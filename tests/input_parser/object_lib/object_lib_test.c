/* An object library for the newer parser's tests. Every call is recorded for the test to read
   back (last_call). Material "fail" and object "fail" fail; object "plate" delivers a node
   relocation in two blocks and two files, object "broken" one block and then a failure. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef void (*text_sink)(const char*, int32_t*, void*);
typedef void (*file_sink)(const char*, const char*, int32_t*);

static char last[4096];

const char* last_call(void) {
    return last;
}

void loadMaterialObject(const char* id, int32_t* calibration, int32_t* revision,
                        int32_t* material_id, int32_t* id_base, int32_t* length, char* buffer,
                        int32_t* zero, char* scratch, int32_t* count, const char* records,
                        int32_t* status) {
    (void)zero;
    (void)scratch;
    snprintf(last, sizeof last, "%s|%d|%d|%d|%d|%d|%d|%s", id, *material_id, *calibration,
             *revision, *id_base, *length, *count, records);
    if (strcmp(id, "fail") == 0) {
        *status = 3;
        return;
    }
    /* A final line without a line feed is a line too. */
    int n = snprintf(buffer, (size_t)*length, "*OUTPUT_DEBUG\n\"material %d\"\n*TIME\n%d",
                     *material_id, *id_base);
    *length = n;
    *status = 0;
}

void loadObject(const char* id, int32_t* calibration, int32_t* revision, text_sink text,
                void* context, file_sink file, void* none, char* scratch, int32_t* count,
                const char* records, int32_t* status) {
    (void)none;
    (void)scratch;
    snprintf(last, sizeof last, "%s|%d|%d|%d|%s", id, *calibration, *revision, *count, records);
    if (strcmp(id, "plate") == 0) {
        const char* a = "*RELOCATE_NODE\n1, 1.0, 0";
        const char* b = ", 0\n";
        int32_t la = (int32_t)strlen(a), lb = (int32_t)strlen(b);
        text(a, &la, context);
        text(b, &lb, context);
        const char* code = "def f(x):\n    return 2 * x\n";
        int32_t lc = (int32_t)strlen(code);
        file("lib/tools.py", code, &lc);
        int32_t ld = 4;
        file("data.csv", "1,2\n", &ld);
        *status = 0;
        return;
    }
    if (strcmp(id, "broken") == 0) {
        const char* a = "*TIME\n5\n";
        int32_t la = (int32_t)strlen(a);
        text(a, &la, context);
    }
    *status = 1;
}
