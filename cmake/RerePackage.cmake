# `cpack -G DEB` (scripts/package_deb.sh): one package with the program, the library, its driver,
# the headers, the man pages and the Python package. Its run-time dependencies are read off the linked libraries by
# dpkg-shlibdeps; the SoundFont is data, so it is named here.
set(CPACK_PACKAGE_NAME rered)
set(CPACK_PACKAGE_VENDOR "RERED developers")
set(CPACK_PACKAGE_CONTACT "RERED developers <rered@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MIDI-file player library with a synthesizer driver and the rered program")
set(CPACK_PACKAGE_DESCRIPTION "librered plays MIDI files in the background to a MIDI port or to its\
 synthesizer driver, with transport control, tempo, mutes, volumes and level meters, through 23\
 plain C functions. The rered program plays, renders and describes MIDI files with it.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for librered.so.1 and the ldconfig trigger that makes it found at once.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "timgm6mb-soundfont | sf2-soundfont-gm")
# The Python package needs only Python; level frames as arrays and cluster renders want more.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3, python3-numpy, python3-distributed")
include(CPack)
