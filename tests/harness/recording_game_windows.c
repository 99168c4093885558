/* A stand-in game that records how it was started: its own executable, its working
 * directory, what its standard input, output and error are ("null" for the null device,
 * "none" for no handle, "other"), its argument count and its arguments, one per line in
 * UTF-8, into the file that VANTORIX_TEST_GAME_LOG names. The record appears by rename, so a reader never sees
 * it half written. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

static void write_line(FILE* out, const wchar_t* text) {
  char utf8[4 * 32768];
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  if (length > 0) fprintf(out, "%s\n", utf8);
}

/* The null device is a character device that is no console. */
static const char* stream_kind(DWORD which) {
  const HANDLE stream = GetStdHandle(which);
  DWORD mode = 0;
  if (stream == NULL || stream == INVALID_HANDLE_VALUE) return "none";
  return GetFileType(stream) == FILE_TYPE_CHAR && !GetConsoleMode(stream, &mode) ? "null" : "other";
}

int wmain(int argc, wchar_t** argv) {
  wchar_t record[32768];
  wchar_t executable[32768];
  wchar_t directory[32768];
  if (GetEnvironmentVariableW(L"VANTORIX_TEST_GAME_LOG", record, 32768) == 0) return 2;
  if (GetModuleFileNameW(NULL, executable, 32768) == 0) return 3;
  if (GetCurrentDirectoryW(32768, directory) == 0) return 3;
  wchar_t temporary[32768 + 8];
  swprintf(temporary, sizeof temporary / sizeof temporary[0], L"%ls.tmp", record);
  FILE* out = _wfopen(temporary, L"wb");
  if (out == NULL) return 4;
  write_line(out, executable);
  write_line(out, directory);
  fprintf(out, "%s %s %s\n%d\n", stream_kind(STD_INPUT_HANDLE), stream_kind(STD_OUTPUT_HANDLE),
          stream_kind(STD_ERROR_HANDLE), argc - 1);
  for (int index = 1; index < argc; ++index) write_line(out, argv[index]);
  if (fclose(out) != 0) return 4;
  return MoveFileExW(temporary, record, MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
