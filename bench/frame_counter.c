// Preloaded into the launcher window by bench/window_measure.bash: counts the frames the
// window presents in a file of one 64-bit counter named by VANTORIX_BENCH_FRAME_COUNTER, which
// the bench reads while the window runs.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

typedef struct GLFWwindow GLFWwindow;

static volatile uint64_t* frame_counter(void) {
  static volatile uint64_t* counter;
  if (counter != NULL) return counter;
  const char* path = getenv("VANTORIX_BENCH_FRAME_COUNTER");
  int fd = path == NULL ? -1 : open(path, O_RDWR | O_CREAT, 0600);
  if (fd < 0 || ftruncate(fd, sizeof(uint64_t)) != 0) abort();
  void* mapped = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED) abort();
  counter = mapped;
  return counter;
}

void glfwSwapBuffers(GLFWwindow* window) {
  static void (*swap)(GLFWwindow*);
  if (swap == NULL) swap = (void (*)(GLFWwindow*))dlsym(RTLD_NEXT, "glfwSwapBuffers");
  ++*frame_counter();
  swap(window);
}
