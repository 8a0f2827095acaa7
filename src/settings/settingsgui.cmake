# The options dialog, its font chooser and the password prompt.
list(APPEND TELVARIO_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ansifield.cpp
    ${CMAKE_CURRENT_LIST_DIR}/optionsform.cpp
    ${CMAKE_CURRENT_LIST_DIR}/passwordform.cpp
    ${CMAKE_CURRENT_LIST_DIR}/printfontdialog.cpp
)
