# The embedded interpreter: the system's Python 3.11 and its embedding library. A Python found
# first on the PATH (a version manager's) would bring other headers, another library and
# another standard library, so the system interpreter is named when there is one.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter Development.Embed)
execute_process(
  COMMAND "${Python3_EXECUTABLE}" -c "import sysconfig; print(sysconfig.get_config_var('DESTSHARED') or '')"
  OUTPUT_VARIABLE tervane_python_dynload OUTPUT_STRIP_TRAILING_WHITESPACE)
target_link_libraries(${lib} PUBLIC Python3::Python)
target_compile_definitions(${lib} PRIVATE
  TERVANE_PYTHON_STDLIB="${Python3_STDLIB}"
  TERVANE_PYTHON_DYNLOAD="${tervane_python_dynload}"
  TERVANE_PYTHON_TAG="${Python3_VERSION_MAJOR}${Python3_VERSION_MINOR}"
  TERVANE_PYTHON_VERSION="${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")
