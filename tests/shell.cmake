zelvaro_test(shell_modes_test shell_modes_test.cpp)
zelvaro_test(preview_test preview_test.cpp)
