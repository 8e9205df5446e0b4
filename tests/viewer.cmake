set(_gl_wraps glBegin glEnd glVertex3f glTexCoord2f glColor3f glClear glNewList glEndList glCallList)
list(TRANSFORM _gl_wraps PREPEND "-Wl,--wrap=")

zelvaro_test(viewer_main_test viewer_main_test.cpp viewer_harness.cpp gl_recorder.cpp)
target_link_options(viewer_main_test PRIVATE ${_gl_wraps})

zelvaro_test(viewer_process_test viewer_process_test.cpp)

zelvaro_test(viewer_input_test viewer_input_test.cpp viewer_harness.cpp)

zelvaro_test(viewer_tour_test viewer_tour_test.cpp viewer_harness.cpp)

zelvaro_test(viewer_input_process_test viewer_input_process_test.cpp)

# A desktop with a window manager; its own main starts the server and openbox.
add_executable(window_manager_test window_manager_test.cpp)
target_link_libraries(window_manager_test PRIVATE zelvaro_platform zelvaro_testsupport)
add_test(NAME window_manager_test COMMAND window_manager_test)
set_tests_properties(window_manager_test PROPERTIES TIMEOUT 300
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
