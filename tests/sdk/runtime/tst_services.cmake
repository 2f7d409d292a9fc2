# Tests of the service frame and of the database, directory search,
# shredder and application clock services. Included from this folder's
# CMakeLists.txt.
zivra_add_test(tst_services SOURCES tst_services.cpp tst_services_support.h LIBS zivra-sdk)
zivra_add_test(tst_dirsearch SOURCES tst_dirsearch.cpp tst_services_support.h LIBS zivra-sdk)
zivra_add_test(tst_shredder SOURCES tst_shredder.cpp tst_services_support.h LIBS zivra-sdk)
zivra_add_test(tst_appclock SOURCES tst_appclock.cpp tst_services_support.h LIBS zivra-sdk)
zivra_add_test(tst_database
    SOURCES tst_database.cpp tst_database_support.h tst_services_support.h
    LIBS zivra-sdk zivra-client)
zivra_add_test(tst_database_requests
    SOURCES tst_database_requests.cpp tst_database_support.h tst_services_support.h
    LIBS zivra-sdk zivra-client)
zivra_add_test(tst_database_sweep
    SOURCES tst_database_sweep.cpp tst_database_support.h tst_services_support.h
    LIBS zivra-sdk zivra-client APP gui)
