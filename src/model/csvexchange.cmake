# CSV and TSV exchange: core.
list(APPEND TELVARIO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/csvexchange.cpp
)
