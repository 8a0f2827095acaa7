# One running copy per phonebook file.
list(APPEND TELVARIO_GUI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/singleinstance.cpp)
