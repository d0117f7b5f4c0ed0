# The Python module zorbel (python/, docs/python.md): built where pybind11 is
# found (Debian python3-pybind11), over the shared libzorbel, and installed
# into the site folder of the Python it was built for under the prefix.
option(ZORBEL_PYTHON "Build the Python module when pybind11 is found" ON)
if(NOT ZORBEL_PYTHON)
  return()
endif()

# The interpreter: the one given (-DPython_EXECUTABLE=...), else the first
# python3 on the path that has NumPy, else the system's. (A python3 of its
# own ahead on the path, without Debian's NumPy, would leave the module
# untested.)
if(NOT DEFINED Python_EXECUTABLE)
  find_program(zorbel_path_python3 NAMES python3)
  foreach(candidate ${zorbel_path_python3} /usr/bin/python3)
    if(EXISTS "${candidate}")
      execute_process(COMMAND "${candidate}" -c "import numpy" RESULT_VARIABLE has_numpy OUTPUT_QUIET ERROR_QUIET)
      if(has_numpy EQUAL 0)
        set(Python_EXECUTABLE "${candidate}" CACHE FILEPATH "The Python the module is built for")
        break()
      endif()
    endif()
  endforeach()
endif()
find_package(Python 3 COMPONENTS Interpreter Development.Module QUIET)
if(Python_FOUND)
  find_package(pybind11 CONFIG QUIET)
endif()
if(NOT Python_FOUND OR NOT pybind11_FOUND)
  message(STATUS "zorbel: no Python module (needs pybind11 and Python's headers: python3-pybind11, python3-dev)")
  return()
endif()

# NO_EXTRAS: no link-time optimisation and no stripping, as every other target.
pybind11_add_module(zorbel_python MODULE NO_EXTRAS
  ${CMAKE_SOURCE_DIR}/python/module.cpp
  ${CMAKE_SOURCE_DIR}/python/images.cpp)
target_link_libraries(zorbel_python PRIVATE zorbel_shared)
set_target_properties(zorbel_python PROPERTIES
  OUTPUT_NAME zorbel
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python)

# Under the prefix where this Python looks for modules of a prefix:
# lib/python3.X/dist-packages for Debian's, lib/python3.X/site-packages else.
if(Python_SITEARCH MATCHES "dist-packages")
  set(zorbel_site dist-packages)
else()
  set(zorbel_site site-packages)
endif()
set(ZORBEL_PYTHON_DIR ${CMAKE_INSTALL_LIBDIR}/python${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}/${zorbel_site}
    CACHE STRING "Where the Python module is installed (relative to the prefix, or absolute)")
# The installed module finds the installed libzorbel from where it lies.
if(IS_ABSOLUTE "${ZORBEL_PYTHON_DIR}")
  set(zorbel_py_full "${ZORBEL_PYTHON_DIR}")
else()
  set(zorbel_py_full "/prefix/${ZORBEL_PYTHON_DIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(zorbel_lib_full "${CMAKE_INSTALL_LIBDIR}")
else()
  set(zorbel_lib_full "/prefix/${CMAKE_INSTALL_LIBDIR}")
endif()
file(RELATIVE_PATH zorbel_py_to_lib "${zorbel_py_full}" "${zorbel_lib_full}")
string(REGEX REPLACE "/$" "" zorbel_py_to_lib "${zorbel_py_to_lib}")
set_target_properties(zorbel_python PROPERTIES INSTALL_RPATH "$ORIGIN/${zorbel_py_to_lib}")
install(TARGETS zorbel_python LIBRARY DESTINATION ${ZORBEL_PYTHON_DIR})

if(ZORBEL_TESTS)
  # tests/python: unittest over the module in the build folder, with the
  # printer's pages as NumPy arrays and PIL images; skipped (77) when NumPy
  # or PIL is missing.
  set(zorbel_py_env "PYTHONPATH=${CMAKE_BINARY_DIR}/python" "ZORBEL_BIN=${CMAKE_BINARY_DIR}")
  if(ZORBEL_SANITIZE)
    # Python is not built with the sanitizers: their run time is preloaded,
    # and leaks are not looked for (the interpreter keeps its objects to the end).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE zorbel_asan
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so OUTPUT_VARIABLE zorbel_ubsan
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND zorbel_py_env "LD_PRELOAD=${zorbel_asan}:${zorbel_ubsan}" "ASAN_OPTIONS=detect_leaks=0")
  endif()
  add_test(NAME python_module
    COMMAND ${Python_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/python/run_tests.py)
  set_tests_properties(python_module PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT "${zorbel_py_env}" LABELS unit)
endif()
