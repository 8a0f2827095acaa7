# The category image lists, toolbar pictures and application icon.
list(APPEND TELVARIO_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/imagelists.cpp
)
