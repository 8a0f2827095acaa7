# Sort keys and the locale collation, and the matching rules of quick find
# and Find: core.
list(APPEND TELVARIO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sortkeys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/contactsearch.cpp
)
