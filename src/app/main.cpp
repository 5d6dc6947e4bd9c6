// The quillora executable; `quillora --help` lists its switches.
#include "app/run.h"

int main(int argc, char** argv) { return quillora::app::run(argc, argv); }
