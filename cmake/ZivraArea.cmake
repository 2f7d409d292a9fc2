# A deliverable's include root, "<deliverable>-headers", is shared by its
# areas and its consumers: includes read "runtime/zivraruntime.h".
function(zivra_add_deliverable target)
    add_library(${target} SHARED)
    add_library(${target}-headers INTERFACE)
    target_include_directories(${target}-headers INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${target}-headers)
endfunction()

# Each subsystem area is an object library whose objects go into one
# deliverable. Consumers of the deliverable inherit the area's include
# directories and public link libraries, not its objects.
#
#   zivra_add_area(<target> DELIVERABLE <lib>
#                  SOURCES <files...>
#                  [PUBLIC_LIBS <libs...>] [PRIVATE_LIBS <libs...>]
#                  [DEFINITIONS <defs...>])
function(zivra_add_area target)
    cmake_parse_arguments(A "" "DELIVERABLE" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;DEFINITIONS" ${ARGN})
    if(NOT A_DELIVERABLE)
        message(FATAL_ERROR "zivra_add_area(${target}): DELIVERABLE is required")
    endif()
    add_library(${target} OBJECT ${A_SOURCES})
    set_target_properties(${target} PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(${target} PUBLIC ${A_DELIVERABLE}-headers ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
    if(A_DEFINITIONS)
        target_compile_definitions(${target} PRIVATE ${A_DEFINITIONS})
    endif()
    target_link_libraries(${A_DELIVERABLE} PUBLIC ${target})
endfunction()

# An area made of every .cpp and .h in the calling folder (new files are
# picked up at the next build). Does nothing while the folder has none.
#
#   zivra_add_folder_area(<target> DELIVERABLE <lib>
#                         [EXTRA_SOURCES <files...>] [PUBLIC_LIBS ...]
#                         [PRIVATE_LIBS ...] [DEFINITIONS ...])
function(zivra_add_folder_area target)
    cmake_parse_arguments(A "" "DELIVERABLE" "EXTRA_SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;DEFINITIONS" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT _sources AND NOT A_EXTRA_SOURCES)
        return()
    endif()
    zivra_add_area(${target} DELIVERABLE ${A_DELIVERABLE}
        SOURCES ${_sources} ${A_EXTRA_SOURCES}
        PUBLIC_LIBS ${A_PUBLIC_LIBS}
        PRIVATE_LIBS ${A_PRIVATE_LIBS}
        DEFINITIONS ${A_DEFINITIONS})
endfunction()

# Adds every sub-folder of the calling folder that has a CMakeLists.txt.
function(zivra_add_subfolders)
    file(GLOB _entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(_entry IN LISTS _entries)
        if(IS_DIRECTORY ${_entry} AND EXISTS ${_entry}/CMakeLists.txt)
            add_subdirectory(${_entry})
        endif()
    endforeach()
endfunction()
