#pragma once
namespace hl::app {
// The whole life of the process: parse the command line, build, show, run.
int run(int argc, char** argv);
}  // namespace hl::app
