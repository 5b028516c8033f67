// Reads a TI-86 saved file with the distribution's libtifiles (a peer
// library, through its installed headers only) and prints what it found, one
// line a variable: its name, type code and data in hex. Exit 1 when the
// library refuses the file. Built only where pkg-config finds the library.
// The library's headers are C and use C's restrict.
#define restrict __restrict__
#include <tifiles.h>
#undef restrict

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  tifiles_library_init();
  FileContent* content = tifiles_content_create_regular(CALC_TI86);
  const int error = content == nullptr ? -1 : tifiles_file_read_regular(argv[1], content);
  if (error != 0) {
    // Not freed: what a failed read leaves is not safe to free.
    std::printf("refused %d\n", error);
    return 1;
  }
  for (unsigned int i = 0; i < content->num_entries; ++i) {
    const VarEntry* entry = content->entries[i];
    std::printf("%s %u", entry->name, static_cast<unsigned>(entry->type));
    for (unsigned int j = 0; j < entry->size; ++j) std::printf(" %02X", entry->data[j]);
    std::printf("\n");
  }
  tifiles_content_delete_regular(content);
  tifiles_library_exit();
  return 0;
}
