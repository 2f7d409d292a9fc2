# Tests of the task service, its thread, the task master and the request
# manager. Included from this folder's CMakeLists.txt.
zivra_add_test(tst_taskrequestmanager SOURCES tst_taskrequestmanager.cpp LIBS zivra-sdk)
zivra_add_test(tst_taskservice
    SOURCES tst_taskservice.cpp tst_taskfixture.cpp tst_taskfixture.h
    LIBS zivra-sdk zivra-test-servers)
zivra_add_test(tst_taskmaster
    SOURCES tst_taskmaster.cpp tst_taskfixture.cpp tst_taskfixture.h
    LIBS zivra-sdk zivra-test-servers)
