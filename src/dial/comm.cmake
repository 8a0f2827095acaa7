# The serial port component, its threads and the serial-device layer: core.
list(APPEND TELVARIO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/comm32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/commthreads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posixserialdevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serialdevice.cpp
)
