# Copies SRC to DST only when DST does not exist yet, so a user's own file survives a rebuild.
if(NOT EXISTS "${DST}")
    configure_file("${SRC}" "${DST}" COPYONLY)
endif()
