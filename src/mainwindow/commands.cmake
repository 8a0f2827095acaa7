# The main window's command handlers, one unit per feature.
list(APPEND TELVARIO_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/clips.cpp
    ${CMAKE_CURRENT_LIST_DIR}/contactcommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exchange.cpp
    ${CMAKE_CURRENT_LIST_DIR}/finding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/printing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settingscommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sorting.cpp
)
