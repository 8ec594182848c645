# rered(1) is made by help2man from the program's own --help (the version from the project, as
# --version also names the library's file), with the sections
# help cannot give from host/rered.1.h2m; rered(3) and rered_render(3) are written beside the
# code they document (api/rered.3.in, render/rered_render.3.in) and take the version from the
# project. All are installed gzipped.
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)
set(man_dir ${PROJECT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${man_dir})

add_custom_command(OUTPUT ${man_dir}/rered.1
  COMMAND ${HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION} "--name=play, render and describe MIDI files through librered"
    --include=${PROJECT_SOURCE_DIR}/host/rered.1.h2m --output=${man_dir}/rered.1 $<TARGET_FILE:rered_host>
  DEPENDS rered_host rered ${PROJECT_SOURCE_DIR}/host/rered.1.h2m
  COMMENT "Writing rered(1) from rered --help" VERBATIM)
configure_file(${PROJECT_SOURCE_DIR}/api/rered.3.in ${man_dir}/rered.3 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/render/rered_render.3.in ${man_dir}/rered_render.3 @ONLY)

foreach(page rered.1 rered.3 rered_render.3)
  add_custom_command(OUTPUT ${man_dir}/${page}.gz
    COMMAND ${GZIP} -9nf --keep ${man_dir}/${page}
    DEPENDS ${man_dir}/${page} VERBATIM)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_dir}/rered.1.gz ${man_dir}/rered.3.gz ${man_dir}/rered_render.3.gz)
install(FILES ${man_dir}/rered.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${man_dir}/rered.3.gz ${man_dir}/rered_render.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

if(RERED_TESTS)
  add_test(NAME man_pages COMMAND ${PROJECT_SOURCE_DIR}/tests/docs/check_man_pages.sh
    ${man_dir}/rered.1 ${man_dir}/rered.3 ${PROJECT_SOURCE_DIR}/include/rered/rered.h
    ${man_dir}/rered_render.3 ${PROJECT_SOURCE_DIR}/include/rered/rered_render.h)
endif()
