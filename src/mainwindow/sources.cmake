# Files of src/mainwindow/: the window, its status line and start-up.
list(APPEND TELVARIO_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/application.cpp
    ${CMAKE_CURRENT_LIST_DIR}/apppaths.cpp
    ${CMAKE_CURRENT_LIST_DIR}/listdelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/statusline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tform1.cpp
)
