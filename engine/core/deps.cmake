# toml++ writes the suspicious-parameter log. Debian ships it as a shared library, whose
# imported target carries the compile definitions that select it over the header-only form.
find_package(tomlplusplus REQUIRED)
target_link_libraries(${lib} PUBLIC tomlplusplus::tomlplusplus)
