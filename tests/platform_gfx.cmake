# The platform layer's files, pictures, pixel formats and OpenGL contexts.
zelvaro_test(platform_files_test platform_files_test.cpp)
zelvaro_test(platform_picture_test platform_picture_test.cpp)
zelvaro_test(platform_gl_test platform_gl_test.cpp)

# Its own main: an X server without GLX.
add_executable(platform_noglx_test platform_noglx_test.cpp)
target_link_libraries(platform_noglx_test PRIVATE zelvaro_app zelvaro_testsupport)
add_test(NAME platform_noglx_test COMMAND platform_noglx_test)
set_tests_properties(platform_noglx_test PROPERTIES TIMEOUT 600
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
