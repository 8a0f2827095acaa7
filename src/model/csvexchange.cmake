# Exchange with other programs (CSV, TSV, the exports of other address
# books, vCard): core.
list(APPEND TELVARIO_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/addressbookcsv.cpp
    ${CMAKE_CURRENT_LIST_DIR}/csvexchange.cpp
    ${CMAKE_CURRENT_LIST_DIR}/foreigncontact.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vcard.cpp
)
