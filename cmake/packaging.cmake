# The desktop integration, manual pages and documents of a Linux installation, and the Debian
# package built from it (cpack -G DEB in the build folder).

set(TEVRA_MAINTAINER "Tevra3 maintainers <maintainers@users.noreply.c-seed-513c1436.example>"
    CACHE STRING "Maintainer named in the Debian package")
set(TEVRA_PACKAGING ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(TEVRA_PACKAGING_OUT ${CMAKE_CURRENT_BINARY_DIR}/packaging)

install(FILES ${TEVRA_PACKAGING}/tevra3.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TEVRA_PACKAGING}/tevra3.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(${TEVRA_PACKAGING}/tevra3.metainfo.xml ${TEVRA_PACKAGING_OUT}/tevra3.metainfo.xml
               @ONLY)
install(FILES ${TEVRA_PACKAGING_OUT}/tevra3.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian wants the manual pages and the changelog compressed without a time stamp, so that a
# rebuild gives the same bytes.
set(TEVRA_GZIPPED)
function(tevra_gzip source target)
    configure_file(${source} ${TEVRA_PACKAGING_OUT}/${target} @ONLY)
    add_custom_command(OUTPUT ${TEVRA_PACKAGING_OUT}/${target}.gz
        COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$1.gz\"" sh ${TEVRA_PACKAGING_OUT}/${target}
        DEPENDS ${TEVRA_PACKAGING_OUT}/${target} VERBATIM)
    set(TEVRA_GZIPPED ${TEVRA_GZIPPED} ${TEVRA_PACKAGING_OUT}/${target}.gz PARENT_SCOPE)
endfunction()
tevra_gzip(${TEVRA_PACKAGING}/tevra3.1 tevra3.1)
tevra_gzip(${TEVRA_PACKAGING}/changelog changelog)
install(FILES ${TEVRA_PACKAGING_OUT}/tevra3.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TEVRA_PACKAGING}/copyright ${TEVRA_PACKAGING_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tevra3)
if(TARGET tevra3-instrument-sim)
    tevra_gzip(${TEVRA_PACKAGING}/tevra3-instrument-sim.1 tevra3-instrument-sim.1)
    install(FILES ${TEVRA_PACKAGING_OUT}/tevra3-instrument-sim.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
add_custom_target(tevra_packaging_files ALL DEPENDS ${TEVRA_GZIPPED})

set(CPACK_PACKAGE_NAME tevra3)
set(CPACK_PACKAGE_VENDOR "Tevra3")
set(CPACK_PACKAGE_CONTACT "${TEVRA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "set up a handheld crop-reflectance instrument and download its data")
set(CPACK_PACKAGE_DESCRIPTION
    "Tevra3 talks to a handheld instrument that measures the light reflected
by crops, over a serial line. It reads, edits and writes the instrument's
settings, sets its clock, starts measurements, downloads the logged records
and converts them to CSV or fixed-width text. The user interface is Japanese.
.
The package also holds a simulated instrument on a pseudo-terminal, for
trying the program without the hardware.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Japanese interface needs a Japanese font and Qt's own Japanese texts, and the archive Qt's
# SQLite driver (a plugin): no library scan finds them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-ipafont-gothic, qt6-translations-l10n, libqt6sql6-sqlite")
# muparser, GDAL, libpq and SQLite are loaded on first use, not linked, so the library scan does
# not see them either: the packages that hold the very libraries the program asks for are named
# instead.
set(tevra_loaded_files)
foreach(target muparser::muparser GDAL::GDAL)
    get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
    foreach(config ${configs})
        get_target_property(file ${target} IMPORTED_LOCATION_${config})
        if(file)
            list(APPEND tevra_loaded_files ${file})
            break()
        endif()
    endforeach()
endforeach()
get_target_property(tevra_sqlite_file SQLite::SQLite3 IMPORTED_LOCATION)
foreach(library ${tevra_loaded_files} ${TEVRA_LIBPQ} ${tevra_sqlite_file})
    get_filename_component(library ${library} REALPATH)
    execute_process(COMMAND dpkg-query -S ${library} OUTPUT_VARIABLE owner RESULT_VARIABLE found
                    ERROR_QUIET)
    if(NOT found EQUAL 0)
        message(FATAL_ERROR "No package holds ${library}, so the package cannot depend on it")
    endif()
    string(REGEX REPLACE ":.*" "" owner "${owner}")
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${owner}")
endforeach()
# A team's archive on a PostgreSQL server needs Qt's PostgreSQL driver; a single station does not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
