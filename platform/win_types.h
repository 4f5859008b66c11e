// The handful of Windows type names that the application code is written with. On Windows the
// system headers define the same names; both definitions agree, so either may come first.
#pragma once

#include <cstdint>

typedef int BOOL;
typedef unsigned long DWORD;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Dialog results.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// The attribute bit that marks a folder entry in a listing.
constexpr DWORD kAttributeDirectory = 0x10;
