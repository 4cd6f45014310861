/*
 * Passes the command line on and exits with run()'s answer.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return hl::app::run(argc, argv); }
