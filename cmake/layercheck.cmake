# Proof that the layers hold: each probe reaches across the layering and must fail to build, for
# the reason given (a header not on the layer's include path, or a symbol no library of the layer
# holds); its control builds the same file with the layer that may use it, so a probe that is
# broken in itself cannot pass. The probes are built by the tests, never by the build itself.
set(TEVRA_LAYERCHECK ${CMAKE_CURRENT_LIST_DIR}/layercheck)

function(tevra_layer_probe name kind source layer allowed reason)
    foreach(variant probe control)
        set(target layercheck_${name}_${variant})
        set(with ${layer})
        if(variant STREQUAL "control")
            set(with ${allowed})
        endif()
        if(kind STREQUAL "compile")
            add_library(${target} OBJECT EXCLUDE_FROM_ALL ${TEVRA_LAYERCHECK}/${source})
        else()
            add_executable(${target} EXCLUDE_FROM_ALL ${TEVRA_LAYERCHECK}/${source})
        endif()
        target_link_libraries(${target} PRIVATE ${with})
        add_test(NAME layers/${name}_${variant}
                 COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${target})
        # One build at a time in one build folder.
        set_tests_properties(layers/${name}_${variant} PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
        if(variant STREQUAL "probe")
            set_tests_properties(layers/${name}_${variant} PROPERTIES
                                 PASS_REGULAR_EXPRESSION "${reason}")
        endif()
    endforeach()
endfunction()

set(missing_header "(No such file or directory|file not found)")
tevra_layer_probe(core_widget compile core_widget.cpp tevra_core tevra_ui
                  "QWidget[':]* ${missing_header}")
tevra_layer_probe(export_gui compile export_gui.cpp tevra_export tevra_ui
                  "QBrush[':]* ${missing_header}")
tevra_layer_probe(link_ui compile link_ui.cpp tevra_link tevra_ui
                  "Q[A-Za-z]+[':]* ${missing_header}")
tevra_layer_probe(core_link link core_link.cpp tevra_core tevra_link
                  "undefined reference to .*readDate")
