# The stored pictures: decoded from the embedded data, no X needed.
add_executable(resources_test resources_test.cpp)
target_link_libraries(resources_test PRIVATE zelvaro_resources JPEG::JPEG GTest::gtest_main)
add_test(NAME resources_test COMMAND resources_test)
