set(_gl_wraps glBegin glEnd glVertex3f glTexCoord2f glColor3f glClear glNewList glEndList glCallList)
list(TRANSFORM _gl_wraps PREPEND "-Wl,--wrap=")

zelvaro_test(viewer_main_test viewer_main_test.cpp viewer_harness.cpp gl_recorder.cpp)
target_link_options(viewer_main_test PRIVATE ${_gl_wraps})

zelvaro_test(viewer_process_test viewer_process_test.cpp)

zelvaro_test(viewer_input_test viewer_input_test.cpp viewer_harness.cpp)

zelvaro_test(viewer_tour_test viewer_tour_test.cpp viewer_harness.cpp)

zelvaro_test(viewer_input_process_test viewer_input_process_test.cpp)
