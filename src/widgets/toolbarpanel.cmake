# The bevelled panel of the toolbar and the quick-find bar.
list(APPEND TELVARIO_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/toolbarpanel.cpp
)
