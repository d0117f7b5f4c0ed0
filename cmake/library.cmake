# zorbel as a library for others: one shared libzorbel made of every module,
# its public headers, a CMake package (find_package(zorbel), target
# zorbel::zorbel) and a pkg-config file, all put in place by cmake --install.
# The programs and tests keep linking the static modules.
include(CMakePackageConfigHelpers)

set(zorbel_stage_targets "")
foreach(stage ${zorbel_stages})
  list(APPEND zorbel_stage_targets zorbel_${stage})
endforeach()
# Every object of the modules goes into the shared library as it is.
set_target_properties(${zorbel_stage_targets} PROPERTIES POSITION_INDEPENDENT_CODE ON)

# A shared library needs a source of its own; the code is all in the modules.
file(WRITE ${CMAKE_BINARY_DIR}/generated/zorbel_library.cpp
     "// libzorbel: every module linked whole (cmake/library.cmake).\n#include \"zorbel/version.hpp\"\n")
add_library(zorbel_shared SHARED ${CMAKE_BINARY_DIR}/generated/zorbel_library.cpp)
add_library(zorbel::zorbel ALIAS zorbel_shared)
set_target_properties(zorbel_shared PROPERTIES
  OUTPUT_NAME zorbel
  EXPORT_NAME zorbel
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(zorbel_shared PUBLIC
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
  $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/generated>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# The public headers are C++20 (defaulted comparisons).
target_compile_features(zorbel_shared PUBLIC cxx_std_20)
# Every module whole, by the linker's flags: CMake's WHOLE_ARCHIVE feature
# refuses a module that another module links again without it. Linked a
# second time as targets, the modules bring their own private dependencies
# (Leptonica, poppler, ISA-L, libpng, zlib): a caller links libzorbel alone.
set(zorbel_stage_files "")
foreach(t ${zorbel_stage_targets})
  list(APPEND zorbel_stage_files $<TARGET_FILE:${t}>)
endforeach()
target_link_libraries(zorbel_shared PRIVATE
  -Wl,--whole-archive ${zorbel_stage_files} -Wl,--no-whole-archive ${zorbel_stage_targets})
if(ZORBEL_SANITIZE)
  # A library built with the sanitizers needs their run time first in every
  # program that loads it.
  target_link_options(zorbel_shared INTERFACE -fsanitize=address,undefined)
  set(zorbel_pc_sanitize " -fsanitize=address,undefined")
else()
  # Every symbol the modules use is resolved inside the library or its
  # dependencies (the sanitizers' run time is the program's to bring).
  target_link_options(zorbel_shared PRIVATE -Wl,--no-undefined)
  set(zorbel_pc_sanitize "")
endif()

install(TARGETS zorbel_shared EXPORT zorbelTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
file(GLOB zorbel_public_headers ${CMAKE_SOURCE_DIR}/include/zorbel/*.hpp)
install(FILES ${zorbel_public_headers} ${CMAKE_BINARY_DIR}/generated/zorbel/version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorbel)

set(zorbel_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zorbel)
install(EXPORT zorbelTargets NAMESPACE zorbel:: DESTINATION ${zorbel_cmake_dir})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/zorbelConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/zorbelConfig.cmake INSTALL_DESTINATION ${zorbel_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/zorbelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/zorbelConfig.cmake ${CMAKE_BINARY_DIR}/package/zorbelConfigVersion.cmake
  DESTINATION ${zorbel_cmake_dir})

# The pkg-config file finds the prefix from its own place, so that an
# installed tree moved elsewhere (or installed with --prefix) still holds.
set(zorbel_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${zorbel_pc_dir}")
  set(zorbel_pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH zorbel_pc_up /prefix/${zorbel_pc_dir} /prefix)
  string(REGEX REPLACE "/$" "" zorbel_pc_up "${zorbel_pc_up}")
  set(zorbel_pc_prefix "\${pcfiledir}/${zorbel_pc_up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(zorbel_pc_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(zorbel_pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/cmake/zorbel.pc.in ${CMAKE_BINARY_DIR}/package/zorbel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/zorbel.pc DESTINATION ${zorbel_pc_dir})

# The installed tree is tried from outside by tests/scripts/library_install.sh
# (a CTest test as every script there).
