# Printing: the layout is core (needs no printer); the command lives in
# printing.cpp with the other command handlers.
list(APPEND TELVARIO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/printlayout.cpp
)
