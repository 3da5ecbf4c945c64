/*
 * Recognises UNC paths, runs the admission of a UNC working directory and serialises a sandbox
 * layout into a byte buffer. The admission goes from the form of the path to its canonical form
 * and then to the probe, which here always refuses, so checkUncWorkingDirectory never returns
 * true. The serialiser is not called by the admission; it writes a fixed 52-byte head, appends the
 * variable parts behind it and then fills in the offsets to them. All numbers are stored low byte
 * first, whatever the host's byte order.
 */
#include "python/direct_unc.hpp"

#include <cwctype>
#include <exception>
#include <filesystem>
#include <limits>
#include <system_error>

namespace tervane {

namespace fs = std::filesystem;

namespace {

// Overwrites two bytes that must already exist; 0x1234 is stored as 34 12.
void put_u16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFFU);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFU);
}

void append_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.resize(b.size() + 4);
    put_u32(b, b.size() - 4, v);
}

// Alignment counts from the start of the buffer: a size of 62 grows to 64, and 64 stays as it is.
void pad4(std::vector<std::uint8_t>& b) {
    while (b.size() % 4 != 0)
        b.push_back(0);
}

// Length, bytes, one zero byte, starting on a multiple of four; answers where it starts.
std::size_t append_string(std::vector<std::uint8_t>& b, const std::string& s) {
    pad4(b);
    const std::size_t at = b.size();
    // The stored length leaves out the closing zero byte. With "0.1.0" appended at 52, the length
    // 5 fills 52 to 55, the text 56 to 60 and the zero 61.
    append_u32(b, static_cast<std::uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return at;
}

// Count, one offset per string (each from its own slot to its string), then the strings.
std::size_t append_vector(std::vector<std::uint8_t>& b, const std::vector<std::string>& items) {
    pad4(b);
    const std::size_t at = b.size();
    append_u32(b, static_cast<std::uint32_t>(items.size()));
    // All slots are reserved before the first string is appended, so that they stay contiguous
    // behind the count. They are addressed by index, not by pointer, because appending may
    // reallocate the buffer.
    b.resize(b.size() + 4 * items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t slot = at + 4 + 4 * i;
        const std::size_t s = append_string(b, items[i]);
        // For a one-item vector starting at 64, the slot is at 68 and the string at 72, so the
        // stored offset is 4.
        put_u32(b, slot, static_cast<std::uint32_t>(s - slot));
    }
    return at;
}

} // namespace

bool isNativeUncPath(const std::wstring& path) {
    if (path.size() < 5 || path[0] != L'\\' || path[1] != L'\\') return false;
    std::wstring head = path.substr(0, 8);
    for (wchar_t& c : head)
        c = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
    // Both device prefixes are refused even when a share follows, so \\?\UNC\server\share does not
    // count as a UNC path here.
    return head.compare(0, 4, L"\\\\?\\") != 0 && head.compare(0, 4, L"\\\\.\\") != 0;
}

bool isNativeUncPath(const fs::path& path) {
    const std::string& narrow = path.native();
    // Ordinary paths leave here without the wide conversion, which can throw on a name with
    // invalid encoding.
    if (narrow.size() < 2 || narrow[0] != '\\' || narrow[1] != '\\') return false;
    try {
        return isNativeUncPath(path.wstring());
    } catch (const std::exception&) {
        return false;
    }
}

bool checkUncWorkingDirectory(const std::wstring& workingDirectory, std::string& message) {
    if (!isNativeUncPath(workingDirectory)) {
        message = "sandboxed Python requires a canonical native UNC working directory; mapped "
                  "remote drives are not supported";
        return false;
    }
    const fs::path path(workingDirectory);
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) {
        message = "sandboxed Python could not canonicalize the UNC working directory for "
                  "confinement";
        return false;
    }
    // Containment is asked in both directions because together they mean the same folder; one
    // direction alone would also accept a parent or a child.
    if (!pathWithin(path, canonical) || !pathWithin(canonical, path)) {
        message = "sandboxed Python requires the UNC working directory and confinement root to "
                  "be the same canonical path";
        return false;
    }
    // Whether the share is remote SMB storage is the system interface's own question; without
    // the interface the probe ends the admission.
    if (!probeDirectUncSupport(message)) return false;
    message.clear();
    return true;
}

bool probeDirectUncSupport(std::string& message) {
    // The interface is a library of one other system only; none exists here to load.
    message = "sandboxed Python cannot safely use this UNC working directory: processmodel.dll "
              "is unavailable";
    return false;
}

bool buildDirectUncSpecification(const SandboxLayout& layout, std::vector<std::uint8_t>& buffer,
                                 std::string& message) {
    // Cleared before the first check, so each refusal leaves an empty buffer.
    buffer.clear();
    if (!isNativeUncPath(layout.workingDirectory) || layout.runtimeFolders.empty()) {
        message = "invalid direct-UNC sandbox layout paths";
        return false;
    }
    std::vector<std::string> readOnly;
    for (const fs::path& r : layout.runtimeFolders) {
        // A single relative or UNC runtime folder rejects the whole layout.
        if (!r.is_absolute() || isNativeUncPath(r)) {
            message = "direct-UNC sandbox runtime paths must be local absolute paths";
            return false;
        }
        readOnly.push_back(r.string()); // narrow paths are UTF-8 here
    }
    std::vector<std::uint8_t>& b = buffer;
    // The head holds the vtable at 8 to 29, two bytes of padding and the table at 32 to 51.
    // Entries not set below keep the zero from this fill.
    b.assign(52, 0);
    put_u32(b, 0, 32);
    b[4] = 'S';
    b[5] = 'B';
    b[6] = 'O';
    b[7] = 'X';
    put_u16(b, 8, 22);  // vtable size
    put_u16(b, 10, 20); // table size
    put_u16(b, 12, 4);  // version
    // Field positions count from the table at 32: 16 leads to the byte at 48, and the entries 4, 8
    // and 12 lead to the offset slots at 36, 40 and 44.
    put_u16(b, 14, 16); // flag byte
    put_u16(b, 26, 8);  // writable paths
    put_u16(b, 28, 12); // read-only paths
    // The distance is subtracted from the table's own position: 32 - 24 = 8, where the vtable
    // starts.
    put_u32(b, 32, 24); // back to the vtable
    b[48] = 1;
    const std::size_t version = append_string(b, "0.1.0");
    const std::size_t writable = append_vector(b, {layout.workingDirectory.string()});
    const std::size_t ro = append_vector(b, readOnly);
    // Offsets count from their own slot and can be written only now that the targets are placed.
    // The version string starts at 52, so its slot at 36 receives 16.
    put_u32(b, 36, static_cast<std::uint32_t>(version - 36));
    put_u32(b, 40, static_cast<std::uint32_t>(writable - 40));
    put_u32(b, 44, static_cast<std::uint32_t>(ro - 44));
    // Checked after the narrowing casts above: offsets that could have wrapped imply a buffer of
    // at least this size, which is discarded whole.
    if (b.size() >= (std::uint64_t{1} << 32)) {
        buffer.clear();
        message = "the direct-UNC sandbox layout is too large";
        return false;
    }
    message.clear();
    return true;
}

} // namespace tervane
