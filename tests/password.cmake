zelvaro_test(password_test password_test.cpp)

zelvaro_test(password_process_test password_process_test.cpp support/guarded.cpp)

zelvaro_test(hold_process_test hold_process_test.cpp support/guarded.cpp)
