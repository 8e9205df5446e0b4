# The platform layer's files, pictures, pixel formats and OpenGL contexts.
zelvaro_test(platform_files_test platform_files_test.cpp)
zelvaro_test(platform_picture_test platform_picture_test.cpp)
