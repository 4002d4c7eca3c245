// Exports of the Grellan USB configuration library that the main program calls.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Runs the Grellan configuration dialog modally on the caller's thread (the
// caller's QApplication must exist) and returns when the user closes it. The
// result carries no meaning.
int QLGB_API_ShowGrellanDlg(void);

// Writes the library's version (1 and 7) and returns `major`. A null pointer
// is skipped.
int* QLGB_API_GetDllVersion(int* major, int* minor);

#ifdef __cplusplus
}
#endif
