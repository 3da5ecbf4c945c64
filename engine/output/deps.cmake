# LZ4 compresses result database chunks (raw block format); toml++ reads the output
# attribute settings. Debian ships LZ4 with a pkg-config file only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
find_package(tomlplusplus REQUIRED)
target_link_libraries(${lib} PUBLIC PkgConfig::LZ4 tomlplusplus::tomlplusplus)
