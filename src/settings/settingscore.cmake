# The settings file and the password's stored form (Qt Core only).
list(APPEND TELVARIO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/password.cpp
    ${CMAKE_CURRENT_LIST_DIR}/profilefile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settingsfile.cpp
)
