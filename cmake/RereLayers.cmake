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

# rered_layer(target folder SOURCES ... LINKS ...): the library of one folder.
function(rered_layer target folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE -fvisibility=hidden)
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  rered_expose_folder(${target} ${folder})
endfunction()
