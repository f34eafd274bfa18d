# Install rules, manual pages and the Debian package. The programs get names of the
# kit's own on PATH (install and update are names a Linux system has already); in the
# build folder they keep theirs.
include(GNUInstallDirs)

# Program target, installed name, one line for the manual page's NAME section.
set(vok_programs
    "vok_install|vok-install|install the VOK Finanzbuchhaltung from its diskettes"
    "vok_update|vok-update|update an installation of the VOK Finanzbuchhaltung"
    "vok_run|vok-run|run a DOS command or batch file of an installation"
    "vertrieb|vertrieb|show the distributor's text of the VOK Finanzbuchhaltung"
    "maskc|maskc|compile and show the screen-mask files of the installer"
    "vokmsg|vokmsg|build and list the message database VOKFM"
    "vokdist|vokdist|lay out and check distribution diskettes"
    "vokdb|vokdb|check, show, export and repair a package database"
    "vokpack|vokpack|pack files for the distribution diskettes")

set(vok_man_dir ${CMAKE_BINARY_DIR}/man)
set(vok_man_pages)
foreach(entry ${vok_programs})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 target)
  list(GET entry 1 name)
  list(GET entry 2 summary)
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${name})
  add_custom_command(
    OUTPUT ${vok_man_dir}/${name}.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vok_man_dir}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${name}
            -DSUMMARY=${summary} -DOUT=${vok_man_dir}/${name}.1 -DVERSION=${PROJECT_VERSION}
            -P ${VOK_ROOT}/cmake/manpage.cmake
    DEPENDS ${target} ${VOK_ROOT}/cmake/manpage.cmake
    COMMENT "Writing the manual page of ${name}"
    VERBATIM)
  list(APPEND vok_man_pages ${vok_man_dir}/${name}.1)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${vok_man_pages})
install(FILES ${vok_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The sample distribution, to try the kit: share/vok/sample/install/DISK1 ... and update/.
install(DIRECTORY ${VOK_SAMPLE_INSTALL}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vok/sample/install
        USE_SOURCE_PERMISSIONS)
install(DIRECTORY ${VOK_SAMPLE_UPDATE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vok/sample/update
        USE_SOURCE_PERMISSIONS)

# cpack -G DEB in the build folder: vok-install-kit_VERSION_ARCH.deb for /usr.
set(CPACK_PACKAGE_NAME vok-install-kit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Installation kit of the VOK Finanzbuchhaltung for Linux terminals")
set(CPACK_PACKAGE_CONTACT "VOK installation kit <vok-kit@example.org>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "mtools, dosbox")
find_program(VOK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VOK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
