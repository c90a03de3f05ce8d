# The C++ suite of the Windows build, run under Wine by scripts/test-windows.sh.
# Left out: what needs a tmpfs or a read-only mount (the README says what covers their ground).
find_package(GTest REQUIRED)
file(GLOB TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
list(FILTER TEST_SOURCES EXCLUDE REGEX "/(full_disk|recovery_posix)_test\\.cpp$")
add_executable(sproutdesk_tests ${TEST_SOURCES} support/test_server.cpp support/process_windows.cpp
  support/raw_connection.cpp support/workbook_reader.cpp support/workbook_maker.cpp support/xlsx_reader.cpp support/power_cut_vfs.cpp)
target_include_directories(sproutdesk_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(sproutdesk_tests PRIVATE sd_core GTest::gtest GTest::gtest_main z)
add_dependencies(sproutdesk_tests sproutdesk-server)
# explorer.exe for the backup folder's opener: found beside the tests first.
add_executable(stub_opener ${CMAKE_CURRENT_SOURCE_DIR}/windows/stub_opener.cpp)
set_target_properties(stub_opener PROPERTIES OUTPUT_NAME explorer)
target_link_options(stub_opener PRIVATE -municode)
add_dependencies(sproutdesk_tests stub_opener)
