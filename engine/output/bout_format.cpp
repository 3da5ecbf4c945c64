/*
 * Writes, reads and compares the header of a BOUT stream. Texts are stored as a 32-bit length
 * followed by their bytes, and numbers as raw 32-bit values in the machine's byte order, so writer
 * and reader must keep exactly the same field order. The reader rebuilds ids, titles and the id
 * lookup through the same function that callers use to add ids, which keeps the three in step. The
 * comparison then tells whether a header that was read matches the caller's own.
 */
#include "output/bout_format.hpp"

#include <algorithm>
#include <iostream>

namespace trv_output {

namespace {

void putU32(std::ostream& os, std::uint32_t v) {
    os.write(reinterpret_cast<const char*>(&v), sizeof v);
}

// The length is stored in 32 bits, so a text has to be shorter than 4 GiB. No terminator is
// written.
void putText(std::ostream& os, std::string_view text) {
    putU32(os, static_cast<std::uint32_t>(text.size()));
    os.write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool getU32(std::istream& is, std::uint32_t& v) {
    return static_cast<bool>(is.read(reinterpret_cast<char*>(&v), sizeof v));
}

// Reads the bytes of a text in pieces, so that a damaged count fails when the data runs out
// instead of reserving its size first.
bool getText(std::istream& is, std::string& text) {
    std::uint32_t n = 0;
    text.clear();
    if (!getU32(is, n)) return false;
    constexpr std::size_t kPiece = 65536;
    std::size_t left = n;
    while (left > 0) {
        // A count of 150000 is read as 65536, 65536 and 18928 bytes. A count of 0 skips the loop
        // and gives an empty text.
        const std::size_t piece = std::min(left, kPiece);
        const std::size_t at = text.size();
        text.resize(at + piece);
        if (!is.read(text.data() + at, static_cast<std::streamsize>(piece))) return false;
        left -= piece;
    }
    return true;
}

// Returns false so that a caller can report and leave in a single return statement.
bool fail(const std::string& message) {
    std::cerr << message;
    return false;
}

} // namespace

void boutAddId(BoutHeader& header, std::int32_t id, std::string_view title) {
    // Stores the position the id is about to take, so it must run before the push. For a repeated
    // id the lookup keeps the first position, while the lists still gain another entry.
    header.idIndex.try_emplace(id, header.ids.size());
    header.ids.push_back(id);
    // An empty title is replaced by the id printed as an unsigned number, so -1 becomes
    // "4294967295".
    if (title.empty())
        header.titles.push_back(std::to_string(static_cast<std::uint32_t>(id)));
    else
        header.titles.emplace_back(title);
}

// The stream is tested only at the end, since a failed stream ignores the writes that follow.
// Titles are read by id position, so both lists must have the same length.
bool bout_write_header(std::ostream& os, const BoutHeader& header) {
    putText(os, "BOUT");
    putU32(os, kBoutVersion);
    putText(os, header.unitSystem);
    putU32(os, static_cast<std::uint32_t>(header.attributes.size()));
    putText(os, header.idName);
    putU32(os, static_cast<std::uint32_t>(header.ids.size()));
    for (const BoutAttribute& a : header.attributes) {
        putU32(os, static_cast<std::uint32_t>(a.type));
        putText(os, a.name);
        putText(os, a.quantity);
        putText(os, a.unit);
    }
    for (std::size_t i = 0; i < header.ids.size(); ++i) {
        os.write(reinterpret_cast<const char*>(&header.ids[i]), sizeof(std::int32_t));
        putText(os, header.titles[i]);
    }
    return static_cast<bool>(os);
}

// Replaces the header's former contents. After a failure it may hold the fields read so far, so it
// is usable only when the result is true.
bool bout_read_header(std::istream& is, BoutHeader& header, std::uint32_t* version) {
    header.unitSystem.clear();
    header.idName.clear();
    header.attributes.clear();
    header.ids.clear();
    header.titles.clear();
    header.idIndex.clear();

    std::string signature;
    if (!getText(is, signature)) return fail("Error reading signature\n");
    if (signature != "BOUT")
        return fail("Wrong signature: got '" + signature + "', expected 'BOUT'.\n");
    std::uint32_t v = 0;
    if (!getU32(is, v)) return fail("Error reading version\n");
    // Newer versions are refused, because their layout is not known here. Older ones go on, and
    // the caller learns the number through the optional pointer.
    if (v > kBoutVersion)
        return fail("File version mismatch: got " + std::to_string(v) + ", expected " +
                    std::to_string(kBoutVersion) + "\n");
    if (version) *version = v;
    if (!getText(is, header.unitSystem)) return fail("Error reading unit system\n");
    std::uint32_t attributeCount = 0, idCount = 0;
    if (!getU32(is, attributeCount)) return fail("Error reading attribute count\n");
    // The id name and count sit between the attribute count and the attributes, and only in
    // version 2. For other versions idCount stays 0 and the id loop is skipped.
    if (v == 2) {
        if (!getText(is, header.idName)) return fail("Error reading id name\n");
        if (!getU32(is, idCount)) return fail("Error reading id count\n");
    }
    for (std::uint32_t i = 0; i < attributeCount; ++i) {
        BoutAttribute a;
        std::uint32_t type = 0;
        if (!getU32(is, type)) return fail("Error reading attribute type\n");
        // The value is read unsigned, so a negative type also exceeds 2 and is refused.
        if (type > 2) return fail("Unknown attribute type: " + std::to_string(type) + "\n");
        a.type = static_cast<std::int32_t>(type);
        if (!getText(is, a.name)) return fail("Error reading attribute name\n");
        if (!getText(is, a.quantity)) return fail("Error reading attribute quantity\n");
        if (!getText(is, a.unit)) return fail("Error reading attribute unit\n");
        header.attributes.push_back(std::move(a));
    }
    for (std::uint32_t i = 0; i < idCount; ++i) {
        std::int32_t id = 0;
        std::string title;
        if (!is.read(reinterpret_cast<char*>(&id), sizeof id)) return fail("Error reading id\n");
        if (!getText(is, title)) return fail("Error reading title\n");
        boutAddId(header, id, title);
    }
    return true;
}

// Stops at the first difference and names it in the optional message. The sizes are compared
// before the elements, which lets the loops index both headers with one counter.
bool bout_check_header(const BoutHeader& mine, const BoutHeader& read, std::string* message) {
    auto differ = [&](const std::string& what) {
        if (message) *message = what;
        return false;
    };
    if (mine.unitSystem != read.unitSystem) return differ("unit system mismatch");
    if (mine.idName != read.idName) return differ("id name mismatch");
    if (mine.attributes.size() != read.attributes.size()) return differ("attribute count mismatch");
    for (std::size_t i = 0; i < mine.attributes.size(); ++i) {
        const BoutAttribute& a = mine.attributes[i];
        const BoutAttribute& b = read.attributes[i];
        if (a.type != b.type || a.name != b.name || a.quantity != b.quantity || a.unit != b.unit)
            return differ("attribute[" + std::to_string(i) + "] mismatch");
    }
    if (mine.ids.size() != read.ids.size()) return differ("id count mismatch");
    for (std::size_t i = 0; i < mine.ids.size(); ++i) {
        if (mine.ids[i] != read.ids[i]) return differ("id[" + std::to_string(i) + "] mismatch");
        if (mine.titles[i] != read.titles[i])
            return differ("title[" + std::to_string(i) + "] mismatch");
    }
    return true;
}

} // namespace trv_output
