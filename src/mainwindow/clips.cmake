# Mail and fax clips: the template language is core; the commands live in
# clips.cpp with the other command handlers.
list(APPEND TELVARIO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cliptemplate.cpp
)
