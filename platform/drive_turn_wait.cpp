// Kept apart from the drive's turn: the linker's --wrap only reaches calls
// between files, and the test build wraps this one to wait less.
extern "C" long long zelvaro_drive_turn_wait_ms(long long asked) { return asked; }
