// linkgrab: the program's entry.
#include "app/program.h"

int main(int argc, char** argv) {
  return lg::RunProgram(argc, argv);
}
