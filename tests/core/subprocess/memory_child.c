/* A stand-in child for the memory-limit tests: allocates and touches the
 * number of MiB named by its argument. Built without sanitizers, since it runs
 * under a real address-space cap. An allocation failure is reported the way
 * the real helpers report it, with "memory allocation" on standard error. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const size_t bytes = strtoull(argv[1], NULL, 10) * 1024u * 1024u;
  char* block = malloc(bytes);
  if (block == NULL) {
    fprintf(stderr, "memory allocation of %zu bytes failed\n", bytes);
    return 1;
  }
  memset(block, 1, bytes);
  printf("touched %zu bytes\n", bytes);
  free(block);
  return 0;
}
