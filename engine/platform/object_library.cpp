/*
 * Loads a shared library on first use and wraps its C entry points in functions that take and
 * return C++ strings. The wrappers obtain the one shared Library record through opened and check
 * their own entry point, so an absent library or symbol becomes kObjectLibraryMissing or a
 * substitute text rather than a crash. The build calls pass blank-padded fixed-width text with the
 * lengths as trailing values, while the load calls pass zero-terminated strings. Resetting unloads
 * the library and lets the next call search again.
 */
#include "platform/object_library.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tervane {

namespace {

constexpr std::int32_t kMaterialBuffer = 1'000'000;
constexpr std::int32_t kErrorBuffer = 256;

using ObjectBuild = void (*)(const char*, const std::int32_t*, const std::int32_t*,
                             trvlib_line_callback, void*, trvlib_data_callback, void*, char*,
                             const std::int32_t*, const char*, std::int32_t*, std::size_t,
                             std::size_t, std::size_t);
using MaterialBuild = void (*)(const char*, const std::int32_t*, const std::int32_t*,
                               const std::int32_t*, const std::int32_t*, std::int32_t*, char*,
                               const std::int32_t*, char*, const std::int32_t*, const char*,
                               std::int32_t*, std::size_t, std::size_t, std::size_t, std::size_t);
using ErrorText = void (*)(const std::int32_t*, std::int32_t*, char*, std::size_t);
using LoadMaterial = void (*)(const char*, std::int32_t*, std::int32_t*, std::int32_t*,
                              std::int32_t*, std::int32_t*, char*, std::int32_t*, char*,
                              std::int32_t*, const char*, std::int32_t*);
using LoadObject = void (*)(const char*, std::int32_t*, std::int32_t*, ObjectTextSink, void*,
                            ObjectFileSink, void*, char*, std::int32_t*, const char*,
                            std::int32_t*);
constexpr std::size_t kScratchBuffer = 256;

// A null entry point means the library or that symbol was not found. Each pointer is valid only
// while handle stays open.
struct Library {
    bool tried = false;
    void* handle = nullptr;
    ObjectBuild object = nullptr;
    MaterialBuild material = nullptr;
    ErrorText error = nullptr;
    LoadMaterial loadMaterial = nullptr;
    LoadObject loadObject = nullptr;
};
Library library;

// An environment setting that is not empty wins and is made absolute, which gives dlopen a path
// with a slash instead of a bare name to look up in the system's library directories. Otherwise
// the library is expected beside the running executable; an unreadable link gives an empty path,
// which opened treats as no library.
std::filesystem::path library_path() {
    std::error_code ec;
    if (const char* set = std::getenv("TERVANE_OBJECT_LIBRARY"); set != nullptr && *set != 0) {
        const std::filesystem::path p = std::filesystem::absolute(set, ec);
        return ec ? std::filesystem::path(set) : p;
    }
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path() / "libtrvlib.so";
}

Library& opened() {
    if (library.tried) return library;
    // Set before the attempt, so a failed load is remembered too and is not repeated on each call
    // until object_library_reset.
    library.tried = true;
    const std::filesystem::path path = library_path();
    if (path.empty() || !std::filesystem::exists(path)) return library;
    // RTLD_NOW resolves the library's symbols here, so an unresolved one fails the load instead of
    // a later call. RTLD_LOCAL keeps its names out of the lookup for libraries loaded afterwards.
    library.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.handle == nullptr) return library;
    library.object = reinterpret_cast<ObjectBuild>(dlsym(library.handle, "trvlib_object_build"));
    library.material =
        reinterpret_cast<MaterialBuild>(dlsym(library.handle, "trvlib_material_build"));
    library.error = reinterpret_cast<ErrorText>(dlsym(library.handle, "trvlib_error_text"));
    library.loadMaterial =
        reinterpret_cast<LoadMaterial>(dlsym(library.handle, "loadMaterialObject"));
    library.loadObject = reinterpret_cast<LoadObject>(dlsym(library.handle, "loadObject"));
    return library;
}

// Cuts or blank-pads to exactly width characters: with width 5, "ab" gets three blanks and
// "abcdefg" becomes "abcde".
std::string field(const std::string& s, std::size_t width) {
    std::string f = s.substr(0, std::min(s.size(), width));
    f.resize(width, ' ');
    return f;
}

// Lays the parameters end to end without separators, so parameter k, counted from 0, starts at k *
// kObjectTextLength. An empty list still yields one blank field, giving the library real storage
// to point at while the count says 0.
std::string packed(const std::vector<std::string>& parameters) {
    std::string all;
    for (const std::string& p : parameters)
        all += field(p, kObjectTextLength);
    if (all.empty()) all = std::string(kObjectTextLength, ' ');
    return all;
}

} // namespace

ObjectBuildResult trvlib_object_build(const std::string& name, std::int32_t i1, std::int32_t i2,
                                      trvlib_line_callback line, trvlib_data_callback data,
                                      const std::vector<std::string>& parameters) {
    ObjectBuildResult r;
    r.units.assign(kUnitTextLength, ' ');
    Library& l = opened();
    if (l.object == nullptr) {
        r.error = kObjectLibraryMissing;
        return r;
    }
    const std::string n = field(name, kObjectTextLength);
    const std::string p = packed(parameters);
    const auto count = static_cast<std::int32_t>(parameters.size());
    // Scalars go by address and text lengths by value at the end, in the order name, units, single
    // parameter. The last is the width of one field, not of the whole packed string.
    l.object(n.c_str(), &i1, &i2, line, nullptr, data, nullptr, r.units.data(), &count, p.data(),
             &r.error, n.size(), r.units.size(), kObjectTextLength);
    return r;
}

ObjectBuildResult trvlib_material_build(const std::string& name, std::int32_t i1, std::int32_t i2,
                                        std::int32_t material_id, std::int32_t id_base,
                                        std::int32_t concealed,
                                        const std::vector<std::string>& parameters,
                                        std::string& text) {
    ObjectBuildResult r;
    r.units.assign(kUnitTextLength, ' ');
    text.clear();
    Library& l = opened();
    if (l.material == nullptr) {
        r.error = kObjectLibraryMissing;
        return r;
    }
    const std::string n = field(name, kObjectTextLength);
    const std::string p = packed(parameters);
    const auto count = static_cast<std::int32_t>(parameters.size());
    std::string buffer(kMaterialBuffer, ' ');
    // Goes in as the buffer's capacity and is read back as the length of the text. The result is
    // taken whatever r.error says, so callers must check the error before using text.
    std::int32_t length = kMaterialBuffer;
    l.material(n.c_str(), &i1, &i2, &material_id, &id_base, &length, buffer.data(), &concealed,
               r.units.data(), &count, p.data(), &r.error, n.size(), buffer.size(), r.units.size(),
               kObjectTextLength);
    // A length the library got wrong must not reach beyond the buffer.
    text = buffer.substr(0, static_cast<std::size_t>(std::clamp(length, 0, kMaterialBuffer)));
    return r;
}

// Gives a text even without the library: code 7 then reads "Object library error 7", and only
// kObjectLibraryMissing has its own wording.
std::string trvlib_error_text(std::int32_t code) {
    Library& l = opened();
    if (l.error == nullptr)
        return code == kObjectLibraryMissing ? "Object library not loaded"
                                             : "Object library error " + std::to_string(code);
    std::string buffer(kErrorBuffer, ' ');
    std::int32_t length = kErrorBuffer;
    l.error(&code, &length, buffer.data(), buffer.size());
    // The returned length is held to 0..256 before resizing, so 300 becomes 256 and -1 becomes 0.
    buffer.resize(static_cast<std::size_t>(std::clamp(length, 0, kErrorBuffer)));
    // The buffer started out blank and may come back padded, so trailing blanks are dropped; an
    // all-blank answer ends as an empty string.
    while (!buffer.empty() && buffer.back() == ' ')
        buffer.pop_back();
    return buffer;
}

// Fills text only when the status is 0; otherwise it stays empty. idBase is handed over by
// address, so the library can change the caller's value, whereas calibration, revision and
// materialId are local copies.
std::int32_t object_library_load_material(const std::string& objectId, std::int32_t calibration,
                                          std::int32_t revision, std::int32_t materialId,
                                          std::int32_t& idBase, std::int32_t recordCount,
                                          const std::string& records, std::string& text) {
    text.clear();
    Library& l = opened();
    if (l.loadMaterial == nullptr) return kObjectLibraryMissing;
    std::string buffer(kMaterialBuffer, '\0');
    std::int32_t length = kMaterialBuffer, zero = 0, status = 0;
    std::string scratch(kScratchBuffer, '\0');
    l.loadMaterial(objectId.c_str(), &calibration, &revision, &materialId, &idBase, &length,
                   buffer.data(), &zero, scratch.data(), &recordCount, records.c_str(), &status);
    if (status == 0)
        // A length the library got wrong must not reach beyond the buffer.
        text = buffer.substr(0, static_cast<std::size_t>(std::clamp(length, 0, kMaterialBuffer)));
    return status;
}

// Output reaches the caller through the two sinks rather than a buffer. Only the text sink is
// given a context; the one for the file sink is null.
std::int32_t object_library_load_object(const std::string& objectId, std::int32_t calibration,
                                        std::int32_t revision, ObjectTextSink textSink,
                                        void* textContext, ObjectFileSink fileSink,
                                        std::int32_t recordCount, const std::string& records) {
    Library& l = opened();
    if (l.loadObject == nullptr) return kObjectLibraryMissing;
    std::int32_t status = 0;
    std::string scratch(kScratchBuffer, '\0');
    l.loadObject(objectId.c_str(), &calibration, &revision, textSink, textContext, fileSink,
                 nullptr, scratch.data(), &recordCount, records.c_str(), &status);
    return status;
}

// No library call may be running, since dlclose can unmap its code. Replacing the whole record
// clears the stale pointers along with tried, so the next call works out the path afresh,
// including a changed environment setting.
void object_library_reset() {
    if (library.handle != nullptr) dlclose(library.handle);
    library = Library{};
}

} // namespace tervane
