# One static library per layer. Each links only the layers below it and only the Qt modules it
# needs, so an include against the layering does not compile (the header is not on the lower
# layer's path) or does not link (the symbol is in no library it links):
#
#   ui, cli  ->  link  ------------------->  core (with files)
#            ->  archive  ->  export  ------>  core
#
# Qt: Core for core, files and export (muparser, GDAL, SQLite and libpq are loaded on first
# use); SerialPort added for link; Sql for archive; Widgets, Charts, Svg and Network only for ui.
# The fuzz build makes every layer but ui with its own flags.

# The sources of one src folder, with the platform files of other systems left out: a file
# named *_win, *_unix, *_linux or *_none holds one system's side of a small interface.
function(tevra_layer_sources out folder)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp
         ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "_(unix|linux|none)\\.cpp$")
    elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        list(FILTER sources EXCLUDE REGEX "_(win|none)\\.cpp$")
    else()
        list(FILTER sources EXCLUDE REGEX "_(win|linux)\\.cpp$")
    endif()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# The name a shared library is loaded by at run time: its soname where it has one, else its
# file name (a Windows DLL beside its import library).
function(tevra_runtime_name out library)
    get_filename_component(file ${library} REALPATH)
    get_filename_component(name ${library} NAME)
    if(WIN32)
        string(REGEX REPLACE "\\.lib$" ".dll" name ${name})
    elseif(CMAKE_OBJDUMP)
        execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump ERROR_QUIET)
        if(dump MATCHES "SONAME +([^ \n]+)")
            set(name ${CMAKE_MATCH_1})
        endif()
    endif()
    set(${out} ${name} PARENT_SCOPE)
endfunction()

function(tevra_add_layer name)
    cmake_parse_arguments(LAYER "" "" "FOLDERS;LAYERS;QT" ${ARGN})
    set(sources)
    foreach(folder ${LAYER_FOLDERS})
        tevra_layer_sources(folder_sources ${folder})
        list(APPEND sources ${folder_sources})
    endforeach()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${LAYER_LAYERS} ${LAYER_QT})
endfunction()

# A library the export layer loads on first use (core/loadedapi.h), never links: only its
# headers are used, and the file name of the library they belong to, given to the source that
# loads it as the definition named.
function(tevra_loaded_api target source definition)
    target_include_directories(tevra_export PRIVATE
                               $<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>)
    if(WIN32)
        set(library $<TARGET_FILE_NAME:${target}>)
    else()
        set(library $<TARGET_SONAME_FILE_NAME:${target}>)
    endif()
    set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/export/${source} APPEND PROPERTY
                 COMPILE_DEFINITIONS ${definition}="${library}")
endfunction()

function(tevra_add_lower_layers)
    tevra_add_layer(tevra_core FOLDERS core files QT Qt6::Core)
    tevra_add_layer(tevra_export FOLDERS export LAYERS tevra_core QT Qt6::Core)
    # User formulas go through muparser; the GeoPackage and Shapefile exports through GDAL/OGR.
    find_package(muparser REQUIRED)
    tevra_loaded_api(muparser::muparser muparserapi.cpp TEVRA_MUPARSER_LIBRARY)
    find_package(GDAL CONFIG REQUIRED)
    tevra_loaded_api(GDAL::GDAL gdalapi.cpp TEVRA_GDAL_LIBRARY)
    tevra_add_layer(tevra_link FOLDERS link LAYERS tevra_core QT Qt6::Core Qt6::SerialPort)
endfunction()

# The archive and the command line, without the windows: the fuzz build takes these too.
function(tevra_add_archive_and_cli)
    # The archive reads records the way the exports do; Qt SQL is its alone.
    tevra_add_layer(tevra_archive FOLDERS archive LAYERS tevra_export QT Qt6::Core Qt6::Sql)
    # Records go to SQLite through the connection's own handle (the same library Qt's driver
    # loads)
    find_package(SQLite3 REQUIRED)
    # and to a PostgreSQL server by COPY through the connection's libpq handle.
    find_path(TEVRA_LIBPQ_INCLUDE libpq-fe.h PATH_SUFFIXES postgresql REQUIRED)
    find_library(TEVRA_LIBPQ pq REQUIRED)
    # Both are loaded on first use, never linked (see archive.cpp): only their headers are used
    # here, and the names of the libraries they belong to.
    target_include_directories(tevra_archive PRIVATE ${TEVRA_LIBPQ_INCLUDE}
                               $<TARGET_PROPERTY:SQLite::SQLite3,INTERFACE_INCLUDE_DIRECTORIES>)
    tevra_runtime_name(libpq_name ${TEVRA_LIBPQ})
    get_target_property(sqlite_file SQLite::SQLite3 IMPORTED_LOCATION)
    tevra_runtime_name(sqlite_name ${sqlite_file})
    set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/archive/archive.cpp APPEND PROPERTY
                 COMPILE_DEFINITIONS TEVRA_LIBPQ_LIBRARY="${libpq_name}"
                 TEVRA_SQLITE_LIBRARY="${sqlite_name}")
    tevra_add_layer(tevra_cli FOLDERS cli LAYERS tevra_link tevra_archive QT Qt6::Core)
endfunction()

function(tevra_add_upper_layers)
    tevra_add_archive_and_cli()
    # The data viewer and what only it uses: the module the program loads when a viewer first
    # opens (viewerentry.h), so that Qt Charts, Qt Svg and Qt Network stay out of every start.
    set(ui ${PROJECT_SOURCE_DIR}/src/ui)
    set(viewer_sources)
    foreach(name viewerwindow viewerplot viewermap viewersummary maptiles georaster formulaeditor)
        list(APPEND viewer_sources ${ui}/${name}.cpp ${ui}/${name}.h)
    endforeach()
    tevra_layer_sources(ui_sources ui)
    list(REMOVE_ITEM ui_sources ${viewer_sources} ${ui}/viewerlinked.cpp ${ui}/viewermodule.cpp
         ${ui}/viewerloader.cpp)
    add_library(tevra_ui STATIC ${ui_sources})
    target_include_directories(tevra_ui PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tevra_ui PUBLIC tevra_link tevra_archive Qt6::Gui Qt6::Widgets)
    # The launcher's stored logo (launcherlogo.cpp), compiled in as bytes: the program ships no
    # picture files. Stored as plain pixels, so a start decodes nothing.
    set(logo ${PROJECT_SOURCE_DIR}/data/launcherlogo.ppm)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${logo})
    file(READ ${logo} logo_bytes HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," logo_bytes "${logo_bytes}")
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/launcherlogo.inc CONTENT "${logo_bytes}\n")
    target_include_directories(tevra_ui PRIVATE ${CMAKE_BINARY_DIR}/generated)

    # Compiled once, for the module and for the tests and benchmarks that link the viewer.
    add_library(tevra_viewer_objects OBJECT ${viewer_sources})
    set_target_properties(tevra_viewer_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(tevra_viewer_objects PUBLIC tevra_ui Qt6::Charts Qt6::Svg Qt6::Network)
    # The map reads GeoTIFF backgrounds through GDAL, loaded on first use as for the exports.
    target_include_directories(tevra_viewer_objects PRIVATE
                               $<TARGET_PROPERTY:GDAL::GDAL,INTERFACE_INCLUDE_DIRECTORIES>)
    add_library(tevra_viewer_linked OBJECT ${ui}/viewerlinked.cpp)
    target_link_libraries(tevra_viewer_linked PUBLIC tevra_ui)

    # What the tests and benchmarks link: every layer, the viewer linked in.
    add_library(tevra INTERFACE)
    target_sources(tevra INTERFACE $<TARGET_OBJECTS:tevra_viewer_objects>
                   $<TARGET_OBJECTS:tevra_viewer_linked>)
    target_link_libraries(tevra INTERFACE tevra_ui tevra_cli Qt6::Charts Qt6::Svg Qt6::Network)

    # What the program links: every layer whole, since the module takes what it uses of them from
    # the program, and the module's loader. Installed, the module stands in the program's private
    # library folder; a folder below it, since a library directly in a subfolder of /usr/lib would
    # have the Debian package run ldconfig for nothing.
    set(TEVRA_VIEWER_MODULE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/tevra3/plugins PARENT_SCOPE)
    file(RELATIVE_PATH module_dir ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
         ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/tevra3/plugins)
    add_library(tevra_viewerloader OBJECT ${ui}/viewerloader.cpp)
    target_link_libraries(tevra_viewerloader PUBLIC tevra_ui)
    target_compile_definitions(tevra_viewerloader PRIVATE TEVRA_VIEWER_MODULE_DIR="${module_dir}"
        TEVRA_VIEWER_MODULE="${CMAKE_SHARED_MODULE_PREFIX}tevra3viewer${CMAKE_SHARED_MODULE_SUFFIX}")
    add_library(tevra_program INTERFACE)
    target_sources(tevra_program INTERFACE $<TARGET_OBJECTS:tevra_viewerloader>)
    target_link_libraries(tevra_program INTERFACE "$<LINK_LIBRARY:${TEVRA_WHOLE_LAYERS}>")
endfunction()

# The layers a program links whole, as a link feature and its libraries.
set(TEVRA_WHOLE_LAYERS
    "WHOLE_ARCHIVE,tevra_ui,tevra_cli,tevra_link,tevra_archive,tevra_export,tevra_core")

# A program that opens the viewer through its module: it links tevra_program and exports its
# symbols to the module. The override makes the layers whole wherever they come in, also where
# one layer links another.
function(tevra_link_program target)
    target_link_libraries(${target} PRIVATE tevra_program)
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON WINDOWS_EXPORT_ALL_SYMBOLS ON
                          LINK_LIBRARY_OVERRIDE "${TEVRA_WHOLE_LAYERS}")
endfunction()

# The viewer's module, beside the program in a build folder.
function(tevra_add_viewer_module program)
    add_library(tevra3viewer MODULE $<TARGET_OBJECTS:tevra_viewer_objects>
                ${PROJECT_SOURCE_DIR}/src/ui/viewermodule.cpp)
    target_include_directories(tevra3viewer PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tevra3viewer PRIVATE ${program} Qt6::Charts Qt6::Svg Qt6::Network
                          Qt6::Widgets)
    set_target_properties(tevra3viewer PROPERTIES LIBRARY_OUTPUT_DIRECTORY
                          $<TARGET_FILE_DIR:${program}>)
endfunction()
