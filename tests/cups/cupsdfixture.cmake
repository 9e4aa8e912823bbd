# The private CUPS scheduler and the capturing network printer, shared by the CUPS tests and the
# printing benchmarks (which are built even when the tests are not).
include_guard(GLOBAL)
if(NOT TARGET zorvik_cupsd_fixture)
    add_library(zorvik_cupsd_fixture STATIC
        ${CMAKE_CURRENT_LIST_DIR}/privatecupsd.h ${CMAKE_CURRENT_LIST_DIR}/privatecupsd.cpp
        ${CMAKE_CURRENT_LIST_DIR}/capturingprinter.h ${CMAKE_CURRENT_LIST_DIR}/capturingprinter.cpp
        ${CMAKE_CURRENT_LIST_DIR}/sampleprintrun.h)
    target_include_directories(zorvik_cupsd_fixture PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(zorvik_cupsd_fixture PUBLIC Qt5::Core Qt5::Network Cups::Cups)
endif()
