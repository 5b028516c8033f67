// The names and file extensions of the calculator's type codes.
#include <string>

#include "calc/ti86_link.h"

namespace {

struct TypeInfo {
  std::uint8_t code;
  const char* name;
  char letter;  // 0: the extension is ".86" alone
};

constexpr TypeInfo kTypes[] = {
    {0, "Real", 'n'},          {1, "Cplx", 'c'},          {2, "Vectr", 'v'},
    {3, "Vectr Cplx", 'v'},    {4, "List", 'l'},          {5, "List Cplx", 'l'},
    {6, "Matrx", 'm'},         {7, "Matrx Cplx", 'm'},    {8, "Const", 'k'},
    {9, "Const Cplx", 'k'},    {10, "Equ", 'e'},          {11, "Range", 'w'},
    {12, "Strng", 's'},        {13, "GDB : Func", 'd'},   {14, "GDB : Pol", 'd'},
    {15, "GDB : Param", 'd'},  {16, "GDB : DifEq", 'd'},  {17, "Pict", 'i'},
    {18, "Prgm", 'p'},         {19, "Range", 'w'},        {21, "Range 1", 'w'},
    {22, "Range 2", 'w'},      {23, "Wind : Func", 'w'},  {24, "Wind : Pol", 'w'},
    {25, "Wind : Param", 'w'}, {26, "Wind : DifEq", 'w'}, {27, "Wind : ZRCL", 'w'},
    {29, "Backup", 'b'},       {42, "Selected Equ", 0},   {128, "Solved Real", 0},
};

const TypeInfo* FindType(std::uint8_t code) {
  for (const TypeInfo& info : kTypes) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

}  // namespace

String255 Ti86Link::TypeExtension(std::uint8_t type_id) {
  String255 extension(".86");
  const TypeInfo* info = FindType(type_id);
  if (info != nullptr && info->letter != 0) extension.PushBack(info->letter);
  return extension;
}

String255 Ti86Link::TypeName(std::uint8_t type_id) {
  const TypeInfo* info = FindType(type_id);
  if (info != nullptr) return String255(info->name);
  String255 name("Unknown : ");
  name.Append(std::to_string(type_id));
  return name;
}
