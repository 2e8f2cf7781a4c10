# Installs the build into a folder of its own and has appstreamcli check the
# tree as a software centre would find it: the metadata, the desktop entry it
# launches and the icon it names.
set(tree ${BUILD}/validate-tree)
file(REMOVE_RECURSE ${tree})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${tree}/usr RESULT_VARIABLE result
                OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
execute_process(COMMAND ${APPSTREAMCLI} validate-tree --no-net ${tree} RESULT_VARIABLE result)
file(REMOVE_RECURSE ${tree})
if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate-tree failed: ${result}")
endif()
