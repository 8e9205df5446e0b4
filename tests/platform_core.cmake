# The platform layer's core: windows, messages, the loop, timers, forms, user32.
add_executable(zelvaro_xhelper ${CMAKE_CURRENT_SOURCE_DIR}/platform_xhelper.cpp)
target_link_libraries(zelvaro_xhelper PRIVATE X11::X11)

foreach(t platform_messages_test platform_forms_test platform_user32_test platform_drawing_test)
  zelvaro_test(${t} ${t}.cpp platform_core_support.cpp)
  add_dependencies(${t} zelvaro_xhelper)
  target_compile_definitions(${t} PRIVATE ZELVARO_XHELPER="$<TARGET_FILE:zelvaro_xhelper>")
  target_link_libraries(${t} PRIVATE ${X11_XTest_LIB} ${X11_Xfixes_LIB})
endforeach()
