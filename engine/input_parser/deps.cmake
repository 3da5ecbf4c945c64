# LZ4 decompresses the blocks of binary mesh files (raw block format). Debian ships LZ4 with a
# pkg-config file only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
target_link_libraries(${lib} PUBLIC PkgConfig::LZ4)
