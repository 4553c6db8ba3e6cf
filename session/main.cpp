#include "session/startup.h"

int main(int argc, char** argv) { RunDoor(argc, argv); }
