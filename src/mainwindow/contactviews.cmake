# The views of the phonebook list and what they tell a screen reader.
list(APPEND TELVARIO_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/contactviews.cpp
)
