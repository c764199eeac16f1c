// vxplay: the player.  `vxplay [FILE | -play | -stop | -pause | -next | -back |
// -left | -right | -end]`; a second start hands its argument to the running player.
#include "shell/start.h"

int main(int argc, char** argv) { return vx::shell::run(argc, argv); }
