# What `cmake --install` puts under a prefix, and the packages builders use to find it:
#   bin/rered, <libdir>/librered.so.1.0.0 and librered-render.so.1.0.0 (+ .so.1, .so),
#   <libdir>/librered-platform.so.1.0.0 (+ .so.1),
#   <libdir>/rered/ZOVAVODU.DRV, include/rered/{rered.h,rered_driver.h,rered_render.h},
#   <libdir>/pkgconfig/{rered.pc,rered-render.pc}, <libdir>/cmake/RERED/ (RERED::rered,
#   RERED::rered_render), share/man/man{1,3}, share/doc/rered/, and the Python package in
#   RERED_PYTHON_DIR.
include(CMakePackageConfigHelpers)

# rered finds the library relative to itself wherever the prefix lands: beside itself in the
# build tree, in the libdir once installed. One RUNPATH for both, so installing need not
# rewrite it (a build RUNPATH padded for that rewrite holds empty entries, which mean the
# current folder).
file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(rered_host PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN:$ORIGIN/${bin_to_lib}")

install(TARGETS rered rered_render EXPORT REREDTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The platform library beneath them is theirs alone: no header, no link name. The CMake package
# names it only because the two need it at link time.
install(TARGETS rered_platform EXPORT REREDTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
install(TARGETS rered_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The library loads its driver from rered/ beside itself (platform/kernel/module_loader.h).
install(TARGETS synth_driver LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/rered)
install(FILES ${PROJECT_SOURCE_DIR}/include/rered/rered.h ${PROJECT_SOURCE_DIR}/include/rered/rered_driver.h
  ${PROJECT_SOURCE_DIR}/include/rered/rered_render.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rered)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD_PARTY.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian's folder for Python packages that every Python 3 of the system reads; the package finds
# the installed librered.so.1 by its soname.
set(RERED_PYTHON_DIR lib/python3/dist-packages CACHE STRING "Where the Python package is installed, under the prefix")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/rered DESTINATION ${RERED_PYTHON_DIR} FILES_MATCHING PATTERN "*.py"
  PATTERN __pycache__ EXCLUDE)

# The CMake package: find_package(RERED 1) gives RERED::rered and the render engine
# RERED::rered_render (the component render).
set(cmake_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/RERED)
install(EXPORT REREDTargets NAMESPACE RERED:: DESTINATION ${cmake_package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/REREDConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/REREDConfig.cmake INSTALL_DESTINATION ${cmake_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/REREDConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/REREDConfig.cmake ${PROJECT_BINARY_DIR}/package/REREDConfigVersion.cmake
  DESTINATION ${cmake_package_dir})

# rered.pc and rered-render.pc name the prefix they are installed under, which `cmake --install
# --prefix` may change after configuring: the rest is filled in now, the prefix at install time.
set(RERED_PC_PREFIX "@RERED_PC_PREFIX@")
foreach(pc rered rered-render)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/package/${pc}.pc.in @ONLY)
  install(CODE "
    set(RERED_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/package/${pc}.pc.in\" \"${PROJECT_BINARY_DIR}/package/${pc}.pc\" @ONLY)")
  install(FILES ${PROJECT_BINARY_DIR}/package/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

include(RerePackage)
