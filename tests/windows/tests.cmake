# The C++ suite of the Windows build, run under Wine by scripts/test-windows.sh.
# Left out: what needs POSIX signals or processes, a tmpfs, raw POSIX sockets,
# or the Linux python3 that reads workbooks back (the README says what covers
# their ground on Windows).
find_package(GTest REQUIRED)
file(GLOB TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
list(FILTER TEST_SOURCES EXCLUDE REGEX "/(startup|crash_safety|full_disk|http_layer|exports|workbook|backup_api|fee_plans|power_cut|children_import)_test\\.cpp$")
add_executable(sproutdesk_tests ${TEST_SOURCES} support/test_server.cpp)
target_include_directories(sproutdesk_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(sproutdesk_tests PRIVATE sd_core GTest::gtest GTest::gtest_main)
