/* A stand-in game that records how it was started: its own executable, its working
 * directory, what its standard input, output and error are ("null" for the null device,
 * "none" for a closed one, "other"), its argument count and its arguments, one per line,
 * into the file that VANTORIX_TEST_GAME_LOG names. The record appears by rename, so a reader never sees it
 * half written. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* stream_kind(int descriptor) {
  struct stat stream;
  struct stat null_device;
  if (fstat(descriptor, &stream) != 0) return "none";
  if (stat("/dev/null", &null_device) != 0) return "other";
  return S_ISCHR(stream.st_mode) && stream.st_rdev == null_device.st_rdev ? "null" : "other";
}

int main(int argc, char** argv) {
  const char* record = getenv("VANTORIX_TEST_GAME_LOG");
  if (record == NULL) return 2;
  char executable[PATH_MAX] = {0};
  char directory[PATH_MAX] = {0};
  if (readlink("/proc/self/exe", executable, sizeof executable - 1) < 0) return 3;
  if (getcwd(directory, sizeof directory) == NULL) return 3;
  /* Before the record is opened, which may take a descriptor that was closed. */
  const char* kinds[3] = {stream_kind(0), stream_kind(1), stream_kind(2)};
  char temporary[PATH_MAX];
  snprintf(temporary, sizeof temporary, "%s.tmp", record);
  FILE* out = fopen(temporary, "w");
  if (out == NULL) return 4;
  fprintf(out, "%s\n%s\n%s %s %s\n%d\n", executable, directory, kinds[0], kinds[1], kinds[2], argc - 1);
  for (int index = 1; index < argc; ++index) fprintf(out, "%s\n", argv[index]);
  if (fclose(out) != 0) return 4;
  return rename(temporary, record) == 0 ? 0 : 5;
}
