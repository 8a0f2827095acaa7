# Files of src/mainwindow/.
list(APPEND TELVARIO_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/application.cpp
    ${CMAKE_CURRENT_LIST_DIR}/apppaths.cpp
)
