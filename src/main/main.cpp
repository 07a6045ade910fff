#include "main/start.hpp"

int main(int argc, char** argv) { return halvi::shell::shell_main(argc, argv); }
