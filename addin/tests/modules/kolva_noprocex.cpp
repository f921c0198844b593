// A KOLVA library that lacks KOLVA_ProcEx: binding it must fail.
#include "tamso/tamsoecr.h"

extern "C" {
int KOLVA_Init(const char*, ...) { return 0; }
int KOLVA_InitEx(const char*, ...) { return 0; }
int KOLVA_Proc(const char*, int* a, int* b) {
  *a = 1;
  *b = 1;
  return 0;
}
int KOLVA_GetRsp(char* a, char* b) {
  *a = 0;
  *b = 0;
  return 0;
}
int KOLVA_GetRspEx(int, char* a, char* b) { return KOLVA_GetRsp(a, b); }
int KOLVA_Close(void) { return 0; }
}
