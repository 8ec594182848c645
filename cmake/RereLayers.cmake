# Each source folder is a static library that exposes its headers only to the targets that link
# it: its include root holds nothing but a link to the folder, so `#include "sequencer/..."`
# from a folder that does not link the sequencer fails to compile.

# rered_expose_folder(target folder): makes "folder/x.h" includable by whoever links target.
function(rered_expose_folder target folder)
  string(REPLACE "/" "_" root_name ${folder})
  set(root ${CMAKE_BINARY_DIR}/include/${root_name})
  get_filename_component(link_parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# rered_layer(target folder [VISIBLE] SOURCES ... LINKS ...): the library of one folder. Its
# names stay inside whatever links it, unless VISIBLE: a layer that a shared library of its own
# carries too (the platform) keeps them visible for it.
function(rered_layer target folder)
  cmake_parse_arguments(ARG "VISIBLE" "" "SOURCES;LINKS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  if(NOT ARG_VISIBLE)
    target_compile_options(${target} PRIVATE -fvisibility=hidden)
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  rered_expose_folder(${target} ${folder})
endfunction()

# rered_public_library(target header prefix): a shared library of the public interface. Its
# file name tells the version, its SONAME the major (libX.so.1 -> libX.so.1.0.0); the header's
# prefix_MAJOR, _MINOR and _PATCH must say the project's version; programs built against it
# include <rered/...>, in the build tree (the examples) as once installed.
function(rered_public_library target header prefix)
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  file(STRINGS ${PROJECT_SOURCE_DIR}/include/rered/${header} versions REGEX "^#define ${prefix}_(MAJOR|MINOR|PATCH) ")
  foreach(part MAJOR MINOR PATCH)
    string(REGEX MATCH "${prefix}_${part} ([0-9]+)" found "${versions}")
    if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION_${part})
      message(FATAL_ERROR "include/rered/${header} says ${prefix}_${part} '${CMAKE_MATCH_1}', the project ${PROJECT_VERSION}")
    endif()
  endforeach()
  target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endfunction()
