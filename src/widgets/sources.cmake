# Files of src/widgets/: all GUI.
list(APPEND TELVARIO_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/commandguard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/prompts.cpp
)
