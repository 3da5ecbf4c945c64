#pragma once
// The object library: a shared library of ready-made model pieces and materials that turns an
// object name into command text. It is opened with dlopen from the path in the environment
// variable TERVANE_OBJECT_LIBRARY (made absolute), else from libtrvlib.so beside the running
// executable, on first use. Without it the two build operations set error code 4 and do
// nothing else.
//
// The library exports, with every argument by reference and every text a blank-padded field
// whose length follows as a hidden trailing argument (in the order of the texts):
//   trvlib_object_build(name[160], i1, i2, line_cb, line_ctx, data_cb, data_ctx, units[10],
//                       n_parameters, parameters[160 each], error)
//   trvlib_material_build(name[160], i1, i2, material_id, id_base, length, buffer[length],
//                         concealed, units[10], n_parameters, parameters[160 each], error)
//   trvlib_error_text(code, length, buffer[length])
// The line callback receives object command text (lines separated by line feeds), its length
// and the context; the data callback a name, its length, bytes, their count and the context.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
typedef void (*trvlib_line_callback)(const char* text, const std::int32_t* length, void* context);
typedef void (*trvlib_data_callback)(const char* name, const std::int32_t* name_length,
                                     const char* data, const std::int32_t* length, void* context);
}

namespace tervane {

inline constexpr std::int32_t kObjectLibraryMissing = 4;
inline constexpr std::int32_t kObjectTextLength = 160;
inline constexpr std::int32_t kUnitTextLength = 10;

// What the library hands back besides the callbacks.
struct ObjectBuildResult {
    std::string units; // 10 characters
    std::int32_t error = 0;
};

// The parameters go as one text of 160 characters per line.
ObjectBuildResult trvlib_object_build(const std::string& name, std::int32_t i1, std::int32_t i2,
                                      trvlib_line_callback line, trvlib_data_callback data,
                                      const std::vector<std::string>& parameters);

// text receives the material's command text (at most 1,000,000 characters).
ObjectBuildResult trvlib_material_build(const std::string& name, std::int32_t i1, std::int32_t i2,
                                        std::int32_t material_id, std::int32_t id_base,
                                        std::int32_t concealed,
                                        const std::vector<std::string>& parameters,
                                        std::string& text);

// The library's text for an error code; "Object library not loaded" for code 4 without one.
std::string trvlib_error_text(std::int32_t code);

// The same library's entry points for the newer parser, C functions whose integers go by
// reference and whose texts end in a NUL:
//   loadMaterialObject(id, calibration, revision, material_id, id_base, length,
//                      buffer[length], zero, scratch, record_count, records, status)
//   loadObject(id, calibration, revision, text_sink, text_context, file_sink, null, scratch,
//              record_count, records, status)
// The sinks are called zero or more times before loadObject returns, each with one block of
// characters and its length. Status 0 is success; without the library both return
// kObjectLibraryMissing and call nothing.
using ObjectTextSink = void (*)(const char* text, std::int32_t* length, void* context);
using ObjectFileSink = void (*)(const char* name, const char* text, std::int32_t* length);

// text receives at most 1,000,000 characters; idBase may be changed by the library.
std::int32_t object_library_load_material(const std::string& objectId, std::int32_t calibration,
                                          std::int32_t revision, std::int32_t materialId,
                                          std::int32_t& idBase, std::int32_t recordCount,
                                          const std::string& records, std::string& text);
std::int32_t object_library_load_object(const std::string& objectId, std::int32_t calibration,
                                        std::int32_t revision, ObjectTextSink textSink,
                                        void* textContext, ObjectFileSink fileSink,
                                        std::int32_t recordCount, const std::string& records);

// Forgets the opened library (tests; a new path is then read on the next use).
void object_library_reset();

} // namespace tervane
