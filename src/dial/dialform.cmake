# The dial strings (core) and the dial dialog with the dial sequence (GUI).
list(APPEND TELVARIO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dialstring.cpp
)
list(APPEND TELVARIO_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tdialform.cpp
)
