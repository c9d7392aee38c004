// corvane: the utility's window.
#include "window/window_program.h"

int main(int argc, char** argv) { return corvane::RunWindowProgram(argc, argv); }
