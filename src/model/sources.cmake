# Files of src/model/: all core.
list(APPEND TELVARIO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ansicodec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/contact.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fileerror.cpp
    ${CMAKE_CURRENT_LIST_DIR}/phonebookfile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/phonebooklist.cpp
    ${CMAKE_CURRENT_LIST_DIR}/safewrite.cpp
)
