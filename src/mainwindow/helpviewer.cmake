# The help window of Help Topics.
list(APPEND TELVARIO_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/helpviewer.cpp
)
