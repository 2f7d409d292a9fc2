# Tests of pinning, the network access manager, the enterprise
# configuration and the environment's request contexts. Included from this
# folder's CMakeLists.txt.
find_package(Qt6 REQUIRED COMPONENTS WebSockets)
zivra_add_test(tst_pinning SOURCES tst_pinning.cpp LIBS zivra-sdk zivra-test-servers Qt6::WebSockets)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tst_nam.cpp)
    zivra_add_test(tst_nam SOURCES tst_nam.cpp LIBS zivra-sdk zivra-test-servers)
endif()
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tst_bootstrap.cpp)
    zivra_add_test(tst_bootstrap SOURCES tst_bootstrap.cpp LIBS zivra-sdk zivra-test-servers)
endif()
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tst_contexts.cpp)
    zivra_add_test(tst_contexts
        SOURCES tst_contexts.cpp ${CMAKE_SOURCE_DIR}/tests/sdk/runtime/tst_taskfixture.cpp
                ${CMAKE_SOURCE_DIR}/tests/sdk/runtime/tst_taskfixture.h
        LIBS zivra-sdk zivra-test-servers)
    target_include_directories(tst_contexts PRIVATE ${CMAKE_SOURCE_DIR}/tests/sdk/runtime)
endif()
