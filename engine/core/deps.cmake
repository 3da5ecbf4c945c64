# toml++ writes the suspicious-parameter log. Debian ships it as a shared library, whose
# imported target carries the compile definitions that select it over the header-only form.
find_package(tomlplusplus REQUIRED)
target_link_libraries(${lib} PUBLIC tomlplusplus::tomlplusplus)
# zlib's CRC-32 fingerprints the run-state layout and checks the continuation database and
# its result archive (Debian's zlib1g-dev).
find_package(ZLIB REQUIRED)
target_link_libraries(${lib} PUBLIC ZLIB::ZLIB)
