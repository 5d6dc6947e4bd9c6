// The quillora executable.
#include <cstdio>

int main(int, char**) {
  std::puts("Quillora");
  return 0;
}
